// The file calls of the real system, through the seam, in a scratch directory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/posixdos.h"
#include "runtime/runstate.h"
#include "runtime/textfile.h"
#include "testing/childprocess.h"
#include "testing/heldlock.h"
#include "testing/raised.h"
#include "testing/scratchdirectory.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

// The span points into `text` without a copy, so it holds good only as long as the characters
// behind it; the callers pass literals or strings that outlive the call. The length goes along, so
// control bytes such as 0x1A count like any other.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The order of the members matters: the scratch directory must be there before `inside` enters it,
// and `nullFd` must be open before `dos` is built on it. The tests name their files bare because
// names are looked up from the working directory.
struct RealFiles : ::testing::Test {
  ScratchDirectory directory;
  InsideDirectory inside{directory.path()};
  int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Standard handles that are no terminal: nothing is presented, no setting is taken.
  std::unique_ptr<DosApi> dos = makePosixDos(StandardDescriptors{nullFd, nullFd});

  // `dos` was given `nullFd` as its standard handles, so it is ended by hand before the descriptor
  // is closed; left to the members' own destruction it would go only after this body.
  ~RealFiles() override {
    dos.reset();
    close(nullFd);
  }

  // Gathers blocks of up to 512 bytes until a read gives 0. A failed read ends the loop just as
  // the end of the file does, so a test sees a failure only as missing bytes.
  std::string readAll(FileHandle handle) {
    std::string bytes;
    std::uint8_t block[512];
    for (;;) {
      DosResult<std::size_t> count = dos->readFile(handle, block);
      if (!count.ok() || count.value() == 0) return bytes;
      bytes.append(reinterpret_cast<const char*>(block), count.value());
    }
  }

  // ACTIVITY.LOG holding `content`, opened for reading; -1 when the open is refused.
  FileHandle openedLog(const std::string& content) {
    directory.put("ACTIVITY.LOG", content);
    DosResult<FileHandle> handle = dos->openFile("ACTIVITY.LOG", FileAccess::read);
    // EXPECT, not ASSERT: a fatal assertion returns without a value and does not compile in a
    // function that gives one. Hence the -1 on the next line.
    EXPECT_TRUE(handle.ok());
    return handle.ok() ? handle.value() : -1;
  }

  std::string contentThroughSeam(std::string_view name) {
    DosResult<FileHandle> handle = dos->openFile(name, FileAccess::read);
    // The marker stands in for the content, so a refused opening shows up as a mismatch in the
    // caller's comparison.
    if (!handle.ok()) return "<refused>";
    std::string bytes = readAll(handle.value());
    dos->closeFile(handle.value());
    return bytes;
  }
};

// --- views: the file mapped rather than copied ---

// A file of `bytes` bytes that no two places of repeat within a window.
std::string numberedBytes(std::size_t bytes) {
  // The text runs "0\r\n1\r\n2\r\n" and so on, so a view taken from the wrong offset cannot pass
  // for the right one. The last line may run past `bytes`; the reserve leaves room for that and
  // the resize cuts it to the exact length.
  std::string text;
  text.reserve(bytes + 16);
  for (std::size_t line = 0; text.size() < bytes; ++line) text += std::to_string(line) + "\r\n";
  text.resize(bytes);
  return text;
}

// Views of `count` bytes until the end, each refused never and never longer than asked.
std::string viewAll(DosApi& dos, FileHandle handle, std::size_t count) {
  std::string bytes;
  for (;;) {
    DosResult<std::span<const std::uint8_t>> view = dos.viewFile(handle, count);
    EXPECT_TRUE(view.ok());
    // An empty view is the end of the file. The check of `ok()` is made again here because the
    // EXPECT above lets the function run on after a failure, and a refused result has no view to
    // take.
    if (!view.ok() || view.value().empty()) return bytes;
    EXPECT_LE(view.value().size(), count);
    bytes.append(reinterpret_cast<const char*>(view.value().data()), view.value().size());
  }
}

TEST_F(RealFiles, ViewsGiveEveryByteOfTheFileWindowAfterWindowThenTheEnd) {
  // Past two mapping windows, to an end that is no whole block.
  const std::string content = numberedBytes(17 * 1024 * 1024 + 12345);
  // The content is 17838137 bytes, a multiple of none of the larger counts: 12345 bytes are left
  // over after the whole 131072s, and 57 after the whole 4096s. So the last view has to come back
  // shorter than asked.
  for (std::size_t count :
       {std::size_t{1}, std::size_t{4096}, std::size_t{131072}, std::size_t{1000003}}) {
    SCOPED_TRACE(count);
    const FileHandle handle = openedLog(content);
    if (count == 1) {
      // Small views are read, not mapped; a short stretch of them is enough.
      for (std::size_t at = 0; at < 1000; ++at) {
        DosResult<std::span<const std::uint8_t>> view = dos->viewFile(handle, 1);
        // The size is asserted before the byte is looked at, as an empty view has no element 0.
        ASSERT_TRUE(view.ok() && view.value().size() == 1);
        ASSERT_EQ(view.value()[0], static_cast<std::uint8_t>(content[at]));
      }
    } else {
      // Compared inside EXPECT_TRUE, so a mismatch is reported as a plain false and not by
      // printing two strings of 17 MB.
      EXPECT_TRUE(viewAll(*dos, handle, count) == content);
    }
    dos->closeFile(handle);
  }
}

TEST_F(RealFiles, OtherCallsGoOnFromWhereTheViewsGotTo) {
  const std::string content = numberedBytes(3 * 1024 * 1024);
  const FileHandle handle = openedLog(content);
  std::uint8_t start[10];
  // A plain read moves the descriptor's own offset to 10; the first view has to start from there
  // and not from the start of the file.
  ASSERT_EQ(dos->readFile(handle, start).value(), 10u);
  ASSERT_EQ(dos->viewFile(handle, 200000).value().size(), 200000u);
  ASSERT_EQ(dos->viewFile(handle, 300000).value().size(), 300000u);
  std::uint8_t next[5];
  ASSERT_EQ(dos->readFile(handle, next).value(), 5u);
  // 10 bytes read, then views of 200000 and 300000, put the next byte at 500010. The read finds it
  // because `readFile` first calls `endViews`, which settles the descriptor's offset where the
  // views stopped.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(next), 5), content.substr(500010, 5));
  // The read dropped the earlier reader, so this view makes a new one, which has to pick up the
  // offset again, now 500015.
  ASSERT_EQ(dos->viewFile(handle, 131072).value().size(), 131072u);
  // A seek ends the views too. Its result is counted from the end of the file, so it is the full
  // size wherever they had got to.
  EXPECT_EQ(dos->seekFile(handle, 0, SeekFrom::end).value(),
            static_cast<std::int64_t>(content.size()));
  dos->closeFile(handle);
}

TEST_F(RealFiles, ViewsFollowAFileThatGrowsOrIsCutShortBetweenThem) {
  const std::string content = numberedBytes(2 * 1024 * 1024);
  const FileHandle handle = openedLog(content);
  ASSERT_EQ(dos->viewFile(handle, 131072).value().size(), 131072u);
  // Cut short inside the window mapped: the views end at the new end, as reads would.
  ASSERT_EQ(truncate((directory / "ACTIVITY.LOG").c_str(), 300000), 0);
  // The first view took 131072 bytes and the file now ends at 300000, so 168928 are left: one full
  // view and 37856 bytes more, if the views come as long as they can.
  EXPECT_TRUE(viewAll(*dos, handle, 131072) == content.substr(131072, 300000 - 131072));
  // Grown again: the views go on with the new bytes.
  const std::string more = numberedBytes(1024 * 1024);
  {
    std::ofstream out(directory / "ACTIVITY.LOG", std::ios::binary | std::ios::app);
    out << more;
  }
  // The views stopped at 300000 and the appended bytes start there, so exactly `more` comes out.
  // The same reader is still in use: reaching the end does not drop it, only another call on the
  // handle does.
  EXPECT_TRUE(viewAll(*dos, handle, 131072) == more);
  dos->closeFile(handle);
}

TEST_F(RealFiles, AFileCutShortUnderAViewReadsAsZerosAndTheNextViewIsADeviceFailure) {
  const std::string content = numberedBytes(2 * 1024 * 1024);
  const FileHandle handle = openedLog(content);
  // The view is kept across the truncation below, unlike in the test before, where the file
  // changes only between views.
  const std::span<const std::uint8_t> view = dos->viewFile(handle, 1024 * 1024).value();
  ASSERT_EQ(view.size(), 1024u * 1024u);
  ASSERT_EQ(truncate((directory / "ACTIVITY.LOG").c_str(), 0), 0);
  // The pages are gone from under the view: reading them would end the program with SIGBUS.
  const volatile std::uint8_t* bytes = view.data();
  // The last byte and then the first are 1048575 bytes apart, so the two loads touch different
  // pages and the zeros must cover more than the page that was hit first.
  EXPECT_EQ(bytes[view.size() - 1], 0);
  EXPECT_EQ(bytes[0], 0);
  DosResult<std::span<const std::uint8_t>> next = dos->viewFile(handle, 131072);
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.reason(), DosReason::deviceFailure);
  // The close still succeeds: `closeFile` drops the reader without settling it, and nothing was
  // written through this handle that would have to be synced.
  EXPECT_TRUE(dos->closeFile(handle).ok());
}

// True when another program's non-blocking exclusive flock on `path` is refused now.
bool lockedAgainstOthers(const std::filesystem::path& path) {
  // A flock belongs to the open file description, so a fresh open in this same process is held off
  // just as another program's would be. If the lock is granted after all, closing `other` lets it
  // go again. A file that cannot be opened counts as not locked.
  int other = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (other < 0) return false;
  const bool refused = flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(other);
  return refused;
}

constexpr FileAccess kAllAccess[] = {FileAccess::read, FileAccess::write, FileAccess::readWrite};

TEST_F(RealFiles, AMissingFileIsNotFound) {
  for (FileAccess access : kAllAccess) {
    // The writing accesses find nothing either, for `openFlags` never adds O_CREAT; making a file
    // is left to `createFile`.
    DosResult<FileHandle> handle = dos->openFile("KORVELT.CFG", access);
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(handle.reason(), DosReason::fileNotFound);
  }
}

TEST_F(RealFiles, ADirectoryOpenedAsAFileIsAccessDenied) {
  ASSERT_EQ(mkdir((directory / "KORVELT.BBS").c_str(), 0755), 0);
  for (FileAccess access : kAllAccess) {
    // The refusal comes by two ways. A directory can be opened with O_RDONLY, and
    // `refusalAfterOpen` then turns it away by its type; with O_WRONLY or O_RDWR the system
    // refuses the open itself. The caller must see the same reason for both.
    DosResult<FileHandle> handle = dos->openFile("KORVELT.BBS", access);
    ASSERT_FALSE(handle.ok()) << "access " << static_cast<int>(access);
    EXPECT_EQ(handle.reason(), DosReason::accessDenied);
  }
}

TEST_F(RealFiles, TheCapitalisedNameFindsTheFileWhateverItsCase) {
  directory.put("activity.log", "Time Logged: 30\r\n");
  EXPECT_EQ(contentThroughSeam("ACTIVITY.LOG"), "Time Logged: 30\r\n");
}

// The umask takes what it takes, but never the owner's write bit: a report the next run
// cannot append to is of no use.
TEST_F(RealFiles, CreateMakesTheFileWithModeLessTheUmaskKeepingTheOwnersWriteBit) {
  struct ModeCase {
    mode_t umask;
    mode_t mode;
  };
  // The mode is 0666 less the umask, with 0200 put back if it was lost. For 022 that is 0644
  // straight away; for 0222 it is 0444, which becomes 0644; for 0277 it is 0400, which becomes
  // 0600.
  const ModeCase cases[] = {{022, 0644}, {077, 0600}, {0222, 0644}, {0277, 0600}, {0, 0666}};
  for (const ModeCase& row : cases) {
    SCOPED_TRACE(row.umask);
    mode_t previous = umask(row.umask);
    DosResult<FileHandle> handle = dos->createFile("KORVELT.SCR");
    // The umask belongs to the whole process, so it is put back before the first assertion that
    // could leave the test early.
    umask(previous);
    ASSERT_TRUE(handle.ok());
    dos->closeFile(handle.value());
    struct stat status{};
    ASSERT_EQ(stat((directory / "KORVELT.SCR").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, row.mode);
    EXPECT_EQ(status.st_size, 0);
    // The name has to be free again for the next row, since creation refuses one that is there.
    ASSERT_EQ(unlink((directory / "KORVELT.SCR").c_str()), 0);
  }
}

// Creation makes a file anew or nothing: whatever stands under the name (in any letter case,
// a directory, a link to a file) is left as it is.
TEST_F(RealFiles, CreateRefusesANameThatIsThereAndLeavesItAsItWas) {
  directory.put("KORVELT.BBS", "earlier report\r\n");
  directory.put("korvelt.scr", "earlier colours\r\n");
  directory.put("elsewhere", "kept");
  ASSERT_EQ(mkdir((directory / "KORVELT.CFG").c_str(), 0755), 0);
  ASSERT_EQ(symlink("elsewhere", (directory / "ACTIVITY.LOG").c_str()), 0);
  // The four names are refused in different places. KORVELT.SCR is matched to the lower-case entry
  // before anything is made; the file and the directory stop the exclusive open with EEXIST; for
  // ACTIVITY.LOG `makeName` walks the link and finds an entry at its end.
  for (std::string_view name : {"KORVELT.BBS", "KORVELT.SCR", "KORVELT.CFG", "ACTIVITY.LOG"}) {
    DosResult<FileHandle> handle = dos->createFile(name);
    ASSERT_FALSE(handle.ok()) << name;
    EXPECT_EQ(handle.reason(), DosReason::fileExists) << name;
  }
  EXPECT_EQ(directory.read("KORVELT.BBS"), "earlier report\r\n");
  EXPECT_EQ(directory.read("korvelt.scr"), "earlier colours\r\n");
  // A second file that differs only in case would be a wrong success, so the capitalised name must
  // still be missing beside the lower-case one.
  EXPECT_EQ(directory.read("KORVELT.SCR"), "<missing>");
  EXPECT_EQ(directory.read("elsewhere"), "kept");
}

// A new file is held from the moment it is made, as an opened report is.
TEST_F(RealFiles, ACreatedFileIsLockedUntilItIsClosed) {
  DosResult<FileHandle> handle = dos->createFile("KORVELT.BBS");
  ASSERT_TRUE(handle.ok());
  // The lock is taken in `createFile` through `lockedForAppending`, and it lives as long as the
  // descriptor does, so the close alone releases it.
  EXPECT_TRUE(lockedAgainstOthers(directory / "KORVELT.BBS"));
  ASSERT_TRUE(dos->closeFile(handle.value()).ok());
  EXPECT_FALSE(lockedAgainstOthers(directory / "KORVELT.BBS"));
}

TEST_F(RealFiles, WritesReadsAndSeeksGoThroughTheHandle) {
  DosResult<FileHandle> handle = dos->createFile("KORVELT.BBS");
  ASSERT_TRUE(handle.ok());
  // The literal is split after \x1A because a hex escape takes in every hex digit that follows,
  // and A to F are such digits. The text is 10 bytes: the x, the byte 0x1A and eight letters.
  DosResult<std::size_t> written = dos->writeFile(handle.value(), bytesOf("x\x1A"
                                                                          "ABCDEFGH"));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.value(), 10u);
  DosResult<std::int64_t> end = dos->seekFile(handle.value(), 0, SeekFrom::end);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), 10);
  ASSERT_TRUE(dos->seekFile(handle.value(), 1, SeekFrom::start).ok());
  // Four bytes written at offset 1 replace 0x1A, A, B and C. The x before them and DEFGH behind
  // them stay, for a write in the middle cuts nothing off.
  ASSERT_TRUE(dos->writeFile(handle.value(), bytesOf("hi\r\n")).ok());
  ASSERT_TRUE(dos->seekFile(handle.value(), 0, SeekFrom::start).ok());
  EXPECT_EQ(readAll(handle.value()), "xhi\r\nDEFGH");
  EXPECT_TRUE(dos->closeFile(handle.value()).ok());
  // The first close has cleared what was kept for the handle, so the second comes down to closing
  // a number that is no longer open, which the system refuses. This holds only while nothing has
  // been opened in between that could take the same number.
  EXPECT_FALSE(dos->closeFile(handle.value()).ok());
}

TEST_F(RealFiles, OffsetsBeyondTwoGigabytesWork) {
  // 3221225472, past the 2147483647 that a signed 32-bit offset can hold. The 3 is made 64 bits
  // wide before the shift, as the result would not fit an int.
  constexpr std::int64_t kThreeGigabytes = std::int64_t{3} << 30;
  int fd = open((directory / "ACTIVITY.LOG").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  // The file is only given its length, so on a file system with sparse files it takes hardly any
  // room. One that refuses the length makes the test skip, not fail.
  if (ftruncate(fd, kThreeGigabytes) != 0) {
    close(fd);
    GTEST_SKIP() << "no sparse file of 3 GB here";
  }
  close(fd);
  DosResult<FileHandle> handle = dos->openFile("ACTIVITY.LOG", FileAccess::readWrite);
  ASSERT_TRUE(handle.ok());
  DosResult<std::int64_t> end = dos->seekFile(handle.value(), 0, SeekFrom::end);
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(end.value(), kThreeGigabytes);
  // 128 bytes before the end is still past the 32-bit limit, so the seek, the write and the read
  // back are made at a large offset, and not only the query of the size.
  const std::int64_t farOut = kThreeGigabytes - 128;
  ASSERT_EQ(dos->seekFile(handle.value(), farOut, SeekFrom::start).value(), farOut);
  ASSERT_TRUE(dos->writeFile(handle.value(), bytesOf("far")).ok());
  ASSERT_EQ(dos->seekFile(handle.value(), farOut, SeekFrom::start).value(), farOut);
  std::uint8_t back[3] = {};
  ASSERT_EQ(dos->readFile(handle.value(), back).value(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 3), "far");
  dos->closeFile(handle.value());
}

TEST_F(RealFiles, AFullDeviceTakesAShortCount) {
  // A write to /dev/full fails with ENOSPC, which `writeFile` treats as the end of what it can
  // take: it gives the count so far as a success. The link is the test's own, so the opening
  // follows it.
  ASSERT_EQ(symlink("/dev/full", (directory / "KORVELT.BBS").c_str()), 0);
  DosResult<FileHandle> handle = dos->openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_TRUE(handle.ok());
  std::string report(600, 'r');
  DosResult<std::size_t> written = dos->writeFile(handle.value(), bytesOf(report));
  ASSERT_TRUE(written.ok());
  EXPECT_LT(written.value(), report.size());
  dos->closeFile(handle.value());
}

// --- symbolic links ---

// A link in the scratch directory: its name, its text and its owner.
struct LinkStep {
  const char* name;
  const char* text;
  uid_t owner;
};

struct LinkCase {
  const char* name;
  std::vector<LinkStep> links;    // the first is KORVELT.BBS
  std::optional<uid_t> endOwner;  // of the file "end" the last link names; none: missing
  // Whether the opening is to succeed; for a dangling link, whether the file may be made at its
  // end.
  bool followed;
};

constexpr uid_t kRoot = 0;

// As root, with links owned by "nobody" where a case says so: each chain is followed, both
// to read and to write, only by the rule; a refused one is access denied and leaves the
// file at its end as it was, and a missing end is made only behind links of root.
TEST_F(RealFiles, ALinkIsFollowedOnlyWhenEveryLinkOnTheWayMayBe) {
  // Only root may give a link to another user, and without that the foreign cases cannot be set
  // up.
  if (geteuid() != 0) GTEST_SKIP() << "links of another user need root to be made";
  // In ForeignDirectoryLinkOnTheWay, `here` points to ".", so "here/end" is the very same `end` as
  // in the other rows. The row is refused for the owner of a link that stands for a directory in
  // the middle of the path, not for the last link.
  const LinkCase cases[] = {
      {"OwnLinkToOwnFile", {{"KORVELT.BBS", "end", kRoot}}, kRoot, true},
      {"ForeignLinkToRootsFile", {{"KORVELT.BBS", "end", kUnprivilegedId}}, kRoot, false},
      {"ForeignLinkToItsOwnersFile",
       {{"KORVELT.BBS", "end", kUnprivilegedId}},
       kUnprivilegedId,
       true},
      {"ForeignLinkToNullDevice", {{"KORVELT.BBS", "/dev/null", kUnprivilegedId}}, {}, true},
      {"OwnThenForeignToRootsFile",
       {{"KORVELT.BBS", "second", kRoot}, {"second", "end", kUnprivilegedId}},
       kRoot,
       false},
      {"ForeignThenOwnToTheForeignOwnersFile",
       {{"KORVELT.BBS", "second", kUnprivilegedId}, {"second", "end", kRoot}},
       kUnprivilegedId,
       true},
      {"ForeignDirectoryLinkOnTheWay",
       {{"KORVELT.BBS", "here/end", kRoot}, {"here", ".", kUnprivilegedId}},
       kRoot,
       false},
      {"OwnDanglingLinkIsMadeAtItsEnd", {{"KORVELT.BBS", "end", kRoot}}, {}, true},
      {"ForeignDanglingLink", {{"KORVELT.BBS", "end", kUnprivilegedId}}, {}, false},
  };
  for (const LinkCase& row : cases) {
    SCOPED_TRACE(row.name);
    ScratchDirectory board;
    // The one `dos` of the fixture serves every row, because it looks names up from whatever the
    // working directory is at the call.
    InsideDirectory insideBoard(board.path());
    for (const LinkStep& link : row.links) {
      ASSERT_EQ(symlink(link.text, (board / link.name).c_str()), 0);
      // `lchown` changes the owner of the link itself; `chown` would follow it to the end, or fail
      // where the end is missing.
      ASSERT_EQ(lchown((board / link.name).c_str(), link.owner, link.owner), 0);
    }
    if (row.endOwner) {
      board.put("end", "kept\r\n");
      ASSERT_EQ(chown((board / "end").c_str(), *row.endOwner, *row.endOwner), 0);
    }
    DosResult<FileHandle> opened = dos->openFile("KORVELT.BBS", FileAccess::readWrite);
    // Two kinds of row have no end owner: a missing "end", and /dev/null, which is there but is no
    // file of the board. The text of the last link tells them apart; it is wrapped in a
    // string_view so that characters are compared and not pointers.
    const bool madeHere = !row.endOwner && std::string_view(row.links.back().text) == "end";
    // The opening says fileNotFound only after the links have passed the rule, as
    // `openThroughLink` checks `mayFollow` before it looks whether the end exists. So a foreign
    // dangling link comes back as accessDenied and does not get this far.
    if (madeHere && !opened.ok() && opened.reason() == DosReason::fileNotFound) {
      opened = dos->createFile("KORVELT.BBS");
    }
    EXPECT_EQ(opened.ok(), row.followed);
    if (opened.ok()) {
      ASSERT_TRUE(dos->seekFile(opened.value(), 0, SeekFrom::end).ok());
      EXPECT_TRUE(dos->writeFile(opened.value(), bytesOf("new\r\n")).ok());
      EXPECT_TRUE(dos->closeFile(opened.value()).ok());
      // Three outcomes: appended behind the old text, made with the new text alone, or, for
      // /dev/null, no `end` in the directory at all.
      EXPECT_EQ(board.read("end"), row.endOwner ? "kept\r\nnew\r\n"
                                   : madeHere   ? "new\r\n"
                                                : "<missing>");
    } else {
      EXPECT_EQ(opened.reason(), DosReason::accessDenied);
      EXPECT_EQ(board.read("end"), row.endOwner ? "kept\r\n" : "<missing>");
      if (madeHere) {
        // `createFile` walks the links for itself, so it is also tried directly; a caller that
        // skips the opening must not get a file made behind a foreign link.
        DosResult<FileHandle> made = dos->createFile("KORVELT.BBS");
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.reason(), DosReason::accessDenied);
        EXPECT_EQ(board.read("end"), "<missing>");
      }
    }
    // Reading follows the same rule. A file made above exists by now, so its row opens here
    // without the detour through creation.
    EXPECT_EQ(dos->openFile("KORVELT.BBS", FileAccess::read).ok(), row.followed);
  }
}

// What an opening by a user without root gives: the reason it was refused for, or -1.
int refusalWithoutRoot(DosApi& dos, std::string_view name, FileAccess access) {
  return runUnprivileged([&] {
    DosResult<FileHandle> handle = dos.openFile(name, access);
    return handle.ok() ? -1 : static_cast<int>(handle.reason());
  });
}

TEST_F(RealFiles, AReadOnlyFileRefusesWritingAndStaysUnchanged) {
  directory.put("KORVELT.BBS", "kept");
  // The scratch directory must let other users search it, or the refusal could come from the
  // directory and not from the file's own mode.
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod((directory / "KORVELT.BBS").c_str(), 0444), 0);
  for (FileAccess access : {FileAccess::write, FileAccess::readWrite}) {
    EXPECT_EQ(refusalWithoutRoot(*dos, "KORVELT.BBS", access),
              static_cast<int>(DosReason::accessDenied));
  }
  // Mode 0444 still lets the file be read: `readOnlyForAll` is consulted only for the writing
  // accesses.
  EXPECT_EQ(contentThroughSeam("KORVELT.BBS"), "kept");
}

// --- files that another program holds under a lock ---

struct LockCase {
  // The two tests that use this read the number differently: one passes it to `flock`, the other
  // hands it to a child as an fcntl lock type.
  int heldLock;  // LOCK_SH or LOCK_EX; F_RDLCK or F_WRLCK
  FileAccess access;
  bool refused;
};

TEST_F(RealFiles, AConflictingFlockIsASharingViolationWithoutWaiting) {
  // A reading opening probes with a shared lock, which only an exclusive one stops; the writing
  // ones probe with an exclusive lock, which either kind stops. That is why LOCK_SH with read is
  // the one row that passes.
  const LockCase cases[] = {
      {LOCK_EX, FileAccess::read, true},      {LOCK_EX, FileAccess::write, true},
      {LOCK_EX, FileAccess::readWrite, true}, {LOCK_SH, FileAccess::read, false},
      {LOCK_SH, FileAccess::write, true},     {LOCK_SH, FileAccess::readWrite, true},
  };
  directory.put("KORVELT.SCR", "x");
  for (const LockCase& row : cases) {
    // Another open file description holds the lock, as another program's open would.
    int holder = open((directory / "KORVELT.SCR").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, row.heldLock | LOCK_NB), 0);
    DosResult<FileHandle> handle = dos->openFile("KORVELT.SCR", row.access);
    EXPECT_EQ(handle.ok(), !row.refused) << row.heldLock << " " << static_cast<int>(row.access);
    if (handle.ok()) {
      dos->closeFile(handle.value());
    } else {
      EXPECT_EQ(handle.reason(), DosReason::sharingViolation);
    }
    // Closing the holder drops its lock, so the next row starts on an unlocked file.
    close(holder);
  }
}

TEST_F(RealFiles, AReadWriteOpeningKeepsARegularFileLockedUntilItIsClosed) {
  directory.put("KORVELT.BBS", "earlier\r\n");
  DosResult<FileHandle> held = dos->openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_TRUE(held.ok());
  EXPECT_TRUE(lockedAgainstOthers(directory / "KORVELT.BBS"));
  // The same `dos` in the same process is refused as well, since the second opening has an open
  // file description of its own. Two channels of one run therefore cannot append to one report.
  DosResult<FileHandle> second = dos->openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.reason(), DosReason::sharingViolation);
  // A reading opening meets it as it meets any exclusive flock of another program.
  EXPECT_FALSE(dos->openFile("KORVELT.BBS", FileAccess::read).ok());
  ASSERT_TRUE(dos->closeFile(held.value()).ok());
  EXPECT_FALSE(lockedAgainstOthers(directory / "KORVELT.BBS"));
}

// Nor is a device synced to the disk at the close: it cannot be, and that is no failure.
TEST_F(RealFiles, ADeviceOpenedForReadingAndWritingIsNeverLockedNorSynced) {
  ASSERT_EQ(symlink("/dev/null", (directory / "KORVELT.SCR").c_str()), 0);
  DosResult<FileHandle> first = dos->openFile("KORVELT.SCR", FileAccess::readWrite);
  DosResult<FileHandle> second = dos->openFile("KORVELT.SCR", FileAccess::readWrite);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(second.ok());
  DosResult<std::size_t> written = dos->writeFile(first.value(), bytesOf("report\r\n"));
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(written.value(), 8u);
  // The first handle has had a write, so its close does try to sync, and the EINVAL of the device
  // must count as success. The second was never written to and skips the sync.
  EXPECT_TRUE(dos->closeFile(first.value()).ok());
  EXPECT_TRUE(dos->closeFile(second.value()).ok());
}

TEST_F(RealFiles, ASecondAppendOpeningOfAHeldReportGives70AndWritesNothingUntilTheClose) {
  directory.put("KORVELT.BBS", "earlier\r\n");
  DosResult<FileHandle> held = dos->openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_TRUE(held.ok());
  ScopedRun run(*dos);
  EXPECT_EQ(raisedCode([] { openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite); }), 70);
  EXPECT_EQ(directory.read("KORVELT.BBS"), "earlier\r\n");
  ASSERT_TRUE(dos->closeFile(held.value()).ok());
  // The same channel number is used as in the refused attempt, so that attempt must not have left
  // channel 1 taken.
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  EXPECT_TRUE(lockedAgainstOthers(directory / "KORVELT.BBS"));
  writeLine(1, "later", kTestSite);
  closeChannel(1, kTestSite);
  EXPECT_FALSE(lockedAgainstOthers(directory / "KORVELT.BBS"));
  EXPECT_EQ(directory.read("KORVELT.BBS"), "earlier\r\nlater\r\n");
}

// A child process that holds a classic fcntl record lock on a file until it is let go.
class LockingChild {
 public:
  // The holder has to be a process of its own: classic record locks belong to the process, so a
  // plain F_GETLK here would never report one that the test itself had taken. One pipe carries the
  // child's answer back, the other tells it when to end.
  LockingChild(const std::filesystem::path& path, short lockType) {
    int ready[2];
    int release[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      // The child must give up its copy of the writing end. While any copy is open the read below
      // never sees the end of the pipe, and the child would wait for itself.
      close(release[1]);
      // A write lock needs a descriptor open for writing, a read lock one open for reading.
      int fd = open(path.c_str(), lockType == F_RDLCK ? O_RDONLY : O_RDWR);
      struct flock lock{};
      lock.l_type = lockType;
      lock.l_whence = SEEK_SET;
      // The start and length stay 0 from the initialiser, which locks the file from its first byte
      // to its end, however far it grows.
      char answer = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      char ignored;
      // Nothing is ever sent; the read just blocks until the parent closes its end and then gives
      // 0. The lock lasts exactly as long as this process.
      while (read(release[0], &ignored, 1) > 0) {
      }
      // `_exit` leaves out the exit handlers and buffered output that the child inherited from the
      // test program.
      _exit(0);
    }
    // With the parent's copy closed, a child that dies before it answers ends the pipe, and the
    // read below returns 0 instead of waiting for good.
    close(ready[1]);
    close(release[0]);
    releaseFd_ = release[1];
    char answer = 'n';
    // Waits for the child's answer, so the lock is in place once the constructor returns. Anything
    // but a 'y' leaves `holding_` false.
    holding_ = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~LockingChild() {
    // The pipe is closed before the wait; the other way round the parent would wait for a child
    // that is still waiting for the parent.
    if (releaseFd_ >= 0) close(releaseFd_);
    if (pid_ > 0) waitForChild(pid_);
  }
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int releaseFd_ = -1;
  bool holding_ = false;
};

TEST_F(RealFiles, AConflictingRecordLockOfAnotherProcessIsALockViolationWithoutWaiting) {
  const LockCase cases[] = {
      {F_WRLCK, FileAccess::read, true},      {F_WRLCK, FileAccess::readWrite, true},
      {F_RDLCK, FileAccess::read, false},     {F_RDLCK, FileAccess::write, true},
      {F_RDLCK, FileAccess::readWrite, true},
  };
  directory.put("ACTIVITY.LOG", "Time Logged: 15\r\n");
  for (const LockCase& row : cases) {
    // Made anew for each row and ended with it, so a lock never reaches into the next row.
    LockingChild child(directory / "ACTIVITY.LOG", static_cast<short>(row.heldLock));
    ASSERT_TRUE(child.holding());
    DosResult<FileHandle> handle = dos->openFile("ACTIVITY.LOG", row.access);
    EXPECT_EQ(handle.ok(), !row.refused) << row.heldLock << " " << static_cast<int>(row.access);
    if (handle.ok()) {
      dos->closeFile(handle.value());
    } else {
      EXPECT_EQ(handle.reason(), DosReason::lockViolation);
    }
  }
}

TEST_F(RealFiles, AnOpenFileDescriptionLockIsALockViolationToo) {
  directory.put("KORVELT.CFG", "Board\r\n");
  // The holder is in this same process, without a child. The opening sees it all the same because
  // its F_OFD_GETLK probe is made for its own open file description and not for the process.
  const int holder = holdWriteLock((directory / "KORVELT.CFG").string());
  ASSERT_GE(holder, 0);
  DosResult<FileHandle> handle = dos->openFile("KORVELT.CFG", FileAccess::read);
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.reason(), DosReason::lockViolation);
  close(holder);
  EXPECT_EQ(contentThroughSeam("KORVELT.CFG"), "Board\r\n");
}

// A file that is read matters only over the bytes it holds at the opening; a report is
// written past its end, so any lock in it, however far out, holds it off.
TEST_F(RealFiles, ARecordLockHoldsOffAReadOnlyOverTheBytesThatAreRead) {
  struct RangeCase {
    std::string bytes;
    off_t start;
    off_t length;  // 0: to the end of the file, however far it grows
    FileAccess access;
    bool refused;
  };
  const std::string log = "Time Logged: 15\r\n";
  const auto size = static_cast<off_t>(log.size());
  // The log is 17 bytes, so a read probes bytes 0 to 16: a lock at 17 is out of reach, one at 16
  // is met. An empty file is not probed for a read, for a length of 0 would mean the whole file. A
  // read/write opening does probe with 0 and so meets the lock at 17.
  const RangeCase cases[] = {
      {log, size, 1, FileAccess::read, false},     {log, size, 0, FileAccess::read, false},
      {log, size - 1, 1, FileAccess::read, true},  {log, 0, 1, FileAccess::read, true},
      {"", 0, 1, FileAccess::read, false},         {"", 0, 0, FileAccess::read, false},
      {log, size, 1, FileAccess::readWrite, true}, {"", 0, 1, FileAccess::readWrite, true},
  };
  for (const RangeCase& row : cases) {
    SCOPED_TRACE(std::to_string(row.bytes.size()) + " bytes, a lock from " +
                 std::to_string(row.start) + " for " + std::to_string(row.length));
    directory.put("ACTIVITY.LOG", row.bytes);
    const int holder = holdWriteLock((directory / "ACTIVITY.LOG").string(), row.start, row.length);
    ASSERT_GE(holder, 0);
    DosResult<FileHandle> handle = dos->openFile("ACTIVITY.LOG", row.access);
    EXPECT_EQ(handle.ok(), !row.refused);
    if (handle.ok()) {
      dos->closeFile(handle.value());
    } else {
      EXPECT_EQ(handle.reason(), DosReason::lockViolation);
    }
    close(holder);
  }
}

// --- no free descriptor ---

// The code an opening raises in a child process that has no descriptor left to open.
int codeWithoutAFreeDescriptor(DosApi& dos, const char* name, ChannelMode mode) {
  // The limit is lowered in a child, so the test program keeps its own descriptors and can go on
  // opening files.
  const pid_t child = fork();
  if (child == 0) {
    // `dup` gives the lowest free number, and everything below it is in use. The limit is one more
    // than the highest number allowed, so with 7 free a limit of 7 leaves nothing to open.
    const int lowestFree = dup(0);
    if (lowestFree < 0) _exit(125);
    close(lowestFree);
    const rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
    ScopedRun run(dos);
    // The code travels to the parent as the exit status. The 125 used above for a failed set-up
    // differs from both codes the test expects, so the two cannot be confused.
    _exit(raisedCode([&] { openChannel(name, 1, mode, kTestSite); }));
  }
  return waitForChild(child);
}

TEST_F(RealFiles, NoFreeDescriptorGives53ForAnInputOpeningAnd75ForAnAppendOne) {
  struct DescriptorCase {
    const char* name;
    ChannelMode mode;
    int code;
  };
  directory.put("KORVELT.CFG", "Board\r\n");
  directory.put("activity.log", "");
  directory.put("KORVELT.BBS", "");
  // ACTIVITY.LOG and KORVELT.SCR are found only by a listing of the directory.
  const DescriptorCase cases[] = {
      {"KORVELT.CFG", ChannelMode::input, 53},
      {"ACTIVITY.LOG", ChannelMode::input, 53},
      {"KORVELT.BBS", ChannelMode::append, 75},
      {"KORVELT.SCR", ChannelMode::append, 75},
  };
  for (const DescriptorCase& row : cases) {
    EXPECT_EQ(codeWithoutAFreeDescriptor(*dos, row.name, row.mode), row.code) << row.name;
  }
  // The refused append openings must leave no trace: the empty report is still empty and the
  // missing file has not been made.
  EXPECT_EQ(directory.read("KORVELT.BBS"), "");
  EXPECT_EQ(directory.read("KORVELT.SCR"), "<missing>");
}

// --- the current directory ---

TEST_F(RealFiles, TheCurrentDirectoryComesInTheFormOfDos) {
  DosResult<std::string> current = dos->currentDirectory();
  ASSERT_TRUE(current.ok());
  // The first character dropped is the leading slash; "/tmp/x" becomes "tmp\x". The test runs in a
  // scratch directory, so the result is not empty and `front()` below has a character to look at.
  std::string expected = std::filesystem::current_path().string().substr(1);
  for (char& c : expected) {
    if (c == '/') c = '\\';
  }
  EXPECT_EQ(current.value(), expected);
  EXPECT_NE(current.value().front(), '\\');
}

TEST_F(RealFiles, ARemovedCurrentDirectoryIsRefused) {
  ASSERT_EQ(mkdir((directory / "gone").c_str(), 0755), 0);
  // The directory is entered first and removed afterwards. Linux allows that, and it leaves the
  // process in a directory without a path, for which `getcwd` fails.
  InsideDirectory insideGone(directory / "gone");
  ASSERT_EQ(rmdir((directory / "gone").c_str()), 0);
  EXPECT_FALSE(dos->currentDirectory().ok());
}

TEST_F(RealFiles, ASearchOnlyCurrentDirectoryIsGivenAndItsFilesOpenByName) {
  ASSERT_EQ(chmod(directory.path().c_str(), 0755), 0);
  ASSERT_EQ(mkdir((directory / "closed").c_str(), 0755), 0);
  InsideDirectory insideClosed(directory / "closed");
  std::ofstream(directory / "closed" / "KORVELT.CFG", std::ios::binary) << "Board\r\n";
  // 0711 lets others pass through the directory and open a name they know, but not list it. The
  // file is therefore stored under the exact name asked for, since a match in another case would
  // need the listing.
  ASSERT_EQ(chmod((directory / "closed").c_str(), 0711), 0);
  const int opened = runUnprivileged([&] {
    DosResult<std::string> current = dos->currentDirectory();
    DosResult<FileHandle> config = dos->openFile("KORVELT.CFG", FileAccess::read);
    return current.ok() && current.value().ends_with("\\closed") && config.ok();
  });
  EXPECT_EQ(opened, 1);
}

// A rollback through the open handle: a written file cut back with the bytes behind its end
// marker put back; a created one unlinked, but only while its name still leads to it.
TEST_F(RealFiles, ARestoreCutsAWrittenFileBackAndRemovesACreatedOneStillUnderItsName) {
  directory.put("KORVELT.BBS",
                "earlier\x1a"
                "abc");
  DosResult<FileHandle> written = dos->openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_TRUE(written.ok());
  // Offset 7 is the end marker. The 15 bytes written from there overwrite it and the three behind
  // it and make the file 22 bytes long, so the restore has to shorten the file as well as put
  // bytes back.
  ASSERT_TRUE(dos->seekFile(written.value(), 7, SeekFrom::start).ok());
  EXPECT_TRUE(dos->writeFile(written.value(), bytesOf("a longer report")).ok());
  const std::string tail =
      "\x1a"
      "abc";
  // The file was 11 bytes long, and the four of `tail` go back at 7, ending exactly there.
  EXPECT_TRUE(dos->restoreFile(written.value(), FileRestore{11, 7, bytesOf(tail)}).ok());
  EXPECT_TRUE(dos->closeFile(written.value()).ok());
  EXPECT_EQ(directory.read("KORVELT.BBS"),
            "earlier\x1a"
            "abc");

  for (bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "another file put in its place" : "still under its name");
    DosResult<FileHandle> created = dos->createFile("KORVELT.SCR");
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(dos->writeFile(created.value(), bytesOf("new")).ok());
    if (replaced) {
      directory.put("OTHER", "not ours");
      // The rename takes the name away from the created file, which lives on only through the open
      // handle. A removal by name alone would now delete somebody else's file.
      ASSERT_EQ(rename((directory / "OTHER").c_str(), (directory / "KORVELT.SCR").c_str()), 0);
    }
    EXPECT_TRUE(dos->restoreFile(created.value(), FileRestore{}).ok());
    EXPECT_TRUE(dos->closeFile(created.value()).ok());
    EXPECT_EQ(std::filesystem::exists(directory / "KORVELT.SCR"), replaced);
    if (replaced) {
      EXPECT_EQ(directory.read("KORVELT.SCR"), "not ours");
    }
    // Clears the name for the next `createFile`; when the restore has already removed the file
    // there is simply nothing to do.
    std::filesystem::remove(directory / "KORVELT.SCR");
  }
}

TEST_F(RealFiles, ARestoreLeavesADeviceAlone) {
  ASSERT_EQ(symlink("/dev/null", (directory / "KORVELT.BBS").c_str()), 0);
  DosResult<FileHandle> device = dos->openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_TRUE(device.ok());
  // The same empty restore that removes a created file must do nothing here and still report
  // success.
  EXPECT_TRUE(dos->restoreFile(device.value(), FileRestore{}).ok());
  EXPECT_TRUE(dos->closeFile(device.value()).ok());
  // `is_symlink` looks at the link itself, so this shows that the name was not unlinked.
  EXPECT_TRUE(std::filesystem::is_symlink(directory / "KORVELT.BBS"));
}

}  // namespace
}  // namespace korvelt
