// The built korvelt on a board that is in use: the board's programs lock the log while it is
// read, a stale copy of the log lies beside it in other letters, the directory may only be
// searched, the run is started without a terminal of its own or by cron, and the terminal goes
// away while it scans.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "testing/childprocess.h"
#include "testing/heldlock.h"
#include "tests/board.h"
#include "tests/terminal.h"

namespace korvelt::e2e {
namespace {

const std::string kLog = "Time Logged: 30\r\n";

// What a run on a board of `log` appends to the two reports when neither is there yet.
struct Reports {
  std::string plain;
  std::string colour;
};

Reports reportsOf(const std::string& log) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", log);
  EXPECT_EQ(runRedirected(board).exitStatus, 0);
  return Reports{board.read("KORVELT.BBS").value_or(""), board.read("KORVELT.SCR").value_or("")};
}

// The test process holds a write lock over part of the log, as a board's program does.
TEST(LiveBoard, ALockOnTheLogHoldsARunOffOnlyOverTheBytesItReads) {
  struct LockCase {
    std::string log;
    off_t start;
    off_t length;
    int exitStatus;
  };
  const auto size = static_cast<off_t>(kLog.size());
  const LockCase cases[] = {
      {kLog, size, 1, 0},  // the append point guarded
      {kLog, 0, 1, 70},
      {"", 0, 1, 0},
  };
  for (const LockCase& row : cases) {
    SCOPED_TRACE(std::to_string(row.log.size()) + " bytes, locked from " +
                 std::to_string(row.start));
    BoardDirectory board;
    board.write("KORVELT.CFG", "Board\r\n");
    board.write("activity.log", row.log);
    const int holder = holdWriteLock(board.pathOf("activity.log"), row.start, row.length);
    ASSERT_GE(holder, 0);
    const RunResult run = runRedirected(board);
    close(holder);
    EXPECT_EQ(run.exitStatus, row.exitStatus) << run.output;
    EXPECT_EQ(board.read("KORVELT.BBS").has_value(), row.exitStatus == 0);
  }
}

TEST(LiveBoard, TheLogAsTheProgramSpellsItWinsOverAStaleCapitalisedCopy) {
  const std::string log = "Time Logged: 45\r\n";
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", log);
  board.write("ACTIVITY.LOG", "Time Logged: 10\r\nTime Logged: 10\r\n");
  const RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(board.read("KORVELT.BBS"), reportsOf(log).plain);
}

// The other user runs a copy of the program in a directory of the test's that it may search:
// the build's own directory need not be open to it.
TEST(LiveBoard, ASearchOnlyBoardWorksWithTheLogInEitherSpelling) {
  const Reports one = reportsOf(kLog);
  for (const char* logName : {"activity.log", "ACTIVITY.LOG"}) {
    SCOPED_TRACE(logName);
    BoardDirectory board;
    board.write("KORVELT.CFG", "Board\r\n");
    board.write(logName, kLog);
    board.write("KORVELT.BBS", "");
    board.write("KORVELT.SCR", "");
    for (const char* name : {"KORVELT.BBS", "KORVELT.SCR"}) {
      ASSERT_EQ(chmod(board.pathOf(name).c_str(), 0666), 0);
    }
    ASSERT_EQ(chmod(board.path().c_str(), 0711), 0);
    const RunResult run = runRedirected(board, {}, RunAs::unprivileged);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(board.read("KORVELT.BBS"), one.plain);
    EXPECT_EQ(board.read("KORVELT.SCR"), one.colour);
  }
}

std::string contentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// As cron starts it: no terminal, standard output thrown away. Standard error holds the line
// that names the file, the failure and the board, and nothing else.
TEST(LiveBoard, ACronRunThatFailsSaysOnStandardErrorWhatAndWhere) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  const std::string errors = board.path() + ".err";
  StartedRun started(board, [&] {
    const int null = open("/dev/null", O_WRONLY);
    const int error = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null < 0 || error < 0 || dup2(null, 1) < 0 || dup2(error, 2) < 0) _exit(125);
  });
  EXPECT_EQ(started.finish().exitStatus, 53);
  EXPECT_EQ(contentsOf(errors), "korvelt: activity.log: File not found (status 53) in " +
                                    std::filesystem::canonical(board.path()).string() + "\n");
  std::filesystem::remove(errors);
}

// Started on a terminal that is not its controlling one, a failing run neither waits for a key
// nor touches the terminal's settings.
TEST(TerminalRun, UnderSetsidAFailingRunEndsAtOnceAndLeavesTheModesAlone) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  TerminalStart start;
  start.wrapper = "setsid -w";
  TerminalSession terminal(board, 80, 25, "xterm", start);
  EXPECT_EQ(terminal.waitForExit(10), 53);
  EXPECT_FALSE(terminal.modesBefore().empty());
  EXPECT_EQ(terminal.modesAfter(), terminal.modesBefore());
}

// A paste at "Hit any key" is the key and what follows it; none of it reaches the shell, not
// even the command at its very end. On the terminal, standard error is the terminal the report
// stands on already: no diagnostic line.
TEST(TerminalRun, APasteAtTheKeyWaitNeverReachesTheShell) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  const std::string pasted = board.pathOf("PASTED");
  const std::string marker = board.pathOf("MARKER");
  TerminalStart start;
  start.launch = Launch::shellJob;
  TerminalSession terminal(board, 80, 25, "xterm", start);
  ASSERT_TRUE(terminal.waitForText("Hit any key to return to system"));
  terminal.paste(std::string(10 * 1024, 'x') + " ; touch " + pasted + "\n");
  // The run has ended once the shell's prompt stands alone on a row.
  const auto promptBy = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool prompt = false;
  while (!prompt && std::chrono::steady_clock::now() < promptBy) {
    for (const std::string& row : terminal.rows()) prompt = prompt || row == "$";
    if (!prompt) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(prompt);
  terminal.paste("touch " + marker + "\n");
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < giveUpAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(std::filesystem::exists(marker));
  EXPECT_FALSE(std::filesystem::exists(pasted));
  for (const std::string& row : terminal.rows()) {
    EXPECT_EQ(row.find("korvelt: "), std::string::npos) << row;
  }
}

// The pid of the child of `parent` (from /proc), or -1.
pid_t childOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                         "/children");
  pid_t child = -1;
  children >> child;
  return child;
}

// The exit status of `pid` once it has become this process's child (an orphan reparented to a
// subreaper) and ended; -1 at the deadline or when a signal ended it.
int statusOnceReparented(pid_t pid) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kChildDeadline;
  while (std::chrono::steady_clock::now() < giveUpAt) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

// The run waits in its log, a named pipe, when the shell that started it is hung up: the shell
// passes the SIGHUP on to its job and exits, and the terminal goes with it. The test, a
// subreaper, takes over the orphaned run and sees how it ends once the log is written.
TEST(TerminalRun, AHangUpDuringTheScanLetsTheRunWriteBothReportsAndEndWithZero) {
  const Reports one = reportsOf(kLog);
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  ASSERT_EQ(mkfifo(board.pathOf("activity.log").c_str(), 0644), 0);
  pid_t run = -1;
  int writer = -1;
  {
    TerminalStart start;
    start.launch = Launch::shellJob;
    TerminalSession terminal(board, 80, 25, "xterm", start);
    writer = pipeWriterOnceRead(board.pathOf("activity.log"));
    ASSERT_GE(writer, 0);
    const pid_t shell = terminal.shellPid();
    ASSERT_GT(shell, 0);
    run = childOf(shell);
    ASSERT_GT(run, 0);
    ASSERT_EQ(kill(shell, SIGHUP), 0);
    const auto giveUpAt = std::chrono::steady_clock::now() + kChildDeadline;
    while (kill(shell, 0) == 0 && std::chrono::steady_clock::now() < giveUpAt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  // A run that the hang-up ended has no reader left on the pipe: a failed write, not a SIGPIPE.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous{};
  sigaction(SIGPIPE, &ignore, &previous);
  EXPECT_EQ(write(writer, kLog.data(), kLog.size()), static_cast<ssize_t>(kLog.size()));
  sigaction(SIGPIPE, &previous, nullptr);
  close(writer);
  EXPECT_EQ(statusOnceReparented(run), 0);
  EXPECT_EQ(board.read("KORVELT.BBS"), one.plain);
  EXPECT_EQ(board.read("KORVELT.SCR"), one.colour);
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace korvelt::e2e
