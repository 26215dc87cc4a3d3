// The real system through the seam: the process calls, standard output, and the terminal
// (a pseudo-terminal made by the test, never the terminal the tests run in).

#include "platform/posix/posixdos.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "runtime/textdisplay.h"
#include "testing/childprocess.h"
#include "testing/failingallocations.h"
#include "testing/pseudoterminal.h"
#include "testing/scopedenvironment.h"
#include "testing/scratchdirectory.h"
#include "testing/virtualterminal.h"

extern char** environ;

namespace korvelt {
namespace {

using namespace std::string_view_literals;

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(PosixProcess, ReportsAVersionThatPassesTheChecksOfDosThree) {
  int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::unique_ptr<DosApi> dos = makePosixDos(StandardDescriptors{nullFd, nullFd});
  DosVersion version = dos->version();
  EXPECT_GE(version.major, 3);
  dos.reset();
  close(nullFd);
}

// Whichever of its allocations fails, the system is never half made: the process says so on
// descriptor 1 and ends with 7.
TEST(PosixProcess, NoMemoryForTheSystemWritesOutOfMemoryAndExitsWith7) {
  for (std::uint64_t allocation = 1; allocation <= 3; ++allocation) {
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
      dup2(output[1], 1);
      FailingAllocations::failAt(allocation, AllocationFaultSpan::fromThenOn);
      std::unique_ptr<DosApi> dos = makePosixDos();
      _exit(dos ? 0 : 1);
    }
    close(output[1]);
    const int status = waitForChild(child);
    std::string written;
    char block[64];
    for (ssize_t count; (count = read(output[0], block, sizeof block)) > 0;) {
      written.append(block, static_cast<std::size_t>(count));
    }
    close(output[0]);
    EXPECT_EQ(status, kOutOfMemoryBeforeTheSystemStatus) << allocation;
    EXPECT_EQ(written, "Out of memory\r\n") << allocation;
  }
}

TEST(PosixProcess, TheEnvironmentIsTheProcessEnvironmentInOrder) {
  ScopedEnvironment probe("NO87", "  no coprocessor");
  int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::unique_ptr<DosApi> dos = makePosixDos(StandardDescriptors{nullFd, nullFd});
  std::vector<std::string> expected;
  for (char** entry = environ; *entry != nullptr; ++entry) expected.emplace_back(*entry);
  std::vector<std::string> strings = dos->environment();
  EXPECT_EQ(strings, expected);
  EXPECT_NE(std::find(strings.begin(), strings.end(), "NO87=  no coprocessor"), strings.end());
  dos.reset();
  close(nullFd);
}

TEST(PosixProcess, WithBreakCheckingOffCtrlCDoesNotInterruptTheRun) {
  struct sigaction before{};
  sigaction(SIGINT, nullptr, &before);
  int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  std::unique_ptr<DosApi> dos = makePosixDos(StandardDescriptors{nullFd, nullFd});
  EXPECT_TRUE(dos->breakCheck());
  dos->setBreakCheck(false);
  EXPECT_FALSE(dos->breakCheck());
  raise(SIGINT);  // would end the test program with the check on
  dos->setBreakCheck(true);
  EXPECT_TRUE(dos->breakCheck());
  struct sigaction after{};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
  dos.reset();
  close(nullFd);
}

// Standard output redirected to a file of a scratch directory.
struct RedirectedOutput : ::testing::Test {
  ScratchDirectory directory;
  int outputFd = open((directory / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  int inputFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::unique_ptr<DosApi> dos = makePosixDos(StandardDescriptors{inputFd, outputFd});

  ~RedirectedOutput() override {
    dos.reset();
    close(outputFd);
    close(inputFd);
  }
};

TEST_F(RedirectedOutput, NeitherHandleIsTheConsole) {
  EXPECT_FALSE(dos->isConsole(StandardHandle::output));
  EXPECT_FALSE(dos->isConsole(StandardHandle::input));
}

TEST_F(RedirectedOutput, BytesWaitInOneBufferInTheirOrderUntilTheEnd) {
  dos->writeStandardOutput(bytesOf("Scanning\r\n"));
  for (char c : std::string("\r\nFile not found")) {
    dos->directConsoleOutput(static_cast<std::uint8_t>(c));
  }
  dos->writeStandardOutput(bytesOf("\x00\xEC\x1A"sv));
  EXPECT_EQ(directory.read("out"), "");
  dos->endProcess(0);
  EXPECT_EQ(directory.read("out"), "Scanning\r\n\r\nFile not found\x00\xEC\x1A"sv);
  // The screen is not touched by the character output of a redirected run.
  EXPECT_EQ(dos->display().cell(1, 1), Cell{});
}

TEST_F(RedirectedOutput, MoreThanTheBufferHoldsArrivesWholeAndInOrder) {
  std::string text;
  for (int line = 0; line < 20000; ++line) text += std::to_string(line) + "\r\n";
  ASSERT_GT(text.size(), 64u * 1024u);
  std::size_t half = text.size() / 2;
  dos->writeStandardOutput(bytesOf(std::string_view(text).substr(0, half)));
  for (char c : std::string_view(text).substr(half, 100)) {
    dos->directConsoleOutput(static_cast<std::uint8_t>(c));
  }
  dos->writeStandardOutput(bytesOf(std::string_view(text).substr(half + 100)));
  dos->endProcess(0);
  EXPECT_EQ(directory.read("out"), text);
}

void put(TextDisplay& display, int row, int column, std::string_view text) {
  for (char c : text) display.setCell(row, column++, Cell{static_cast<std::uint8_t>(c), 7});
}

TEST(PosixTerminal, TheDisplayStartsInTheTerminalsSize) {
  ScopedEnvironment term("TERM", "xterm");
  PseudoTerminal terminal(100, 40);
  ASSERT_TRUE(terminal.ready());
  std::unique_ptr<DosApi> dos =
      makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
  EXPECT_TRUE(dos->isConsole(StandardHandle::output));
  EXPECT_EQ(dos->display().columns(), 100);
  EXPECT_EQ(dos->display().rows(), 40);
  EXPECT_EQ(dos->display().cursorShape(), 0x0607);
  EXPECT_EQ(dos->display().cursor(), (CursorPosition{1, 1}));
  dos->endProcess(0);
  EXPECT_EQ(terminal.sent(), "");  // the display never changed: the terminal was left alone
}

// Keys reach the run, and its settings are taken, only on its controlling terminal and in
// its foreground: a terminal it was handed under setsid, or one whose foreground is another
// group, is left as it is and has no key wait.
TEST(PosixTerminal, InputIsTheConsoleOnlyOnTheControllingTerminalInItsForeground) {
  enum class Where { notControlling, foreground, background };
  struct OwnerCase {
    Where where;
    bool console;
  };
  const OwnerCase cases[] = {
      {Where::notControlling, false}, {Where::foreground, true}, {Where::background, false}};
  ScopedEnvironment term("TERM", "xterm");
  for (const OwnerCase& row : cases) {
    SCOPED_TRACE(static_cast<int>(row.where));
    PseudoTerminal terminal(80, 25);
    ASSERT_TRUE(terminal.ready());
    const tcflag_t before = terminal.localModes();
    const pid_t child =
        row.where == Where::notControlling ? fork() : forkOwningTerminal(terminal.slave());
    if (child == 0) {
      // The stand-in's group, the session's first, takes the foreground back.
      if (row.where == Where::background && tcsetpgrp(terminal.slave(), getpgid(getppid())) != 0) {
        _exit(3);
      }
      std::unique_ptr<DosApi> dos =
          makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
      const bool console = dos->isConsole(StandardHandle::input);
      const bool echoes = (terminal.localModes() & ECHO) != 0;
      dos->endProcess(0);
      _exit(console == row.console && echoes == !row.console ? 0 : 1);
    }
    EXPECT_EQ(waitForChild(child), 0);
    EXPECT_EQ(terminal.localModes(), before);
  }
}

TEST(PosixTerminal, ShowsTheDisplayAndGivesTheTerminalBack) {
  ScopedEnvironment term("TERM", "xterm");
  PseudoTerminal terminal(80, 25);
  ASSERT_TRUE(terminal.ready());
  const tcflag_t before = terminal.localModes();
  ASSERT_NE(before & ECHO, 0u);
  TextDisplay expected(DisplayMode{80, 25, true, false});
  const pid_t child = forkOwningTerminal(terminal.slave());
  if (child == 0) {
    std::unique_ptr<DosApi> dos =
        makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
    // Typed keys do not echo over the screen.
    if ((terminal.localModes() & ECHO) != 0) _exit(2);
    TextDisplay& display = dos->display();
    display.setTextMode(80, 25);
    put(display, 5, 5, "KORVELT");
    put(display, 9, 5, "\xEC\xEC\xEC");
    dos->presentDisplay(Presentation::now);
    for (char c : std::string("\r\nOverflow")) {
      dos->directConsoleOutput(static_cast<std::uint8_t>(c));
    }
    display.setCursor({12, 1});
    dos->endProcess(0);
    _exit(0);
  }
  EXPECT_EQ(waitForChild(child), 0);
  EXPECT_EQ(terminal.localModes(), before);
  put(expected, 5, 5, "KORVELT");
  put(expected, 9, 5, "\xEC\xEC\xEC");
  put(expected, 2, 1, "Overflow");
  VirtualTerminal shown(80, 25);
  shown.feed(terminal.sent());
  EXPECT_EQ(firstDifference(shown, TerminalSize{80, 25}, expected), std::nullopt);
  EXPECT_EQ(shown.at(2, 8).codePoint, U'w');  // "Overflow" by teletype from the cursor
  EXPECT_TRUE(shown.cursorVisible());
  EXPECT_EQ(shown.cursor(), (CursorPosition{12, 1}));
  EXPECT_TRUE(shown.faults().empty()) << shown.faults().front();
}

TEST(PosixTerminal, ADumbTerminalGetsTheRowsAsPlainLinesAtTheEnd) {
  ScopedEnvironment term("TERM", "dumb");
  PseudoTerminal terminal(80, 25);
  ASSERT_TRUE(terminal.ready());
  std::unique_ptr<DosApi> dos =
      makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
  TextDisplay& display = dos->display();
  display.setTextMode(80, 3);
  put(display, 2, 5, "Scanning Activity.log...");
  dos->presentDisplay(Presentation::now);
  dos->presentDisplay(Presentation::changed);
  EXPECT_EQ(terminal.sent(), "");
  dos->endProcess(0);
  std::string sent = terminal.sent();
  std::erase(sent, '\r');  // the terminal's own output processing adds these
  EXPECT_EQ(sent, "\n    Scanning Activity.log...\n\n");
}

// Feeds what reached the pseudo-terminal into `shown` until it shows `display`; false when it
// does not within five seconds.
bool showsInTime(PseudoTerminal& terminal, VirtualTerminal& shown, const TextDisplay& display) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    shown.feed(terminal.sent());
    if (!firstDifference(shown, TerminalSize{80, 25}, display)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// A change made right after a frame waits for the clock, but never past a call that may wait:
// an open, or a read of a named pipe.
TEST(PosixTerminal, AnOpenOrAPipeReadShowsWhatIsOwedFirst) {
  ScopedEnvironment term("TERM", "xterm");
  ScratchDirectory directory;
  InsideDirectory inside(directory.path());
  ASSERT_EQ(mkfifo("pipe.log", 0600), 0);
  // The test holds both ends, so that neither the open nor the read of the pipe waits.
  const int writer = open("pipe.log", O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "x", 1), 1);
  PseudoTerminal terminal(80, 25);
  ASSERT_TRUE(terminal.ready());
  std::unique_ptr<DosApi> dos =
      makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
  TextDisplay& display = dos->display();
  VirtualTerminal shown(80, 25);
  put(display, 5, 5, "KORVELT");
  dos->presentDisplay(Presentation::now);
  put(display, 6, 5, "owed before the open");
  dos->presentDisplay(Presentation::changed);  // the frame just shown restarted the clock
  const DosResult<FileHandle> log = dos->openFile("PIPE.LOG", FileAccess::read);
  ASSERT_TRUE(log.ok());
  EXPECT_TRUE(showsInTime(terminal, shown, display));
  put(display, 8, 5, "owed before the read");
  dos->presentDisplay(Presentation::changed);
  std::uint8_t byte = 0;
  ASSERT_TRUE(dos->readFile(log.value(), std::span(&byte, 1)).ok());
  EXPECT_TRUE(showsInTime(terminal, shown, display));
  EXPECT_TRUE(dos->closeFile(log.value()).ok());
  dos.reset();
  close(writer);
}

TEST(PosixTerminal, AFatalSignalGivesTheTerminalBackBeforeTheProcessEnds) {
  ScopedEnvironment term("TERM", "xterm");
  PseudoTerminal terminal(80, 25);
  ASSERT_TRUE(terminal.ready());
  const tcflag_t before = terminal.localModes();
  pid_t child = forkOwningTerminal(terminal.slave());
  if (child == 0) {
    std::unique_ptr<DosApi> dos =
        makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
    put(dos->display(), 5, 5, "KORVELT");
    dos->presentDisplay(Presentation::now);
    raise(SIGTERM);
    _exit(1);  // not reached: SIGTERM ends the process
  }
  const std::optional<int> status = waitForChildStatus(child);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFSIGNALED(*status));
  EXPECT_EQ(WTERMSIG(*status), SIGTERM);
  EXPECT_EQ(terminal.localModes(), before);
  std::string sent = terminal.sent();
  EXPECT_NE(sent.find("\x1b[?25l"), std::string::npos);
  EXPECT_TRUE(sent.ends_with("\x1b[0m\x1b[?25h")) << sent;
}

// A hang-up is not the end of the run: nothing more is drawn, the key wait does not wait,
// and the process ends as it would have.
TEST(PosixTerminal, AHangUpStopsTheDrawingAndTheKeyWaitAndTheRunGoesOn) {
  ScopedEnvironment term("TERM", "xterm");
  PseudoTerminal terminal(80, 25);
  ASSERT_TRUE(terminal.ready());
  const pid_t child = forkOwningTerminal(terminal.slave());
  if (child == 0) {
    std::unique_ptr<DosApi> dos =
        makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
    put(dos->display(), 5, 5, "KORVELT");
    dos->presentDisplay(Presentation::now);
    raise(SIGHUP);
    put(dos->display(), 9, 5, "AFTER");
    dos->presentDisplay(Presentation::now);
    dos->flushAndReadKey();
    dos->endProcess(0);
    _exit(0);
  }
  EXPECT_EQ(waitForChild(child), 0);
  const std::string sent = terminal.sent();
  EXPECT_NE(sent.find("KORVELT"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("AFTER"), std::string::npos) << sent;
}

// What the stop tests show: a banner, and a row out to the last column.
void putBanner(TextDisplay& display) {
  put(display, 5, 5, "KORVELT");
  put(display, 9, 40, std::string(41, 'x'));
  display.setCursor({10, 1});
}

// Reads what reaches `terminal` until it holds `wanted`; all of it, or "" at the deadline.
std::string sentUpTo(PseudoTerminal& terminal, std::string_view wanted) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kChildDeadline;
  std::string sent;
  while (sent.find(wanted) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= giveUpAt) return "";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sent += terminal.sent();
  }
  return sent;
}

constexpr std::string_view kClear = "\x1b[2J";

TEST(PosixTerminal, AStopGivesTheTerminalBackAndTheContinueDrawsItAgain) {
  ScopedEnvironment term("TERM", "xterm");
  PseudoTerminal terminal(80, 25);
  ASSERT_TRUE(terminal.ready());
  const tcflag_t before = terminal.localModes();
  const pid_t child = forkOwningTerminal(terminal.slave());
  if (child == 0) {
    std::unique_ptr<DosApi> dos =
        makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
    putBanner(dos->display());
    dos->presentDisplay(Presentation::now);
    raise(SIGTSTP);
    dos->presentDisplay(Presentation::now);  // nothing changed, but the screen was lost
    _exit((terminal.localModes() & ECHO) == 0 ? 0 : 1);
  }
  ASSERT_TRUE(waitForChildStop(child));
  EXPECT_EQ(terminal.localModes(), before);
  const std::string atStop = terminal.sent();
  EXPECT_TRUE(atStop.ends_with("\x1b[0m\x1b[?25h")) << atStop;
  kill(child, SIGCONT);
  EXPECT_EQ(waitForChild(child), 0);  // the run's settings again, keys unechoed
  VirtualTerminal shown(80, 25);      // scribbled, as the shell would leave it
  shown.feed(terminal.sent());
  TextDisplay expected(DisplayMode{80, 25, true, false});
  putBanner(expected);
  EXPECT_EQ(firstDifference(shown, TerminalSize{80, 25}, expected), std::nullopt);
  EXPECT_FALSE(shown.cursorVisible());
  EXPECT_TRUE(shown.faults().empty()) << shown.faults().front();
}

// The key wait draws the screen again at once, at the terminal's new size, and waits on.
TEST(PosixTerminal, AResizeDuringTheKeyWaitDrawsTheScreenAgainClipped) {
  constexpr TerminalSize kSmaller{40, 10};
  ScopedEnvironment term("TERM", "xterm");
  PseudoTerminal terminal(80, 25);
  ASSERT_TRUE(terminal.ready());
  const pid_t child = forkOwningTerminal(terminal.slave());
  if (child == 0) {
    std::unique_ptr<DosApi> dos =
        makePosixDos(StandardDescriptors{terminal.slave(), terminal.slave()});
    putBanner(dos->display());
    dos->flushAndReadKey();
    _exit(dos->display().columns() == 80 ? 0 : 1);  // the display keeps its geometry
  }
  ASSERT_NE(sentUpTo(terminal, std::string(41, 'x')), "");  // the whole first frame
  terminal.resize(kSmaller.columns, kSmaller.rows);
  kill(child, SIGWINCH);
  const std::string redrawn = sentUpTo(terminal, "x");
  ASSERT_NE(redrawn.find(kClear), std::string::npos) << redrawn;
  ASSERT_TRUE(terminal.type("k"));
  EXPECT_EQ(waitForChild(child), 0);
  VirtualTerminal shown(kSmaller.columns, kSmaller.rows);
  shown.feed(redrawn.substr(redrawn.find(kClear)));
  TextDisplay expected(DisplayMode{80, 25, true, false});
  putBanner(expected);
  EXPECT_EQ(firstDifference(shown, kSmaller, expected), std::nullopt);
  EXPECT_TRUE(shown.faults().empty()) << shown.faults().front();
}

}  // namespace
}  // namespace korvelt
