// The whole job of the built korvelt: the scan of activity.log, the summary and the two
// reports appended byte for byte, with standard output redirected.

#include <gtest/gtest.h>

#include <string>

#include "tests/board.h"

namespace korvelt::e2e {
namespace {

// Builds the expected screen output and both reports as complete strings and compares them with
// what the built korvelt writes for a given log. The three builders take the totals as ready text,
// so number formatting is checked to the last digit and never recomputed here. A table of small
// logs covers how lines and fields are read; separate tests cover stops, long logs and appending
// to reports that already exist. Each test has its own board directory, so reports add up only
// where a test runs korvelt twice or writes an older report first.
const std::string kCrLf = "\r\n";
const std::string kScreenHead = "KORVELT - (C) 1991-2026 Quillmar Software and contributors\r\n" +
                                std::string(58, '-') + kCrLf + "Scanning Activity.log...\r\n";
const std::string kEscape = "\x1b";
// Each sequence starts with 00, which resets all attributes, and then sets foreground, black
// background and bold. A colour therefore never depends on the one before it, and no closing
// sequence is needed.
const std::string kWhite = kEscape + "[00;37;40;1m";
const std::string kYellow = kEscape + "[00;33;40;1m";
const std::string kRed = kEscape + "[00;31;40;1m";
const std::string kBlue = kEscape + "[00;34;40;1m";
const std::string kMagenta = kEscape + "[00;35;40;1m";
const std::string kColourLine = "\xc4";

std::string repeated(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

// One report of KORVELT.BBS for a title and the texts of the two totals.
std::string plainReport(const std::string& title, const std::string& minutes,
                        const std::string& hours) {
  // The totals bring their own leading blank, or a minus sign in its place, so a positive number
  // has two blanks before it. The last line is 80 wide like the rule: 31 + 18 + 31.
  return kCrLf + title + "..." + kCrLf + std::string(80, '-') + kCrLf + kCrLf +
         "Our Callers have used " + minutes + " Minutes OR " + hours +
         " Total Hours of BBS Time So Far." + kCrLf + kCrLf + std::string(31, '-') +
         "[ From Quillmar! ]" + std::string(31, '-') + kCrLf;
}

// Differs from the plain report in more than colour: no blank line follows the rule, which makes
// six lines instead of seven, and the sentence has "or" in small letters.
std::string colourReport(const std::string& title, const std::string& minutes,
                         const std::string& hours) {
  return kCrLf + kWhite + title + "..." + kCrLf + kBlue + repeated(kColourLine, 80) + kCrLf +
         kYellow + "Our Callers have used " + kRed + minutes + kYellow + " Minutes or " + kRed +
         hours + kYellow + " Total Hours of BBS Time So Far." + kCrLf + kCrLf + kBlue +
         repeated(kColourLine, 31) + kMagenta + "[ From Quillmar! ]" + kBlue +
         repeated(kColourLine, 31) + kCrLf;
}

// What the redirected output holds after a normal run: the progress line once (none for a
// log without a line), the rule and the summary.
std::string screenOutput(int marks, const std::string& minutes, const std::string& hours) {
  std::string out = kScreenHead;
  // Zero and -1 differ: a log with lines but no match still gives an empty progress line, while a
  // log without a line gives none.
  if (marks >= 0) out += std::string(static_cast<std::size_t>(marks), '\xec') + kCrLf;
  return out + std::string(80, '-') + kCrLf + minutes + " Minutes Logged Total  Or, " + hours +
         " Hours" + kCrLf;
}

TEST(Tally, TheWorkedExampleAppendsSevenAndSixLinesAndASecondRunAppendsThemAgain) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Nexus\r\nsecond line is never read\r\n");
  board.write("activity.log",
              "Caller one Time Logged: 30\r\nnothing here\r\nTime Logged: 45 min\r\n"
              "x Time Logged: 15\r\n");
  RunResult first = runRedirected(board);
  EXPECT_EQ(first.exitStatus, 0);
  EXPECT_EQ(first.output, screenOutput(3, " 90", " 1.5"));
  const std::string plain = plainReport("Nexus", " 90", " 1.5");
  const std::string colour = colourReport("Nexus", " 90", " 1.5");
  EXPECT_EQ(board.read("KORVELT.BBS"), plain);
  EXPECT_EQ(board.read("KORVELT.SCR"), colour);
  // The sizes of the worked example in doc/design.md, for a title of five characters.
  EXPECT_EQ(board.read("KORVELT.BBS").value_or("").size(), 5u + 250u);
  // One CR LF fewer than the plain report and ten colour sequences of 13 bytes each: 250 - 2 + 130
  // = 378.
  EXPECT_EQ(board.read("KORVELT.SCR").value_or("").size(), 5u + 378u);

  // The log is unchanged, so the second run counts the same totals afresh and adds an identical
  // report behind the first.
  RunResult second = runRedirected(board);
  EXPECT_EQ(second.exitStatus, 0);
  EXPECT_EQ(board.read("KORVELT.BBS"), plain + plain);
  EXPECT_EQ(board.read("KORVELT.SCR"), colour + colour);
}

struct LogCase {
  const char* name;
  std::string log;
  int marks;  // -1: no progress line at all
  // Exact printed text, including the blank that stands where a negative number has its sign.
  const char* minutes;
  const char* hours;
};

// GoogleTest finds this by argument lookup and shows the name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const LogCase& c, std::ostream* out) { *out << c.name; }

class TallyOfLog : public ::testing::TestWithParam<LogCase> {};

TEST_P(TallyOfLog, GivesItsTotalsOnTheScreenAndInBothReports) {
  const LogCase& c = GetParam();
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", c.log);
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 0) << run.output;
  EXPECT_EQ(run.output, screenOutput(c.marks, c.minutes, c.hours));
  EXPECT_EQ(board.read("KORVELT.BBS"), plainReport("Board", c.minutes, c.hours));
  EXPECT_EQ(board.read("KORVELT.SCR"), colourReport("Board", c.minutes, c.hours));
}

// Totals are sums over the matching lines: in NegativeField 10 - 5 = 5 minutes, and 5 / 60 prints
// as 8.333334E-02. LabelTwice counts one line and only its first number. ByteZeroIsDropped passes
// the length 18 because a string built from the bare literal would end at the zero byte. The names
// become part of the test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Logs, TallyOfLog,
    ::testing::Values(
        LogCase{"EmptyLog", "", -1, " 0", " 0"},
        LogCase{"NoMatch", "hello\r\nworld\r\n", 0, " 0", " 0"},
        LogCase{"LabelEndsTheLine", "x Time Logged:\r\n", 1, " 0", " 0"},
        LogCase{"BlankAndOneDigit", "Time Logged: 5\r\n", 1, " 5", " 8.333334E-02"},
        LogCase{"BlankAndTwoDigits", "Time Logged: 12 min\r\n", 1, " 12", " .2"},
        LogCase{"ColonStopsTheNumber", "Time Logged:1:3\r\n", 1, " 1", " 1.666667E-02"},
        LogCase{"LettersCountTheLineButAddNothing", "Time Logged:abc\r\n", 1, " 0", " 0"},
        LogCase{"NegativeField", "Time Logged: 10\r\nTime Logged:-5\r\n", 2, " 5", " 8.333334E-02"},
        LogCase{"OnlyNegative", "Time Logged:-5\r\n", 1, "-5", "-8.333334E-02"},
        LogCase{"ExponentField", "Time Logged:9E9\r\n", 1, " 8.999999E+09", " 1.5E+08"},
        LogCase{"LabelTwice", "Time Logged: 10 Time Logged: 20\r\n", 1, " 10", " .1666667"},
        LogCase{"OtherLetterCase", "time logged: 10\r\nTime Logged : 10\r\n", 0, " 0", " 0"},
        LogCase{"LabelSplitOverTwoLines", "Time Log\r\nged: 10\r\n", 0, " 0", " 0"},
        LogCase{"CarriageReturnsOnly", "Time Logged: 10\rTime Logged: 20\r", 2, " 30", " .5"},
        LogCase{"LineFeedsOnly", "Time Logged: 10\nTime Logged: 20\n", 2, " 30", " .5"},
        LogCase{"CrLf", "Time Logged: 10\r\nTime Logged: 20\r\n", 2, " 30", " .5"},
        LogCase{"EndMarkerEndsTheLog", "Time Logged: 10\r\n\x1aTime Logged: 20\r\n", 1, " 10",
                " .1666667"},
        LogCase{"ByteZeroIsDropped", std::string("Time\0 Logged: 10\r\n", 18), 1, " 10",
                " .1666667"},
        LogCase{"HundredMinutes", "Time Logged: 99\r\nTime Logged:  1\r\n", 2, " 100",
                " 1.666667"}),
    [](const auto& param) { return std::string(param.param.name); });

// The first line is valid and already counted when the second one stops the run, yet neither
// report file may exist afterwards.
TEST(Tally, AFieldBeginningWithPercentStopsWithTypeMismatchAndLeavesNoReport) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", "Time Logged: 10\r\nTime Logged: %5\r\n");
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 13);
  EXPECT_NE(run.output.find("\r\nType mismatch in module KORVELT  at address "), std::string::npos);
  EXPECT_FALSE(board.read("KORVELT.BBS"));
  EXPECT_FALSE(board.read("KORVELT.SCR"));
}

TEST(Tally, ALineTooLongToGatherStopsWithOutOfStringSpace) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  // The long line has no label, so it stops the run by its length alone. The matching line before
  // it leaves exactly one mark to look for in the output.
  board.write("activity.log", "Time Logged: 10\r\n" + std::string(40000, 'x') + "\r\n");
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 14);
  EXPECT_NE(run.output.find("\r\nOut of string space in module KORVELT  at address "),
            std::string::npos);
  // The progress line as it stood when the scan stopped reaches the stream before the report.
  EXPECT_NE(run.output.find(kScreenHead + "\xec\r\n\r\nOut of string space"), std::string::npos);
  EXPECT_FALSE(board.read("KORVELT.BBS"));
}

TEST(Tally, MoreThan32767MatchingLinesStillGiveTheSummaryAndTheReports) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", repeated("Time Logged: 1\r\n", 32768));
  RunResult run = runRedirected(board);
  EXPECT_EQ(run.exitStatus, 0);
  // The marks end at 32767, the largest signed 16-bit number, while the minutes go on to 32768.
  // The hours are compared as printed, 546.1334, although 32768 / 60 is 546.1333 when rounded to
  // four places.
  EXPECT_EQ(run.output, screenOutput(32767, " 32768", " 546.1334"));
  EXPECT_EQ(board.read("KORVELT.BBS"), plainReport("Board", " 32768", " 546.1334"));
}

TEST(Tally, ReportFilesKeepEveryByteBeforeTheWritePosition) {
  BoardDirectory board;
  // A first line that is empty is a valid title and gives a report headed by "..." alone; a
  // configuration of no bytes stops the run with 62 instead.
  board.write("KORVELT.CFG", "\r\n");
  board.write("activity.log", "Time Logged: 30\r\n");
  const std::string older(300, 'o');
  board.write("KORVELT.BBS", older);                    // no end marker: appended behind
  board.write("KORVELT.SCR", older + "\x1a" + "tail");  // marker in the last 128 bytes
  EXPECT_EQ(runRedirected(board).exitStatus, 0);
  EXPECT_EQ(board.read("KORVELT.BBS"), older + plainReport("", " 30", " .5"));
  // The new report starts where the end marker stood, at offset 300, so the marker and the "tail"
  // behind it are gone.
  EXPECT_EQ(board.read("KORVELT.SCR"), older + colourReport("", " 30", " .5"));
}

TEST(Tally, AnEndMarkerFurtherBackThan128BytesIsKept) {
  BoardDirectory board;
  board.write("KORVELT.CFG", "Board\r\n");
  board.write("activity.log", "");
  // The marker is at offset 4 of 205 bytes, and the last 128 bytes begin at offset 77. It is
  // therefore kept as ordinary data and the report goes behind the last byte.
  const std::string older = "head\x1a" + std::string(200, 'z');
  board.write("KORVELT.BBS", older);
  EXPECT_EQ(runRedirected(board).exitStatus, 0);
  EXPECT_EQ(board.read("KORVELT.BBS"), older + plainReport("Board", " 0", " 0"));
}

}  // namespace
}  // namespace korvelt::e2e
