// The Windows system through the seam: the process calls and standard output redirected to a
// file (the console itself is not reachable from a test).

#include "platform/windows/windowsdos.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "runtime/textdisplay.h"
#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

// Views the characters in place without copying them, so `text` must outlive the span.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Standard output redirected to a file of a scratch directory, standard input from NUL.
struct RedirectedOutput : ::testing::Test {
  ScratchDirectory directory;
  HANDLE output = CreateFileW((directory / "out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::unique_ptr<DosApi> dos = makeWindowsDos(StandardHandles{input, output});

  ~RedirectedOutput() override {
    // The system goes before the handles it was built on, so it never outlives them.
    dos.reset();
    CloseHandle(output);
    CloseHandle(input);
  }

  // Output may still sit in a buffer, so endProcess comes first to push it out. The call returns
  // here, and each test reads its result this way once, at its end.
  std::string written() {
    dos->endProcess(0);
    return directory.read("out");
  }
};

TEST_F(RedirectedOutput, NeitherHandleIsTheConsole) {
  // Without a real file behind the handle, the two checks below would prove nothing.
  ASSERT_NE(output, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(dos->isConsole(StandardHandle::output));
  EXPECT_FALSE(dos->isConsole(StandardHandle::input));
}

// A diagnostic line goes to standard error, after what standard output holds; a file there is
// no console, and the board directory is the process's own.
TEST_F(RedirectedOutput, TheDiagnosticLineGoesToStandardErrorAfterTheStream) {
  HANDLE error = CreateFileW((directory / "err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(error, INVALID_HANDLE_VALUE);
  dos.reset();  // one system at a time: its console settings are the process's
  std::unique_ptr<DosApi> both = makeWindowsDos(StandardHandles{input, output, error});
  both->writeStandardOutput(bytesOf("report\r\n"));
  EXPECT_FALSE(both->standardErrorShowsOutput());
  both->writeStandardError(bytesOf("korvelt: line\n"));
  EXPECT_EQ(directory.read("out"), "report\r\n");
  EXPECT_EQ(directory.read("err"), "korvelt: line\n");
  EXPECT_FALSE(both->boardDirectory().empty());
  both.reset();
  CloseHandle(error);
}

// The C run time's text mode would make CR CR LF of every line end and stop at byte 26.
TEST_F(RedirectedOutput, BytesReachTheFileUntranslated) {
  std::string all;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  // 16 bytes of mixed line ends closed by byte 26, then all 256 values: 272 bytes, most of them
  // behind the first byte 26.
  const std::string lines = "one\r\ntwo\nthree\r\x1a" + all;
  dos->writeStandardOutput(bytesOf(lines));
  EXPECT_EQ(written(), lines);
}

TEST_F(RedirectedOutput, DirectConsoleOutputGoesToTheStreamInOrder) {
  dos->writeStandardOutput(bytesOf("head\r\n"));
  // One block write is followed by single characters, so the two kinds of output must share one
  // order.
  for (char c : std::string_view("\r\nFile not found\r\n")) {
    dos->directConsoleOutput(static_cast<std::uint8_t>(c));
  }
  EXPECT_EQ(written(), "head\r\n\r\nFile not found\r\n");
  // With output going to a file, the display must stay untouched.
  EXPECT_EQ(dos->display().changes(), 0u);
}

// A job log shows how far a run got that is stopped while it waits on a file.
TEST_F(RedirectedOutput, WhatWasWrittenIsInTheStreamWhenAFileIsOpened) {
  InsideDirectory inside(directory.path());
  dos->writeStandardOutput(bytesOf("head\r\n"));
  dos->directConsoleOutput('>');
  // Still empty here, which proves that it is the open below, though refused, that pushes the
  // bytes out.
  EXPECT_EQ(directory.read("out"), "");
  EXPECT_FALSE(dos->openFile("MISSING.LOG", FileAccess::read).ok());
  EXPECT_EQ(directory.read("out"), "head\r\n>");
}

TEST_F(RedirectedOutput, MoreThanTheBufferHoldsArrivesWholeAndInOrder) {
  std::string big(200'000, 'x');
  // Marks every thousandth byte with a changing letter, so a lost or swapped stretch shows: byte 0
  // is 'a', byte 1000 is 'm' (1000 % 26 = 12), byte 2000 is 'y'.
  for (std::size_t at = 0; at < big.size(); at += 1000) big[at] = static_cast<char>('a' + at % 26);
  dos->writeStandardOutput(bytesOf("<"));
  dos->writeStandardOutput(bytesOf(big));
  dos->writeStandardOutput(bytesOf(">"));
  EXPECT_EQ(written(), "<" + big + ">");
}

TEST_F(RedirectedOutput, ReportsAVersionThatPassesTheChecksOfDosThree) {
  EXPECT_GE(dos->version().major, 3);
}

TEST_F(RedirectedOutput, TheEnvironmentHoldsTheVariablesButNotTheDriveEntries) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"NO87", L"  no coprocessor"));
  std::vector<std::string> strings = dos->environment();
  // Removed before the checks, so the variable does not stay behind for other tests.
  SetEnvironmentVariableW(L"NO87", nullptr);
  EXPECT_NE(std::find(strings.begin(), strings.end(), "NO87=  no coprocessor"), strings.end());
  for (const std::string& entry : strings) {
    EXPECT_FALSE(entry.empty());
    // Windows keeps the current directory of each drive in entries whose names start with '='.
    EXPECT_NE(entry.front(), '=') << entry;
    EXPECT_NE(entry.find('='), std::string::npos) << entry;
  }
}

TEST_F(RedirectedOutput, TheBreakCheckIsOnAtStartAndKeepsWhatIsSet) {
  EXPECT_TRUE(dos->breakCheck());
  dos->setBreakCheck(false);
  EXPECT_FALSE(dos->breakCheck());
  dos->setBreakCheck(true);
  EXPECT_TRUE(dos->breakCheck());
}

TEST_F(RedirectedOutput, FilesAreFoundInTheCurrentDirectory) {
  InsideDirectory inside(directory.path());
  directory.put("KORVELT.CFG", "Board\r\n");
  DosResult<FileHandle> handle = dos->openFile("korvelt.cfg", FileAccess::read);
  ASSERT_TRUE(handle.ok());
  // Room for more than the 7 bytes of the file, so one read can fetch it whole.
  std::uint8_t block[16];
  DosResult<std::size_t> count = dos->readFile(handle.value(), block);
  ASSERT_TRUE(count.ok());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), count.value()), "Board\r\n");
  EXPECT_TRUE(dos->closeFile(handle.value()).ok());
}

// Whichever of its allocations fails, the system is never half made: the process says so on
// standard output and ends with 7.
TEST(WindowsProcess, NoMemoryForTheSystemWritesOutOfMemoryAndExitsWith7) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::filesystem::path starter =
      std::filesystem::path(std::wstring(self, length)).parent_path() /
      "korvelt_no_memory_start.exe";
  for (int allocation = 1; allocation <= 3; ++allocation) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reader = nullptr;
    HANDLE writer = nullptr;
    ASSERT_TRUE(CreatePipe(&reader, &writer, &inherited, 0));
    SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writer;
    startup.hStdError = writer;
    std::wstring command = L"\"" + starter.wstring() + L"\" " + std::to_wstring(allocation);
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process) != 0;
    CloseHandle(writer);
    ASSERT_TRUE(started) << allocation;
    std::string written;
    char block[64];
    DWORD count = 0;
    while (ReadFile(reader, block, sizeof block, &count, nullptr) && count > 0) {
      written.append(block, count);
    }
    CloseHandle(reader);
    WaitForSingleObject(process.hProcess, 30'000);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    EXPECT_EQ(status, static_cast<DWORD>(kOutOfMemoryBeforeTheSystemStatus)) << allocation;
    EXPECT_EQ(written, "Out of memory\r\n") << allocation;
  }
}

}  // namespace
}  // namespace korvelt
