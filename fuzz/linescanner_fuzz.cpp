// The line scanner over arbitrary bytes: in blocks of any size, with any plain bound and any
// byte finder, and giving matches only from any batch on, it gives the lines that readLine
// gives, as the caller sees them. The first four bytes choose those; the rest is the log.

#include <array>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "runtime/fastscan/bytefinder.h"
#include "testing/scannedlines.h"

namespace korvelt {
namespace {

constexpr std::array<std::size_t, 14> kBlockSizes = {1,  2,   3,   7,   13,  63,   64,
                                                     65, 100, 128, 200, 512, 4096, 65536};
// Around a chunk, two, and a few passes' stretches.
constexpr std::array<std::size_t, 12> kPlainBounds = {0,   1,   5,   64,  65,   100,
                                                      128, 129, 256, 300, 1000, 100000};
// Giving matches only before the batch of this number; the last: never.
constexpr int kNeverMatchesOnly = 4;

template <class Table>
auto chosen(const Table& table, char byte) {
  return table[static_cast<std::uint8_t>(byte) % table.size()];
}

void checkLineScanner(std::string_view input) {
  if (input.size() < 4) return;
  const std::size_t blockBytes = chosen(kBlockSizes, input[0]);
  const std::size_t plainBound = chosen(kPlainBounds, input[1]);
  const ByteFinder& finder = *chosen(byteFinders(), input[2]);
  const int batchesBefore = static_cast<std::uint8_t>(input[3]) % (kNeverMatchesOnly + 1);
  const std::string_view log = input.substr(4);
  const Seen expected = linesOfReadLine(log, plainBound);
  // A line too long to hold stops readLine, not the scanner.
  if (expected.code) return;
  if (batchesBefore == kNeverMatchesOnly) {
    FakeDos blocks;
    putLog(blocks, log);
    if (!(scanInBlocks(blocks, plainBound, blockBytes, finder) == expected)) std::abort();
    return;
  }
  FakeDos reference;
  putLog(reference, log);
  MappingLikeDos blocks;
  putLog(blocks, log);
  int patternOnly = 0;
  if (!(scanMatchesOnly(blocks, plainBound, blockBytes, finder, batchesBefore, patternOnly) ==
        matchesOnlyOf(readLineByLine(reference, plainBound), plainBound))) {
    std::abort();
  }
}

}  // namespace
}  // namespace korvelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvelt::checkLineScanner(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
