// Mapping goes on while windows fault as large pieces do; after one that faults as single
// pages, windows are read, and one in every so many is mapped again to look. The first window
// is not judged.

#include "platform/posix/mappingchoice.h"

#include <gtest/gtest.h>

#include <string>

namespace korvelt {
namespace {

std::int64_t faults = 0;
std::int64_t faultsSoFar() { return faults; }

// The choices for windows that each fault `perWindow` times once mapped (none when read),
// 'm' for mapped, 'r' for read.
std::string choices(MappingChoice& choice, int windows, std::int64_t perWindow) {
  std::string made;
  bool mapped = false;
  for (int window = 0; window < windows; ++window) {
    if (mapped) faults += perWindow;
    mapped = choice.mapNext();
    made += mapped ? 'm' : 'r';
  }
  return made;
}

TEST(MappingChoiceTest, SinglePagesAreReadWithALookEverySixteenWindows) {
  faults = 0;
  MappingChoice choice(&faultsSoFar);
  constexpr std::int64_t kLargePieces = 8;
  constexpr std::int64_t kSinglePages = 128;
  EXPECT_EQ(choices(choice, 4, kLargePieces), "mmmm");
  EXPECT_EQ(choices(choice, 1, MappingChoice::kSinglePageFaults), "m");
  EXPECT_EQ(choices(choice, 34, kSinglePages),
            "m" + std::string(15, 'r') + "m" + std::string(15, 'r') + "mr");
  // A look that finds large pieces again goes back to mapping.
  EXPECT_EQ(choices(choice, 15, kLargePieces), std::string(14, 'r') + "m");
  EXPECT_EQ(choices(choice, 3, kLargePieces), "mmm");
}

// The first window's faults also count the run's own memory touched for the first time.
TEST(MappingChoiceTest, TheFirstWindowIsNotJudged) {
  faults = 0;
  MappingChoice choice(&faultsSoFar);
  constexpr std::int64_t kSinglePages = 128;
  EXPECT_EQ(choices(choice, 3, kSinglePages), "mmr");
}

}  // namespace
}  // namespace korvelt
