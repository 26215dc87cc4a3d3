// The built korvelt in a temporary board directory: the screen head, the board title and the
// two ends of a run, with standard output redirected and under a real terminal.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/board.h"
#include "tests/terminal.h"

namespace korvelt::e2e {
namespace {

// Runs the built korvelt in a fresh board directory per test and checks how a run begins and how
// it stops. The redirected tests compare bytes with kScreenHead, which has no indentation, while
// the terminal tests look at rows that start with four blanks. A stop in the foreground of a
// terminal holds the program at a key prompt, so those tests wait for the prompt, press a key and
// only then wait for the exit status. The background run gets no key and must end by itself.
const std::string kScreenHead = "KORVELT - (C) 1991-2026 Quillmar Software and contributors\r\n" +
                                std::string(58, '-') + "\r\n" + "Scanning Activity.log...\r\n";

TEST(RedirectedRun, AMissingConfigurationStopsWith53AfterTheScreenHead) {
  BoardDirectory board;
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 53);
  ASSERT_TRUE(run.output.starts_with(kScreenHead)) << run.output;
  const std::string rest = run.output.substr(kScreenHead.size());
  // Compares the whole remainder, so a key prompt or any other text after the report line would
  // fail here.
  EXPECT_EQ(rest, "\r\nFile not found in module KORVELT  at address 1F3A:0B4B\r\n");
  EXPECT_FALSE(board.read("KORVELT.BBS"));
  EXPECT_FALSE(board.read("KORVELT.SCR"));
}

// The file is there but holds no line, so the stop comes at a later address (0B56) than the one
// for a missing file (0B4B).
TEST(RedirectedRun, AnEmptyConfigurationStopsWith62) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "");
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 62);
  EXPECT_NE(
      run.output.find("\r\nInput past end of file in module KORVELT  at address 1F3A:0B56\r\n"),
      std::string::npos)
      << run.output;
}

TEST(RedirectedRun, ArgumentsAndLetterCaseOfTheFileNamesChangeNothing) {
  BoardDirectory board;
  // Ends in a bare line feed, which must do as a line end just as CR LF does in the other tests.
  board.write("korvelt.cfg", "Board\n");
  board.write("Activity.Log", "");
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.output.starts_with(kScreenHead));
}

TEST(RedirectedRun, No87TextComesFirst) {
  BoardDirectory board;
  // The blanks after the equals sign are dropped and a line end is added. The board has no
  // configuration, so the run still stops later; only the start of its output matters here.
  RunResult run = runRedirected(board, {"NO87=   Emulating the coprocessor"});
  EXPECT_TRUE(run.output.starts_with("Emulating the coprocessor\r\n" + kScreenHead)) << run.output;
}

// The run waits in the opening of the log (a named pipe) until the test writes it.
TEST(RedirectedRun, TheScreenHeadReachesTheStreamBeforeTheLogIsOpened) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  const std::string log = board.pathOf("activity.log");
  ASSERT_EQ(mkfifo(log.c_str(), 0644), 0);
  StartedRun started(board);
  std::string streamed;
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Waits for equality, not for a prefix: any byte beyond the head keeps the loop going until the
  // 30 seconds are over, and the comparison below then fails. The file is opened anew each time so
  // that it is read from its first byte.
  while (streamed != kScreenHead && std::chrono::steady_clock::now() < giveUpAt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::ifstream in(started.outputPath(), std::ios::binary);
    streamed.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_EQ(streamed, kScreenHead);
  // Must come after the check of the stream: once the pipe has a writer, the run can go on and
  // print more than the head.
  const int writer = pipeWriterOnceRead(log);
  ASSERT_GE(writer, 0);
  const std::string lines = "Time Logged: 30\r\n";
  EXPECT_EQ(write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  // Closing the write end gives the reader its end of file; while it stays open, the run could
  // wait for more lines and finish() with it.
  close(writer);
  RunResult run = started.finish();
  EXPECT_GE(run.exitStatus, 0);
  EXPECT_TRUE(run.output.starts_with(kScreenHead)) << run.output;
}

TEST(TerminalRun, AMissingConfigurationShowsTheStopBelowTheHeadAndWaitsForAKey) {
  BoardDirectory board;
  TerminalSession terminal(board);
  ASSERT_TRUE(terminal.waitForText("Hit any key to return to system"));
  std::vector<std::string> rows = terminal.rows();
  // Guards the indexes up to 11 used below; the list may hold fewer rows than the screen has.
  ASSERT_GE(rows.size(), 12u);
  EXPECT_EQ(rows[4], "    KORVELT - (C) 1991-2026 Quillmar Software and contributors");
  EXPECT_EQ(rows[5], "    " + std::string(58, '-'));
  EXPECT_EQ(rows[7], "    Scanning Activity.log...");
  EXPECT_EQ(rows[8], "");
  EXPECT_EQ(rows[9], "File not found in module KORVELT  at address 1F3A:0B4B");
  EXPECT_EQ(rows[10], "");
  EXPECT_EQ(rows[11], "Hit any key to return to system");
  EXPECT_FALSE(terminal.cursor().visible);
  terminal.pressKey("q");
  EXPECT_EQ(terminal.waitForExit(), 53);
  TerminalCursor cursor = terminal.cursor();
  // The cursor counts from 1 and the rows from 0: the prompt in rows[11] is on screen row 12, so
  // row 13 is the line right below it.
  EXPECT_EQ(cursor.row, 13);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
}

TEST(TerminalRun, CtrlCAtTheKeyWaitEndsItAsAKeyPressAndTheStopFinishes) {
  BoardDirectory board;
  TerminalSession terminal(board);
  ASSERT_TRUE(terminal.waitForText("Hit any key to return to system"));
  terminal.pressKey("C-c");
  // The same status as after any other key: a process ended by the interrupt signal would not give
  // 53.
  EXPECT_EQ(terminal.waitForExit(), 53);
  EXPECT_TRUE(terminal.cursor().visible);
}

TEST(TerminalRun, ADumbTerminalGetsTheScreenAsPlainLinesAtTheStop) {
  BoardDirectory board;
  TerminalSession terminal(board, 80, 25, "dumb");
  ASSERT_TRUE(terminal.waitForText("Hit any key to return to system"));
  // Looks for the line in any row, as the output comes as plain lines and the test fixes no
  // position for it.
  bool sawHead = false;
  for (const std::string& row : terminal.rows()) {
    sawHead = sawHead || row == "    Scanning Activity.log...";
  }
  EXPECT_TRUE(sawHead);
  terminal.pressKey("q");
  EXPECT_EQ(terminal.waitForExit(), 53);
}

TEST(TerminalRun, AFailingBackgroundRunReportsAndEndsWithoutTheKeyWait) {
  BoardDirectory board;
  TerminalStart inTheBackground;
  inTheBackground.launch = Launch::background;
  TerminalSession terminal(board, 80, 25, "xterm", inTheBackground);
  // No key is ever sent, so a run that stopped at the prompt would not end within the wait.
  EXPECT_EQ(terminal.waitForExit(20), 53);
  bool sawReport = false;
  for (const std::string& row : terminal.rows()) {
    EXPECT_EQ(row.find("Hit any key"), std::string::npos) << row;
    sawReport = sawReport || row.starts_with("File not found in module KORVELT  at address ");
  }
  EXPECT_TRUE(sawReport);
}

}  // namespace
}  // namespace korvelt::e2e
