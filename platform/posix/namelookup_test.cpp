#include "platform/posix/namelookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

struct LookupCase {
  std::vector<std::string> entries;
  std::string asked;
  std::string expected;
};

TEST(NameLookup, FindsTheExactNameElseTheFirstCaseBlindMatchInByteOrder) {
  const LookupCase cases[] = {
      {{"ACTIVITY.LOG"}, "ACTIVITY.LOG", "ACTIVITY.LOG"},
      {{"activity.log"}, "ACTIVITY.LOG", "activity.log"},
      {{"Activity.Log", "activity.log"}, "ACTIVITY.LOG", "Activity.Log"},
      {{"korvelt.cfg", "Korvelt.cfg", "KoRvElT.CfG"}, "KORVELT.CFG", "KoRvElT.CfG"},
      // The exact name wins over an earlier entry in byte order.
      {{"KORVELT.BBS", "KORVELT.bbs"}, "KORVELT.bbs", "KORVELT.bbs"},
      {{"other.log"}, "ACTIVITY.LOG", "ACTIVITY.LOG"},
      {{"ACTIVITY.LOGX", "ACTIVITY.LO"}, "ACTIVITY.LOG", "ACTIVITY.LOG"},
      // Only ASCII letters fold; other bytes must match as they are.
      {{"\xC4.LOG"}, "\xE4.LOG", "\xE4.LOG"},
  };
  for (const LookupCase& row : cases) {
    ScratchDirectory directory;
    for (const std::string& entry : row.entries) directory.put(entry, "x");
    int directoryFd = open(directory.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directoryFd, 0);
    EXPECT_EQ(matchFileName(directoryFd, row.asked), row.expected) << "asked " << row.asked;
    close(directoryFd);
  }
}

TEST(NameLookup, LooksInTheCurrentDirectoryThroughAtFdcwd) {
  ScratchDirectory directory;
  directory.put("korvelt.cfg", "x");
  InsideDirectory inside(directory.path());
  EXPECT_EQ(matchFileName(AT_FDCWD, "KORVELT.CFG"), "korvelt.cfg");
}

TEST(NameLookup, CaseBlindEqualityFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(sameNameIgnoringCase("Korvelt.Scr", "KORVELT.SCR"));
  EXPECT_FALSE(sameNameIgnoringCase("KORVELT.SC", "KORVELT.SCR"));
  EXPECT_FALSE(sameNameIgnoringCase("@", "`"));  // 0x40 and 0x60 differ by the case bit
  EXPECT_FALSE(sameNameIgnoringCase("[", "{"));
}

}  // namespace
}  // namespace korvelt
