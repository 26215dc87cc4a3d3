// The link rule of the Windows system: the decision over a chain's owners, names that are no
// links, and links made on the system itself where it can make them (Wine 8 makes none, so
// that case is skipped under it).

#include "platform/windows/reparsewalk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "platform/windows/windowsfiles.h"
#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

struct RuleCase {
  const char* name;
  ChainFacts chain;
  bool followed;
};

TEST(LinkRule, AChainIsFollowedOnlyWhenEveryLinkOnItMayBe) {
  const RuleCase cases[] = {
      {"NoLink", {{}, {}, true, false}, true},
      {"NoLinkMissing", {{}, {}, false, false}, true},
      {"TrustedLinks", {{true, true}, {false, false}, true, false}, true},
      {"TrustedLinksToNothing", {{true}, {false}, false, false}, true},
      {"ForeignLinkToItsOwnersFile", {{false}, {true}, true, false}, true},
      {"ForeignLinkToAnotherOwnersFile", {{false}, {false}, true, false}, false},
      {"ForeignLinkToNothing", {{false}, {false}, false, false}, false},
      {"ForeignLinkToTheNullDevice", {{false}, {false}, true, true}, true},
      {"TrustedThenForeignToAnotherOwnersFile",
       {{true, false}, {false, false}, true, false},
       false},
      {"ForeignThenTrustedToTheForeignOwnersFile",
       {{false, true}, {true, false}, true, false},
       true},
  };
  for (const RuleCase& row : cases) {
    EXPECT_EQ(mayFollow(row.chain), row.followed) << row.name;
  }
}

TEST(LinkRule, ANameThatIsNoLinkIsCheckedAsItselfAndAMissingOneAsMissing) {
  ScratchDirectory directory;
  InsideDirectory inside(directory.path());
  directory.put("KORVELT.BBS", "earlier\r\n");
  ChainCheck present = checkChain(L"KORVELT.BBS");
  ASSERT_TRUE(present.end);
  EXPECT_TRUE(present.end->exists());
  EXPECT_FALSE(present.end->throughLinks());
  ChainCheck missing = checkChain(L"KORVELT.SCR");
  ASSERT_TRUE(missing.end);
  EXPECT_FALSE(missing.end->exists());
}

// The running user's own link is followed, to read and to write, and a missing file at its
// end is made there; the file opened is the one the chain was checked to end at.
TEST(LinkRule, TheRunningUsersOwnLinkIsFollowedAndMadeAtItsEnd) {
  ScratchDirectory directory;
  InsideDirectory inside(directory.path());
  directory.put("display.bbs", "earlier\r\n");
  // Wine 8 answers that it made the links and makes none.
  if (!CreateSymbolicLinkW(L"KORVELT.BBS", L"display.bbs",
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      !CreateSymbolicLinkW(L"KORVELT.SCR", L"display.scr",
                           SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(L"KORVELT.BBS") == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system makes no symbolic links";
  }
  WindowsFiles files;
  ChainCheck chain = checkChain(L"KORVELT.BBS");
  ASSERT_TRUE(chain.end) << "refused with error " << chain.error;
  EXPECT_TRUE(chain.end->throughLinks());
  DosResult<FileHandle> plain = files.openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_TRUE(plain.ok()) << "refused for reason " << static_cast<int>(plain.reason());
  EXPECT_TRUE(files.closeFile(plain.value()).ok());
  DosResult<FileHandle> colour = files.createFile("KORVELT.SCR");
  ASSERT_TRUE(colour.ok());
  EXPECT_TRUE(files.created(colour.value()));
  EXPECT_TRUE(files.closeFile(colour.value()).ok());
  EXPECT_TRUE(std::filesystem::exists(directory / "display.scr"));
}

}  // namespace
}  // namespace korvelt
