// The Windows file calls on real files in a scratch directory: the reasons each refusal
// gives, names matched without regard to case, sharing with another program, and the write
// that a full disk cuts short.

#include "platform/windows/windowsfiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

using namespace std::chrono_literals;

// The span only points into `text`, which has to outlive it.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string textOf(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct RealFiles : ::testing::Test {
  // Members are destroyed in reverse order: `files` closes any handle a failed test left open
  // before `inside` and `directory` go, as Windows does not readily delete a file that is still
  // open.
  ScratchDirectory directory;
  InsideDirectory inside{directory.path()};
  WindowsFiles files;

  FileHandle opened(std::string_view name, FileAccess access) {
    DosResult<FileHandle> handle = files.openFile(name, access);
    EXPECT_TRUE(handle.ok()) << name;
    // Handle numbers start at 5, so -1 is never a real one, and later calls with it are refused
    // instead of touching another file.
    return handle.ok() ? handle.value() : -1;
  }

  std::string readAll(FileHandle handle) {
    std::string bytes;
    // A block this small makes even short files take several reads: the 17 bytes of "Time Logged:
    // 30\r\n" arrive as 7, 7 and 3, and a read of 0 ends the loop. A refused read ends it too,
    // with the bytes gathered so far, so the caller's comparison shows the failure.
    std::uint8_t block[7];
    for (;;) {
      DosResult<std::size_t> count = files.readFile(handle, block);
      if (!count.ok() || count.value() == 0) return bytes;
      bytes.append(reinterpret_cast<const char*>(block), count.value());
    }
  }
};

TEST_F(RealFiles, NamesMatchWithoutRegardToCase) {
  directory.put("Activity.Log", "Time Logged: 30\r\n");
  FileHandle handle = opened("ACTIVITY.LOG", FileAccess::read);
  EXPECT_EQ(readAll(handle), "Time Logged: 30\r\n");
  EXPECT_TRUE(files.closeFile(handle).ok());
  DosResult<FileHandle> created = files.createFile("korvelt.bbs");
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(files.writeFile(created.value(), bytesOf("x")).ok());
  EXPECT_TRUE(files.closeFile(created.value()).ok());
  // Finding the file under the other spelling also shows that the close released the sharing lock,
  // since a second writing opening would be refused while the first was still open.
  FileHandle again = opened("KORVELT.BBS", FileAccess::readWrite);
  EXPECT_EQ(readAll(again), "x");
  EXPECT_TRUE(files.closeFile(again).ok());
}

TEST_F(RealFiles, EachRefusedOpenGivesItsReason) {
  // A directory takes the report's name, so the three KORVELT.BBS cases meet something that exists
  // but cannot be opened as a file, whichever access is asked for.
  std::filesystem::create_directory(directory / "KORVELT.BBS");
  struct Case {
    std::string_view name;
    FileAccess access;
    DosReason reason;
  };
  const Case cases[] = {
      {"MISSING.CFG", FileAccess::read, DosReason::fileNotFound},
      {"NODIR\\ACTIVITY.LOG", FileAccess::read, DosReason::pathNotFound},
      {"KORVELT.BBS", FileAccess::read, DosReason::accessDenied},
      {"KORVELT.BBS", FileAccess::readWrite, DosReason::accessDenied},
      {"KORVELT.BBS", FileAccess::write, DosReason::accessDenied},
  };
  for (const Case& c : cases) {
    DosResult<FileHandle> handle = files.openFile(c.name, c.access);
    // The assertion comes before reason() is read, since only a refused result has a reason to
    // compare.
    ASSERT_FALSE(handle.ok()) << c.name;
    EXPECT_EQ(handle.reason(), c.reason) << c.name;
  }
  // createFile has to tell a missing directory on the way from a missing file, which is the normal
  // case for it.
  DosResult<FileHandle> created = files.createFile("NODIR\\KORVELT.SCR");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.reason(), DosReason::pathNotFound);
}

// Even where the system would let the user write it (Wine run as root).
TEST_F(RealFiles, AReadOnlyFileRefusesWritingAndKeepsItsBytes) {
  directory.put("KORVELT.SCR", "kept");
  const std::wstring path = (directory / "KORVELT.SCR").wstring();
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  // openFile tests the read-only mark before it calls CreateFileW, so the refusal does not depend
  // on the rights of the user running the test. Both accesses that write are tried, as only plain
  // reading gets past that test.
  for (FileAccess access : {FileAccess::write, FileAccess::readWrite}) {
    DosResult<FileHandle> handle = files.openFile("KORVELT.SCR", access);
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(handle.reason(), DosReason::accessDenied);
  }
  // Windows will not delete a file marked read-only, so the mark is taken off again before the
  // directory is cleaned up.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(directory.read("KORVELT.SCR"), "kept");
}

TEST_F(RealFiles, CreatingAFileThatIsThereIsRefusedAndLeavesItsBytes) {
  directory.put("KORVELT.SCR", "0123456789");
  // The name differs in case from the one on the disk, so the check for an existing file must
  // match case-blind as well. The ten bytes read back afterwards show that nothing was emptied.
  DosResult<FileHandle> created = files.createFile("korvelt.scr");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.reason(), DosReason::fileExists);
  EXPECT_EQ(directory.read("KORVELT.SCR"), "0123456789");
}

TEST_F(RealFiles, ViewsReadOnInOrderAndAReadGoesOnWhereTheyStopped) {
  directory.put("activity.log", "abcdefghij");
  FileHandle handle = opened("activity.log", FileAccess::read);
  // Views and reads share the one file position of the system handle. Of the ten bytes the first
  // view takes "abcd", the second "efg", and readAll gets the remaining "hij".
  DosResult<std::span<const std::uint8_t>> first = files.viewFile(handle, 4);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(textOf(first.value()), "abcd");
  DosResult<std::span<const std::uint8_t>> second = files.viewFile(handle, 3);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(textOf(second.value()), "efg");
  EXPECT_EQ(readAll(handle), "hij");
  // At the end of the file a view succeeds with an empty span; it is not a refusal.
  DosResult<std::span<const std::uint8_t>> end = files.viewFile(handle, 4);
  ASSERT_TRUE(end.ok());
  EXPECT_TRUE(end.value().empty());
  EXPECT_TRUE(files.closeFile(handle).ok());
}

// A report is flushed to the disk at its close; the null device, which has no disk behind
// it, closes as cleanly.
TEST_F(RealFiles, WrittenReportsAndTheNullDeviceCloseCleanly) {
  // Both handles are written to, so both carry the mark that asks for a flush. The file gets it,
  // while NUL is not of disk type and skips it, so its close does not depend on whether a device
  // accepts a flush.
  for (std::string_view name : {"KORVELT.BBS", "NUL"}) {
    SCOPED_TRACE(name);
    DosResult<FileHandle> created =
        name == "NUL" ? files.openFile(name, FileAccess::readWrite) : files.createFile(name);
    ASSERT_TRUE(created.ok());
    EXPECT_TRUE(files.writeFile(created.value(), bytesOf("report\r\n")).ok());
    EXPECT_TRUE(files.closeFile(created.value()).ok());
  }
  EXPECT_EQ(directory.read("KORVELT.BBS"), "report\r\n");
}

// What a read may wait on: a pipe or a device, never a file on a disk.
TEST_F(RealFiles, OnlyFilesOnADiskAreOnDisk) {
  directory.put("activity.log", "");
  // The log is empty on purpose: the answer comes from the handle's type, not from the file's size
  // or contents.
  const std::pair<std::string_view, bool> cases[] = {{"activity.log", true}, {"NUL", false}};
  for (const auto& [name, onDisk] : cases) {
    FileHandle handle = opened(name, FileAccess::read);
    EXPECT_EQ(files.onDisk(handle), onDisk) << name;
    EXPECT_TRUE(files.closeFile(handle).ok());
  }
}

// The lock a report's opening holds: a second read/write opening, in this process or any
// other, is refused until the first is closed; reading it stays open to everyone.
TEST_F(RealFiles, ASecondOpeningOfAnOpenReportIsASharingViolationUntilItCloses) {
  directory.put("KORVELT.BBS", "earlier\r\n");
  FileHandle first = opened("KORVELT.BBS", FileAccess::readWrite);
  // The first opening shares reading only, so a second one that asks to write is refused even
  // within the same process.
  DosResult<FileHandle> second = files.openFile("korvelt.bbs", FileAccess::readWrite);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.reason(), DosReason::sharingViolation);
  // This gets in because a reading opening offers to share writing, which the first handle already
  // has, and asks only for the reading that the first one shares.
  FileHandle reader = opened("KORVELT.BBS", FileAccess::read);
  EXPECT_EQ(readAll(reader), "earlier\r\n");
  EXPECT_TRUE(files.closeFile(reader).ok());
  EXPECT_TRUE(files.closeFile(first).ok());
  FileHandle again = opened("KORVELT.BBS", FileAccess::readWrite);
  EXPECT_TRUE(files.closeFile(again).ok());
  EXPECT_EQ(directory.read("KORVELT.BBS"), "earlier\r\n");
}

TEST_F(RealFiles, TheCurrentDirectoryComesWithoutDriveAndLeadingBackslash) {
  DosResult<std::string> path = files.currentDirectory();
  ASSERT_TRUE(path.ok());
  EXPECT_NE(path.value().find_first_not_of('\\'), std::string::npos);
  EXPECT_NE(path.value().front(), '\\');
  EXPECT_EQ(path.value().find(':'), std::string::npos);
  // The fixture works inside its scratch directory, so the path has to end with that directory's
  // name. The backslash in front makes sure that the whole last component matches.
  EXPECT_TRUE(path.value().ends_with("\\" + directory.path().filename().string())) << path.value();
}

TEST_F(RealFiles, AClosedOrUnknownHandleIsRefused) {
  directory.put("KORVELT.CFG", "Board\r\n");
  FileHandle handle = opened("KORVELT.CFG", FileAccess::read);
  ASSERT_TRUE(files.closeFile(handle).ok());
  // The first close removed the number from the table, so this one is refused by the lookup and no
  // system handle is closed twice.
  DosResult<Done> again = files.closeFile(handle);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.reason(), DosReason::other);
  std::uint8_t byte;
  // A read does not look at the table's answer itself: the missing number becomes
  // INVALID_HANDLE_VALUE, and ReadFile refuses that.
  EXPECT_FALSE(files.readFile(handle, std::span(&byte, 1)).ok());
}

// --- another program holding the file ---

std::filesystem::path holderProgram() {
  // The helper is looked for beside the running test program, not in the current directory, which
  // the fixture has moved to the scratch directory.
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(std::wstring(self, length)).parent_path() /
         "korvelt_file_holder.exe";
}

// Starts the holder on `file` and waits (10 seconds at most) until it has the file.
class HeldFile {
 public:
  HeldFile(const std::filesystem::path& file, std::wstring access, std::wstring share)
      : file_(file) {
    // The paths are quoted so that spaces in them do not split the arguments. The string must be
    // writable, since CreateProcessW may change the command line it is given.
    std::wstring command = L"\"" + holderProgram().wstring() + L"\" \"" + file.wstring() + L"\" " +
                           access + L" " + share;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != 0;
    // holding_ stays false, so the test's assertion on holding() fails instead of running with
    // nothing held.
    if (!started_) return;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // The helper signals through a marker file next to the held one, "activity.log.held" for
    // "activity.log". Opening the file itself to find out could get in the way of the helper's own
    // opening.
    while (!std::filesystem::exists(marker(L".held")) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
    }
    // Asked once more, because the loop also ends when the time is up.
    holding_ = std::filesystem::exists(marker(L".held"));
  }
  ~HeldFile() {
    if (!started_) return;
    // Opening the stream creates the marker that tells the helper to let go; the temporary is
    // closed at the end of the statement.
    std::ofstream(marker(L".release")) << "";
    // Waiting for the process to end means its hold on the file is gone before the fixture cleans
    // up: the HeldFile is local to the test body and is destroyed before the fixture's members.
    // The limit keeps a stuck helper from hanging the test run.
    WaitForSingleObject(process_.hProcess, 10'000);
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool holding() const { return holding_; }

 private:
  std::filesystem::path marker(const wchar_t* suffix) const {
    return std::filesystem::path(file_.wstring() + suffix);
  }

  std::filesystem::path file_;
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  bool holding_ = false;
};

TEST_F(RealFiles, AFileAnotherProgramHoldsWithoutSharingIsASharingViolation) {
  directory.put("activity.log", "Time Logged: 30\r\n");
  // The helper shares nothing, so even a reading opening, which itself offers to share everything
  // but deletion, is refused.
  HeldFile held(directory / "activity.log", L"rw", L"none");
  ASSERT_TRUE(held.holding());
  DosResult<FileHandle> handle = files.openFile("ACTIVITY.LOG", FileAccess::read);
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.reason(), DosReason::sharingViolation);
}

// A second run appending to a report the first still has open gets a sharing violation
// instead of interleaving its lines.
TEST_F(RealFiles, AReportAnotherRunHasOpenForWritingIsASharingViolation) {
  directory.put("KORVELT.BBS", "first run\r\n");
  // The helper shares reading, so only the request to write collides. That is also why the file's
  // bytes can still be read back while it is held.
  HeldFile held(directory / "KORVELT.BBS", L"rw", L"read");
  ASSERT_TRUE(held.holding());
  DosResult<FileHandle> handle = files.openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.reason(), DosReason::sharingViolation);
  EXPECT_EQ(directory.read("KORVELT.BBS"), "first run\r\n");
}

TEST_F(RealFiles, ALogTheBoardKeepsOpenForWritingIsStillRead) {
  directory.put("activity.log", "Time Logged: 30\r\n");
  // The helper already has write access, so the opening below works only because shareMode offers
  // FILE_SHARE_WRITE to readers.
  HeldFile held(directory / "activity.log", L"w", L"read");
  ASSERT_TRUE(held.holding());
  FileHandle handle = opened("activity.log", FileAccess::read);
  EXPECT_EQ(readAll(handle), "Time Logged: 30\r\n");
  EXPECT_TRUE(files.closeFile(handle).ok());
}

// While a run has a report open, a board can still show it to a caller, but nobody else can
// write to it.
TEST_F(RealFiles, AnOpenReportLetsOthersReadButNotWrite) {
  directory.put("KORVELT.SCR", "");
  FileHandle handle = opened("KORVELT.SCR", FileAccess::readWrite);
  auto openAs = [&](DWORD access) {
    // This opening offers to share both reading and writing, so it does not object to the access
    // `handle` already has. Whatever refusal comes back is due to the sharing that openFile chose.
    HANDLE other =
        CreateFileW((directory / "KORVELT.SCR").c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // The error is saved before CloseHandle, or any other call, can change it.
    DWORD error = other == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
    return error;
  };
  EXPECT_EQ(openAs(GENERIC_READ), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(openAs(GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(files.closeFile(handle).ok());
}

TEST_F(RealFiles, BytesAnotherProgramHasLockedAreALockViolation) {
  directory.put("activity.log", "Time Logged: 30\r\n");
  // The helper shares the whole file but locks bytes in it, so the opening succeeds and the
  // refusal shows up only at the read.
  HeldFile held(directory / "activity.log", L"rwlock", L"readwrite");
  ASSERT_TRUE(held.holding());
  FileHandle handle = opened("activity.log", FileAccess::read);
  std::uint8_t block[16];
  DosResult<std::size_t> read = files.readFile(handle, block);
  // Closed before the result is looked at, because GTEST_SKIP leaves the test at once.
  EXPECT_TRUE(files.closeFile(handle).ok());
  if (read.ok()) GTEST_SKIP() << "this system does not hold reads to locked bytes (Wine)";
  EXPECT_EQ(read.reason(), DosReason::lockViolation);
}

// --- the write a full disk cuts short ---

struct WriteScript {
  std::vector<WriteStep> steps;
  std::vector<std::size_t> offered;
  // Plays the steps back in order and records how many bytes each call was offered. One call more
  // than the script holds makes at() throw, so a loop that fails to stop is noticed. The returned
  // function points at this object, which must outlive it.
  WriteCall call() {
    return [this](std::span<const std::uint8_t> bytes) {
      offered.push_back(bytes.size());
      WriteStep step = steps.at(offered.size() - 1);
      return step;
    };
  }
};

TEST(WriteThrough, AFullDiskGivesTheCountWrittenSoFar) {
  struct Case {
    std::vector<WriteStep> steps;
    std::size_t written;
  };
  // Each script ends in one of the ways that give a count: all 512 bytes taken, a full disk, or a
  // call that takes nothing. In the fourth, 200 bytes and then a failure that still took 50 give
  // 250; in the last, a full disk at the first call gives 0 and still no refusal.
  const Case cases[] = {
      {{{true, 512, 0}}, 512},
      {{{true, 200, 0}, {true, 312, 0}}, 512},
      {{{true, 200, 0}, {false, 0, ERROR_DISK_FULL}}, 200},
      {{{true, 200, 0}, {false, 50, ERROR_HANDLE_DISK_FULL}}, 250},
      {{{true, 300, 0}, {true, 0, 0}}, 300},
      {{{false, 0, ERROR_DISK_FULL}}, 0},
  };
  const std::string bytes(512, 'x');
  for (const Case& c : cases) {
    WriteScript script{c.steps, {}};
    DosResult<std::size_t> result = writeThrough(bytesOf(bytes), script.call());
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), c.written);
    // Equal counts show that no further call follows the one that ended the write.
    EXPECT_EQ(script.offered.size(), c.steps.size());
    if (script.offered.size() == 2) {
      // The second call must be offered only what is left: after 200 of 512 bytes, 312.
      EXPECT_EQ(script.offered[1], 512 - c.steps[0].written);
    }
  }
}

TEST(WriteThrough, AnyOtherFailureIsARefusal) {
  const std::string bytes(512, 'x');
  // The 100 bytes already written do not turn this into a count: unlike a full disk, the failure
  // replaces it and the caller sees only the reason.
  WriteScript locked{{{true, 100, 0}, {false, 0, ERROR_LOCK_VIOLATION}}, {}};
  DosResult<std::size_t> result = writeThrough(bytesOf(bytes), locked.call());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.reason(), DosReason::lockViolation);
  WriteScript faulty{{{false, 0, ERROR_WRITE_FAULT}}, {}};
  result = writeThrough(bytesOf(bytes), faulty.call());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.reason(), DosReason::writeFault);
}

}  // namespace
}  // namespace korvelt
