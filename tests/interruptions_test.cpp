// korvelt on a real terminal (tmux) that is taken from it for a while: stopped with Ctrl-Z and
// brought back with `fg`, or resized. Each run waits in the opening of its title, a named pipe,
// until the test writes it, so that the interruption comes at a known place.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/board.h"
#include "tests/terminal.h"

namespace korvelt::e2e {
namespace {

const std::string kTitleRow = "    KORVELT - (C) 1991-2026 Quillmar Software and contributors";
const std::string kScanningRow = "    Scanning Activity.log...";
const std::string kMark = "\u221e";  // byte 236 of code page 437

// The rows of a run that waits for its title: the head and nothing else.
std::vector<std::string> headRows() {
  return {"", "",          "", "", kTitleRow, "    " + std::string(kTitleRow.size() - 4, '-'),
          "", kScanningRow};
}

// What `shown` lacks of `expected`, row by row, with every row past them blank; "" when none.
std::string differences(const std::vector<std::string>& shown,
                        const std::vector<std::string>& expected) {
  std::string found;
  for (std::size_t row = 0; row < std::max(shown.size(), expected.size()); ++row) {
    const std::string want = row < expected.size() ? expected[row] : "";
    const std::string have = row < shown.size() ? shown[row] : "";
    if (have != want) found += "row " + std::to_string(row + 1) + ": \"" + have + "\"\n";
  }
  return found;
}

// Waits until the terminal shows exactly `expected`; gives what it still lacks otherwise.
std::string waitForRows(TerminalSession& terminal, const std::vector<std::string>& expected) {
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string lacking;
  do {
    lacking = differences(terminal.rows(), expected);
    if (lacking.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < giveUpAt);
  return lacking;
}

// A board whose title is a named pipe; gives its path.
std::string boardWaitingForItsTitle(const BoardDirectory& board) {
  board.write("activity.log", "Time Logged: 1\r\nTime Logged: 1\r\nTime Logged: 1\r\n");
  const std::string config = board.pathOf("KORVELT.CFG");
  EXPECT_EQ(mkfifo(config.c_str(), 0644), 0);
  return config;
}

// Once the run has its title open, writes the title and ends it.
bool giveTitle(const std::string& config) {
  const int writer = pipeWriterOnceRead(config);
  if (writer < 0) return false;
  const std::string title = "Board\r\n";
  const bool written =
      write(writer, title.data(), title.size()) == static_cast<ssize_t>(title.size());
  close(writer);
  return written;
}

TEST(Interruptions, AStopGivesTheTerminalBackAndTheContinueDrawsItAgain) {
  BoardDirectory board;
  const std::string config = boardWaitingForItsTitle(board);
  TerminalStart atThePrompt;
  atThePrompt.launch = Launch::shellJob;
  TerminalSession terminal(board, 80, 25, "xterm", atThePrompt);
  ASSERT_EQ(waitForRows(terminal, headRows()), "");
  EXPECT_FALSE(terminal.cursor().visible);
  terminal.pressKey("C-z");
  ASSERT_TRUE(terminal.waitForText("Stopped"));
  EXPECT_TRUE(terminal.cursor().visible);
  terminal.resumeInForeground();
  // The shell's lines are gone, and the run's settings are back, before it has read a byte.
  const int writer = pipeWriterOnceRead(config);
  ASSERT_GE(writer, 0);
  EXPECT_EQ(waitForRows(terminal, headRows()), "");
  EXPECT_FALSE(terminal.cursor().visible);
  EXPECT_FALSE(terminal.echoesKeys());
  const std::string title = "Board\r\n";
  EXPECT_EQ(write(writer, title.data(), title.size()), static_cast<ssize_t>(title.size()));
  close(writer);
  EXPECT_EQ(terminal.waitForExit(), 0);
}

// The screen keeps the 80 x 25 it started with; the smaller terminal shows its top left.
TEST(Interruptions, AResizeDrawsTheScreenAgainClippedToTheNewSize) {
  constexpr int kColumns = 60;
  constexpr int kRows = 20;
  BoardDirectory board;
  const std::string config = boardWaitingForItsTitle(board);
  TerminalSession terminal(board);
  ASSERT_EQ(waitForRows(terminal, headRows()), "");
  terminal.resize(kColumns, kRows);
  ASSERT_TRUE(giveTitle(config));
  ASSERT_EQ(terminal.waitForExit(), 0);
  std::vector<std::string> expected;
  for (const std::string& row : headRows()) expected.push_back(row.substr(0, kColumns));
  expected.push_back("    " + kMark + kMark + kMark);
  expected.push_back(std::string(kColumns, '-'));
  expected.push_back("     3 Minutes Logged Total  Or,  .05 Hours");
  std::vector<std::string> shown = terminal.rows();
  EXPECT_EQ(shown.size(), static_cast<std::size_t>(kRows));
  EXPECT_EQ(differences(shown, expected), "");
  const TerminalCursor cursor = terminal.cursor();
  EXPECT_EQ(cursor.row, 12);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
}

}  // namespace
}  // namespace korvelt::e2e
