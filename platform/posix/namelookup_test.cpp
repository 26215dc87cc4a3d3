/*
 * Checks the name lookup against real directories filled with small files, and its helpers
 * directly. Table rows give the entries present, the name asked for and the spelling expected
 * back. Cases that need reduced permissions or a lowered descriptor limit run in a child process,
 * which reports through its exit status, so the test process keeps its own rights and limits.
 */
#include "platform/posix/namelookup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "testing/childprocess.h"
#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

struct LookupCase {
  std::vector<std::string> entries;
  std::string asked;
  std::string expected;
};

TEST(NameLookup, FindsTheExactNameElseTheFirstCaseBlindMatchInByteOrder) {
  // In the row with three spellings, "KoRvElT.CfG" wins: its capital K sorts before the k of
  // "korvelt.cfg", and its R (0x52) before the r (0x72) of "Korvelt.cfg". Rows whose entries
  // differ only in case need a case-sensitive file system.
  const LookupCase cases[] = {
      {{"ACTIVITY.LOG"}, "ACTIVITY.LOG", "ACTIVITY.LOG"},
      {{"activity.log"}, "ACTIVITY.LOG", "activity.log"},
      {{"Activity.Log", "activity.log"}, "ACTIVITY.LOG", "Activity.Log"},
      {{"korvelt.cfg", "Korvelt.cfg", "KoRvElT.CfG"}, "KORVELT.CFG", "KoRvElT.CfG"},
      // The exact name wins over an earlier entry in byte order: a stale capitalised copy
      // beside the log is not the log.
      {{"KORVELT.BBS", "KORVELT.bbs"}, "KORVELT.bbs", "KORVELT.bbs"},
      {{"ACTIVITY.LOG", "activity.log"}, "activity.log", "activity.log"},
      {{"ACTIVITY.LOG", "Activity.log"}, "activity.log", "ACTIVITY.LOG"},
      {{}, "activity.log", "activity.log"},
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
    EXPECT_EQ(matchFileName(directoryFd, row.asked).value(), row.expected) << "asked " << row.asked;
    close(directoryFd);
  }
}

TEST(NameLookup, LooksInTheCurrentDirectoryThroughAtFdcwd) {
  ScratchDirectory directory;
  directory.put("korvelt.cfg", "x");
  InsideDirectory inside(directory.path());
  EXPECT_EQ(matchFileName(AT_FDCWD, "KORVELT.CFG").value(), "korvelt.cfg");
}

TEST(NameLookup, AListingThatFailsGoesOnWithTheExactNameOnlyWhenReadingIsNotAllowed) {
  struct RefusalCase {
    int error;
    std::optional<DosReason> refusal;
  };
  // Only the two permission errors let the lookup go on; the others must come back as a reason,
  // even ENOENT.
  const RefusalCase cases[] = {
      {EACCES, std::nullopt},
      {EPERM, std::nullopt},
      {EIO, DosReason::deviceFailure},
      {EMFILE, DosReason::noFreeHandle},
      {ENFILE, DosReason::noFreeHandle},
      {ENOENT, DosReason::fileNotFound},
      {ENOMEM, DosReason::other},
  };
  for (const RefusalCase& row : cases) {
    EXPECT_EQ(listingRefusal(row.error), row.refusal) << "errno " << row.error;
  }
}

// A directory that may be searched but not read: the program's spelling, then the capitalised
// form; no other spelling can be found.
TEST(NameLookup, ASearchOnlyDirectoryGivesTheProgramsSpellingThenTheCapitalisedForm) {
  struct SearchOnlyCase {
    std::vector<std::string> entries;
    std::string asked;
    std::string expected;
  };
  // "Activity.Log" stays unfound because just two spellings are probed. In the last row the name
  // asked for is already in capitals, so the second probe repeats the first and the name comes
  // back unchanged.
  const SearchOnlyCase cases[] = {
      {{"activity.log"}, "activity.log", "activity.log"},
      {{"ACTIVITY.LOG"}, "activity.log", "ACTIVITY.LOG"},
      {{"ACTIVITY.LOG", "activity.log"}, "activity.log", "activity.log"},
      {{"Activity.Log"}, "activity.log", "activity.log"},
      {{"korvelt.cfg"}, "KORVELT.CFG", "KORVELT.CFG"},
  };
  for (const SearchOnlyCase& row : cases) {
    ScratchDirectory directory;
    for (const std::string& entry : row.entries) directory.put(entry, "x");
    // Mode 0711 leaves others the search bit without the read bit, while the owner keeps full
    // access.
    ASSERT_EQ(chmod(directory.path().c_str(), 0711), 0);
    // Root bypasses permission bits, so the listing would succeed if this ran with root's rights.
    const int found = runUnprivileged([&] {
      // O_PATH needs no read permission on the directory itself; O_RDONLY would fail here with
      // EACCES.
      int directoryFd = open(directory.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      DosResult<std::string> name = matchFileName(directoryFd, row.asked);
      return name.ok() && name.value() == row.expected ? 1 : 0;
    });
    EXPECT_EQ(found, 1) << row.entries.front() << ", asked " << row.asked;
  }
}

TEST(NameLookup, NoFreeDescriptorForTheListingIsRefused) {
  ScratchDirectory directory;
  directory.put("korvelt.cfg", "x");
  InsideDirectory inside(directory.path());
  const pid_t child = fork();
  if (child == 0) {
    // A limit of zero makes every new descriptor fail with EMFILE. The exact-name probe needs
    // none, so the lookup gets as far as opening the listing.
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(125);
    DosResult<std::string> config = matchFileName(AT_FDCWD, "KORVELT.CFG");
    // The reason travels as the exit status; 124 marks a lookup that succeeded and 125 a limit
    // that could not be set. _exit also skips the destructors, leaving the scratch directory to
    // the parent.
    _exit(config.ok() ? 124 : static_cast<int>(config.reason()));
  }
  EXPECT_EQ(waitForChild(child), static_cast<int>(DosReason::noFreeHandle));
}

TEST(NameLookup, CaseBlindEqualityFoldsOnlyAsciiLetters) {
  EXPECT_TRUE(sameNameIgnoringCase("Korvelt.Scr", "KORVELT.SCR"));
  // Unequal lengths are rejected before any byte is compared, so a prefix does not match.
  EXPECT_FALSE(sameNameIgnoringCase("KORVELT.SC", "KORVELT.SCR"));
  EXPECT_FALSE(sameNameIgnoringCase("@", "`"));  // 0x40 and 0x60 differ by the case bit
  // These sit just past Z and z, at 0x5B and 0x7B, and check the upper end of the folded range.
  EXPECT_FALSE(sameNameIgnoringCase("[", "{"));
}

}  // namespace
}  // namespace korvelt
