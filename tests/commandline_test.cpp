// The four arguments the built korvelt answers (--help, -h, /? and --version, first only)
// without touching the screen, the terminal modes or any file; a first argument that begins
// with "--" and is none of them (nor "--" alone) is refused; every other one is ignored.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/board.h"
#include "tests/terminal.h"

namespace korvelt::e2e {
namespace {

// Compared byte for byte with what the program prints, spacing included, so a change to the help
// text has to be made here as well.
const std::string kUsage =
    "Usage: korvelt [--help | -h | /? | --version]\n"
    "\n"
    "Run in a bulletin board's directory, korvelt counts the lines of activity.log\n"
    "that hold \"Time Logged:\", adds up the minutes behind that label, shows the\n"
    "totals on an 80 x 25 text screen and appends one report to each of the display\n"
    "files KORVELT.BBS and KORVELT.SCR, headed by the first line of KORVELT.CFG.\n"
    "\n"
    "  --help, -h, /?  show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Any other first argument that begins with \"--\" (but \"--\" alone) is refused\n"
    "with exit status 2; every other argument is ignored. The exit status is 0 after\n"
    "a normal run and the error code after a failure; korvelt(1) lists them.\n";
const std::string kVersion = std::string("korvelt ") + KORVELT_VERSION + "\n" + KORVELT_COPYRIGHT +
                             "\n" +
                             "License MIT: the MIT License <https://opensource.org/license/mit>\n";

// Points at the shared texts above, so the three spellings of help are held to one and the same
// string.
struct Answer {
  const char* argument;
  const std::string* text;
};

// Both tests of the answers loop over this table, so a new row is checked redirected and on a
// terminal alike.
const Answer kAnswers[] = {
    {"--help", &kUsage}, {"-h", &kUsage}, {"/?", &kUsage}, {"--version", &kVersion}};

// A board whose every file a run would read or append to.
void fillBoard(const BoardDirectory& board) {
  board.write("KORVELT.CFG", "Nexus\r\n");
  // Two lines, so that the total proves adding: 30 + 15 = 45 minutes, which is 45 / 60 = .75 hours
  // in the report checked below.
  board.write("activity.log", "Time Logged: 30\r\nTime Logged: 15\r\n");
  // Both reports start with text in them, so a run that truncates one shows up as well as a run
  // that appends.
  board.write("KORVELT.BBS", "an earlier report\r\n");
  board.write("KORVELT.SCR", "an earlier colour report\r\n");
}

// Every file of the directory by name, with its bytes.
std::map<std::string, std::string> filesOf(const BoardDirectory& board) {
  // The map sorts by name, so two listings compare equal whatever order the directory gives its
  // entries in.
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(board.path())) {
    const std::string name = entry.path().filename().string();
    // A file that can't be read gets a marker instead of an access to an empty optional.
    files[name] = board.read(name).value_or("(unreadable)");
  }
  return files;
}

// The lines of `text`, as a terminal shows them.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each newline closes a line: "a\n\nb\n" gives "a", "" and "b". Text after the last newline
  // would be dropped, so callers pass text that ends in one.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

TEST(Arguments, TheFourAnswersPrintTheirTextAndTouchNoFile) {
  for (const Answer& answer : kAnswers) {
    SCOPED_TRACE(answer.argument);
    BoardDirectory board;
    fillBoard(board);
    const std::map<std::string, std::string> before = filesOf(board);
    // The second argument shows that extra words after an answered one change nothing.
    RunResult run = runRedirected(board, {}, RunAs::testUser, {answer.argument, "ignored"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.output, *answer.text);
    EXPECT_EQ(filesOf(board), before);
  }
}

TEST(Arguments, AnswersLeaveTheTerminalAsItWas) {
  const std::vector<std::string> shown = {"$ ls", "activity.log  KORVELT.CFG"};
  for (const Answer& answer : kAnswers) {
    SCOPED_TRACE(answer.argument);
    BoardDirectory board;
    fillBoard(board);
    const std::map<std::string, std::string> before = filesOf(board);
    TerminalSession terminal(board, 80, 25, "xterm", {shown, {answer.argument}});
    ASSERT_EQ(terminal.waitForExit(), 0);
    // What the window showed stays; the text follows it, and nothing waits for a key.
    std::vector<std::string> expected = shown;
    for (const std::string& line : linesOf(*answer.text)) expected.push_back(line);
    // Blank rows are cut from the end only, so the empty lines inside the help text still have to
    // match.
    std::vector<std::string> rows = terminal.rows();
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    EXPECT_EQ(rows, expected);
    // Rows count from 1 and the text ends in a newline, so the cursor belongs on the row below it:
    // 2 rows shown before plus 13 of help put it on row 16.
    EXPECT_EQ(terminal.cursor().row, static_cast<int>(expected.size()) + 1);
    EXPECT_TRUE(terminal.cursor().visible);
    // Without this, two empty readings of the modes would pass the comparison that follows.
    EXPECT_FALSE(terminal.modesBefore().empty());
    EXPECT_EQ(terminal.modesAfter(), terminal.modesBefore());
    EXPECT_EQ(filesOf(board), before);
  }
}

TEST(Arguments, AnyOtherArgumentsRunTheTally) {
  // The misspelt "--verison" is refused as a first argument but passes here in second place, even
  // after "--". An empty argument and one with a single dash count as ordinary words.
  const std::vector<std::vector<std::string>> ignored = {
      {"anything-else"}, {"anything", "--help"},   {"-help"}, {""}, {"--"}, {"--", "--verison"},
      {"/N1"},           {"anything", "--verison"}};
  for (const std::vector<std::string>& arguments : ignored) {
    SCOPED_TRACE(arguments.front());
    BoardDirectory board;
    fillBoard(board);
    RunResult run = runRedirected(board, {}, RunAs::testUser, arguments);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(run.output.starts_with("KORVELT - (C) 1991-2026")) << run.output;
    EXPECT_NE(run.output, kUsage);
    const std::string report = board.read("KORVELT.BBS").value_or("");
    // The old text must still come first, then a blank line and the title from KORVELT.CFG with
    // three dots added.
    EXPECT_TRUE(report.starts_with("an earlier report\r\n\r\nNexus...\r\n")) << report;
    EXPECT_NE(report.find("Our Callers have used  45 Minutes OR  .75 Total Hours"),
              std::string::npos)
        << report;
  }
}

// The bytes of `path`, removed after reading.
std::string takeFile(const std::string& path) {
  // A missing file reads as "" and its removal does not throw, so the caller's comparison fails
  // with a readable difference.
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  std::filesystem::remove(path);
  return bytes.str();
}

TEST(Arguments, AnUnknownOptionIsRefusedAndTouchesNoFile) {
  // Near misses: wrong case, a value tacked on, a third dash. None may be taken for the option it
  // resembles.
  const std::vector<std::vector<std::string>> refused = {
      {"--verison"}, {"--HELP"}, {"--version=1"}, {"---"}, {"--verison", "1"}};
  for (const std::vector<std::string>& arguments : refused) {
    SCOPED_TRACE(arguments.front());
    BoardDirectory board;
    fillBoard(board);
    const std::map<std::string, std::string> before = filesOf(board);
    // Beside the board's directory, not in it, or the file would appear in the second listing and
    // break the comparison.
    const std::string errorPath = board.path() + ".err";
    StartedRun started(
        board,
        [&errorPath] {
          // Descriptor 2 gets its own file, so the message can be checked apart from the run's
          // output, which must stay empty. A failed setup ends with 126, which can't be mistaken
          // for the expected 2.
          const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
          if (error < 0 || dup2(error, 2) < 0) _exit(126);
        },
        {}, RunAs::testUser, arguments);
    RunResult run = started.finish();
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.output, "");
    // Only the first argument is quoted in the message, also where a second one follows it.
    EXPECT_EQ(takeFile(errorPath),
              "korvelt: unrecognised option '" + arguments.front() + "'\nTry 'korvelt --help'.\n");
    EXPECT_EQ(filesOf(board), before);
  }
}

}  // namespace
}  // namespace korvelt::e2e
