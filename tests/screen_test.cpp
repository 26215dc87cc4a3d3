// What korvelt leaves on a real terminal (tmux) after a normal run: the progress line, the
// rule and the summary where the screen rules put them, and the cursor below the summary;
// and what the terminal shows while the run waits for more of its log.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "tests/board.h"
#include "tests/terminal.h"

namespace korvelt::e2e {
namespace {

const std::string kMark = "\u221e";  // byte 236 of code page 437

std::string marks(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += kMark;
  return text;
}

std::string timedCalls(int count) {
  std::string log;
  for (int i = 0; i < count; ++i) log += "Time Logged: 1\r\n";
  return log;
}

struct ScreenCase {
  int matches;
  int progressRow;      // the row holding the last of the progress line
  std::string summary;  // row 11
};

void PrintTo(const ScreenCase& c, std::ostream* out) { *out << c.matches << " matches"; }

// Runs korvelt under an 80 x 25 terminal on a board with `log`; false when it did not end well.
bool runOnTerminal(const BoardDirectory& board, const std::string& log, TerminalCursor& cursor,
                   std::vector<std::string>& rows) {
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", log);
  TerminalSession terminal(board);
  if (terminal.waitForExit() != 0) return false;
  rows = terminal.rows();
  rows.resize(25);
  cursor = terminal.cursor();
  return true;
}

class ScreenAfterRun : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenAfterRun, ShowsProgressRuleAndSummaryInTheirRows) {
  const ScreenCase& c = GetParam();
  BoardDirectory board;
  TerminalCursor cursor{};
  std::vector<std::string> rows;
  ASSERT_TRUE(
      runOnTerminal(board, "a line without the label\r\n" + timedCalls(c.matches), cursor, rows));
  EXPECT_EQ(rows[4], "    KORVELT - (C) 1991-2026 Quillmar Software and contributors");
  EXPECT_EQ(rows[7], "    Scanning Activity.log...");
  const std::string dashes(80, '-');
  if (c.progressRow == 9) {
    EXPECT_EQ(rows[8], "    " + marks(c.matches));
    EXPECT_EQ(rows[9], dashes);
  } else {
    // Row 9 keeps the 76 marks of the last redraw that fitted there.
    EXPECT_EQ(rows[8], "    " + marks(76));
    EXPECT_EQ(rows[9], marks(c.matches));
    EXPECT_EQ(rows[10].substr(0, 4), "----");
    EXPECT_EQ(rows[10].substr(4 + c.summary.size()), std::string(80 - 4 - c.summary.size(), '-'));
  }
  EXPECT_EQ(rows[10].substr(4, c.summary.size()), c.summary);
  EXPECT_EQ(cursor.row, 12);
  EXPECT_EQ(cursor.column, 1);
  EXPECT_TRUE(cursor.visible);
}

INSTANTIATE_TEST_SUITE_P(
    Matches, ScreenAfterRun,
    ::testing::Values(ScreenCase{3, 9, " 3 Minutes Logged Total  Or,  .05 Hours"},
                      ScreenCase{76, 9, " 76 Minutes Logged Total  Or,  1.266667 Hours"},
                      ScreenCase{77, 10, " 77 Minutes Logged Total  Or,  1.283333 Hours"},
                      ScreenCase{80, 10, " 80 Minutes Logged Total  Or,  1.333333 Hours"}),
    [](const auto& param) { return std::to_string(param.param.matches); });

TEST(ScreenAfterRun, EightyOneMarksPutTheRuleOnRowTwelve) {
  BoardDirectory board;
  TerminalCursor cursor{};
  std::vector<std::string> rows;
  ASSERT_TRUE(runOnTerminal(board, timedCalls(81), cursor, rows));
  EXPECT_EQ(rows[9], marks(80));
  EXPECT_EQ(rows[10], kMark + "    81 Minutes Logged Total  Or,  1.35 Hours");
  EXPECT_EQ(rows[11], std::string(80, '-'));
  EXPECT_EQ(cursor.row, 12);
}

TEST(ScreenAfterRun, ThirteenHundredMarksScrollTheBannerAway) {
  BoardDirectory board;
  TerminalCursor cursor{};
  std::vector<std::string> rows;
  ASSERT_TRUE(runOnTerminal(board, timedCalls(1300), cursor, rows));
  for (const std::string& row : rows) EXPECT_EQ(row.find("KORVELT"), std::string::npos) << row;
  EXPECT_EQ(rows[10],
            marks(4) + " 1300 Minutes Logged Total  Or,  21.66667 Hours" + marks(80 - 4 - 47));
  EXPECT_EQ(rows[21], marks(20));  // the last of the marks
  EXPECT_EQ(rows[22], std::string(80, '-'));
  EXPECT_EQ(rows[23], "");
  EXPECT_EQ(rows[24], "");
  EXPECT_EQ(cursor.row, 12);
  EXPECT_TRUE(cursor.visible);
}

std::string shown(const std::vector<std::string>& rows) {
  std::string text = "the terminal shows:\n";
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// The write end of a named pipe, opened once the program has opened the read end.
class PipeWriter {
 public:
  // False when no reader came within `seconds`.
  bool open(const std::string& path, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd_ >= 0 || errno != ENXIO) return fd_ >= 0;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Far less than a pipe holds, so the write is taken at once.
  bool write(const std::string& bytes) {
    return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  ~PipeWriter() { close(); }

 private:
  int fd_ = -1;
};

// The log comes through a named pipe that the test feeds: while the program waits for the
// rest, the terminal shows the screen head and the marks of the lines it has read.
TEST(ScreenWhileTheLogWaits, ShowsTheHeadAndTheMarksSoFar) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  ASSERT_EQ(mkfifo(board.pathOf("activity.log").c_str(), 0600), 0);
  TerminalSession terminal(board);
  PipeWriter log;
  ASSERT_TRUE(log.open(board.pathOf("activity.log"), 30));
  ASSERT_TRUE(log.write("a line without the label\r\n" + timedCalls(3)));
  ASSERT_TRUE(terminal.waitForText(marks(3))) << shown(terminal.rows());
  std::vector<std::string> rows = terminal.rows();
  rows.resize(25);
  EXPECT_EQ(rows[4], "    KORVELT - (C) 1991-2026 Quillmar Software and contributors");
  EXPECT_EQ(rows[5], "    " + std::string(58, '-'));
  EXPECT_EQ(rows[7], "    Scanning Activity.log...");
  EXPECT_EQ(rows[8], "    " + marks(3));
  EXPECT_EQ(rows[9], "");

  ASSERT_TRUE(log.write(timedCalls(77)));
  log.close();
  ASSERT_EQ(terminal.waitForExit(), 0);
  rows = terminal.rows();
  rows.resize(25);
  EXPECT_EQ(rows[4], "    KORVELT - (C) 1991-2026 Quillmar Software and contributors");
  EXPECT_EQ(rows[8], "    " + marks(76));
  EXPECT_EQ(rows[9], marks(80));
  const std::string summary = " 80 Minutes Logged Total  Or,  1.333333 Hours";
  EXPECT_EQ(rows[10].substr(4, summary.size()), summary);
  const TerminalCursor cursor = terminal.cursor();
  EXPECT_EQ(cursor.row, 12);
  EXPECT_TRUE(cursor.visible);
}

}  // namespace
}  // namespace korvelt::e2e
