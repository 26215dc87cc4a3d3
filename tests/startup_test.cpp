// The built korvelt in a temporary board directory: the screen head, the board title and the
// two ends of a run, with standard output redirected and under a real terminal.

#include <gtest/gtest.h>

#include "tests/board.h"
#include "tests/terminal.h"

namespace korvelt::e2e {
namespace {

const std::string kScreenHead = "KORVELT - (C) 1991-2026 Quillmar Software and contributors\r\n" +
                                std::string(58, '-') + "\r\n" + "Scanning Activity.log...\r\n";

TEST(RedirectedRun, AMissingConfigurationStopsWith53AfterTheScreenHead) {
  BoardDirectory board;
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 53);
  ASSERT_TRUE(run.output.starts_with(kScreenHead)) << run.output;
  const std::string rest = run.output.substr(kScreenHead.size());
  EXPECT_EQ(rest, "\r\nFile not found in module KORVELT  at address 1F3A:0B4B\r\n");
  EXPECT_FALSE(board.read("KORVELT.BBS"));
  EXPECT_FALSE(board.read("KORVELT.SCR"));
}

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
  board.write("korvelt.cfg", "Board\n");
  board.write("Activity.Log", "");
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_TRUE(run.output.starts_with(kScreenHead));
}

TEST(RedirectedRun, No87TextComesFirst) {
  BoardDirectory board;
  RunResult run = runRedirected(board, {"NO87=   Emulating the coprocessor"});
  EXPECT_TRUE(run.output.starts_with("Emulating the coprocessor\r\n" + kScreenHead)) << run.output;
}

TEST(TerminalRun, AMissingConfigurationShowsTheStopBelowTheHeadAndWaitsForAKey) {
  BoardDirectory board;
  TerminalSession terminal(board);
  ASSERT_TRUE(terminal.waitForText("Hit any key to return to system"));
  std::vector<std::string> rows = terminal.rows();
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
  EXPECT_EQ(cursor.row, 13);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
}

TEST(TerminalRun, CtrlCAtTheKeyWaitEndsItAsAKeyPressAndTheStopFinishes) {
  BoardDirectory board;
  TerminalSession terminal(board);
  ASSERT_TRUE(terminal.waitForText("Hit any key to return to system"));
  terminal.pressKey("C-c");
  EXPECT_EQ(terminal.waitForExit(), 53);
  EXPECT_TRUE(terminal.cursor().visible);
}

TEST(TerminalRun, ADumbTerminalGetsTheScreenAsPlainLinesAtTheStop) {
  BoardDirectory board;
  TerminalSession terminal(board, 80, 25, "dumb");
  ASSERT_TRUE(terminal.waitForText("Hit any key to return to system"));
  bool sawHead = false;
  for (const std::string& row : terminal.rows()) {
    sawHead = sawHead || row == "    Scanning Activity.log...";
  }
  EXPECT_TRUE(sawHead);
  terminal.pressKey("q");
  EXPECT_EQ(terminal.waitForExit(), 53);
}

}  // namespace
}  // namespace korvelt::e2e
