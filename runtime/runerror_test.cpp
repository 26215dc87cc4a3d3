/*
 * Checks how a run ends: the error stop, the normal end, the refusal of old systems and the
 * diagnostic line. Except in the DiagnosticLine test, a FakeDos is set up first, startUp runs a
 * small program over it, and the exit status is compared along with what the fake recorded.
 * Conditions such as redirection or free bytes must be set before startUp.
 */
#include "runtime/runerror.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/console.h"
#include "runtime/diagnosticline.h"
#include "runtime/runstate.h"
#include "runtime/textfile.h"
#include "testing/fakedos.h"
#include "testing/testsite.h"
#include "testing/trimmed.h"

namespace korvelt {
namespace {

// A program that shows a line, then opens a file that is not there.
void openMissingFile() {
  clearScreen();
  // Column 5 puts four blanks before the text on the screen; redirected output gets the text
  // without them.
  placeCursor(8, 5, kTestSite);
  writeScreenLine("Scanning Activity.log...");
  openChannel("KORVELT.CFG", 1, ChannelMode::input, kTestSite);
}

// A program that leaves a report file open with a line waiting in its buffer, then fails at a
// location of its own.
void failWithReportOpen() {
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  writeLine(1, "waiting line", kTestSite);
  // The offset 0ABC differs from kTestSite's FFF0, so a report shows which operation its address
  // came from.
  openChannel("KORVELT.CFG", 2, ChannelMode::input, CallSite{0x0ABC, "KORVELT.CFG"});
}

void doNothing() {}

// The test's own calls take kTestSite, whose offset is FFF0.
const std::string kReportLine = "File not found in module KORVELT  at address 1F3A:FFF0";

TEST(ErrorStop, OnTheConsoleTheMessageStandsBelowTheOutputPositionAndWaitsForAKey) {
  FakeDos dos;
  dos.keys.push_back('x');
  EXPECT_EQ(startUp(dos, openMissingFile), 53);
  EXPECT_EQ(trimmed(dos.rowText(8)), "    Scanning Activity.log...");
  EXPECT_EQ(trimmed(dos.rowText(9)), "");
  // The text on row 8 leaves the output position on row 9, and the line end that opens the report
  // moves it to row 10.
  EXPECT_EQ(trimmed(dos.rowText(10)), kReportLine);
  EXPECT_EQ(trimmed(dos.rowText(11)), "");
  EXPECT_EQ(trimmed(dos.rowText(12)), "Hit any key to return to system");
  EXPECT_EQ(dos.keyWaits, 1);
  EXPECT_GE(dos.presentationsNow, 1);  // the prompt is shown before the wait
  EXPECT_EQ(dos.screen.cursor(), (CursorPosition{13, 1}));
  EXPECT_FALSE(dos.screen.cursorHidden());
  EXPECT_EQ(dos.endedWith, 53);
  EXPECT_TRUE(dos.standardOutput.empty());
}

TEST(ErrorStop, RedirectedOutputGetsTheScreenLinesAndTheReportWithoutAKeyWait) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  EXPECT_EQ(startUp(dos, openMissingFile), 53);
  const std::string& out = dos.standardOutput;
  // Asserted rather than expected, since the substr below relies on both ends: 24 bytes of text
  // and two line ends make the 28 skipped, and 30 adds the closing line end.
  ASSERT_TRUE(out.starts_with("Scanning Activity.log...\r\n\r\n")) << out;
  ASSERT_TRUE(out.ends_with("\r\n"));
  std::string report = out.substr(28, out.size() - 30);
  EXPECT_EQ(report, kReportLine);
  EXPECT_EQ(dos.keyWaits, 0);
}

TEST(ErrorStop, RedirectedInputShowsTheMessageOnTheScreenWithoutAKeyWait) {
  FakeDos dos;
  // Output still goes to the console here, so the missing prompt and key wait come from the
  // redirected input alone.
  dos.stdinIsConsole = false;
  EXPECT_EQ(startUp(dos, openMissingFile), 53);
  EXPECT_EQ(trimmed(dos.rowText(10)), kReportLine);
  EXPECT_EQ(dos.keyWaits, 0);
  EXPECT_EQ(trimmed(dos.rowText(12)), "");
}

TEST(ErrorStop, ClosesOpenChannelsSoWaitingLinesReachTheirFiles) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  EXPECT_EQ(startUp(dos, failWithReportOpen), 53);
  // The line was still in the channel's buffer when the second open failed, so only the close
  // during the stop can have written it.
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "waiting line\r\n");
  EXPECT_EQ(dos.openHandles(), 0);
}

TEST(ErrorStop, AFailureWhileClosingReportsASecondLineAtTheSameAddressAndExitsWithTheFirst) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  dos.freeBytes = 4;  // the report file can take only part of its waiting line
  EXPECT_EQ(startUp(dos, failWithReportOpen), 53);
  // The full disk raises 61 while the stop closes the report file: the second report keeps the
  // first failure's address 0ABC, and the status stays 53.
  EXPECT_TRUE(
      dos.standardOutput.ends_with("\r\nFile not found in module KORVELT  at address 1F3A:0ABC\r\n"
                                   "\r\nDisk full in module KORVELT  at address 1F3A:0ABC\r\n"))
      << dos.standardOutput;
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "wait");
  EXPECT_EQ(dos.openHandles(), 0);
}

// Standard error gets a line for each report line, each naming its own file (a failure while
// the stop closes the channels is on the channel closed), unless it is the terminal that
// standard output is on. Standard output is the same either way.
TEST(ErrorStop, EachReportLineGetsADiagnosticLineUnlessStandardErrorShowsOutput) {
  std::string outputs[2];
  // The flag also indexes outputs, false as 0 and true as 1, for the comparison after the loop.
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    FakeDos dos;
    dos.stdoutIsConsole = false;
    dos.stderrShowsOutput = shown;
    dos.freeBytes = 4;
    EXPECT_EQ(startUp(dos, failWithReportOpen), 53);
    EXPECT_EQ(dos.standardError,
              shown ? ""
                    : "korvelt: KORVELT.CFG: File not found (status 53) in /srv/bbs/node1\n"
                      "korvelt: KORVELT.BBS: Disk full (status 61) in /srv/bbs/node1\n");
    outputs[shown] = dos.standardOutput;
  }
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(DiagnosticLine, NamesWhatItKnowsAndShowsControlBytesEscaped) {
  struct LineCase {
    ErrorCode code;
    std::string file;
    std::string directory;
    std::string line;
  };
  // An empty file drops the name and its colon, an empty directory the closing "in" part. Control
  // bytes become \x and two hex digits, while the backslash at the end passes unchanged.
  const LineCase cases[] = {
      {ErrorCode::fileNotFound, "activity.log", "/srv/bbs/node1",
       "korvelt: activity.log: File not found (status 53) in /srv/bbs/node1\n"},
      {ErrorCode::outOfMemory, "", "/srv/bbs/node1",
       "korvelt: Out of memory (status 7) in /srv/bbs/node1\n"},
      {ErrorCode::diskFull, "KORVELT.SCR", "", "korvelt: KORVELT.SCR: Disk full (status 61)\n"},
      {ErrorCode::permissionDenied, "activity.log", "/srv/b\x1b[2Jbs\r\n\x7f\\",
       "korvelt: activity.log: Permission denied (status 70) in "
       "/srv/b\\x1b[2Jbs\\x0d\\x0a\\x7f\\\n"},
  };
  for (const LineCase& row : cases) {
    EXPECT_EQ(diagnosticLine(RunError(row.code, 0x0C10, row.file), row.directory), row.line);
  }
}

TEST(StartUp, ANormalRunExitsWithZeroAndGivesBackTheBreakSetting) {
  FakeDos dos;
  dos.breakCheckOn = true;
  EXPECT_EQ(startUp(dos, doNothing), 0);
  EXPECT_TRUE(dos.breakCheckOn);
  EXPECT_EQ(dos.endedWith, 0);
  EXPECT_EQ(dos.keyWaits, 0);
}

TEST(StartUp, TheBreakCheckIsOffWhileTheProgramRuns) {
  // ProgramEntry is a plain function pointer, so the lambda cannot capture and reaches the fake
  // through a static.
  static FakeDos* running = nullptr;
  FakeDos dos;
  running = &dos;
  // Starts as true, so the test also fails if the program never runs.
  static bool seenOn = true;
  startUp(dos, [] { seenOn = running->breakCheckOn; });
  EXPECT_FALSE(seenOn);
}

TEST(StartUp, DosBelowTwoPointTenIsRefusedBetweenTwoLineEnds) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  dos.dosVersion = {2, 0};
  static bool ran = false;
  EXPECT_EQ(startUp(dos, [] { ran = true; }), kStartUpFailureStatus);
  EXPECT_FALSE(ran);
  EXPECT_EQ(dos.standardOutput, "\r\nRequires DOS 2.10 or later\r\n");
  EXPECT_EQ(dos.keyWaits, 0);
}

TEST(StartUp, DosOneEndsAtOnceWithoutAWord) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  // The status is that of 2.0, but not even the line ends are written.
  dos.dosVersion = {1, 25};
  EXPECT_EQ(startUp(dos, doNothing), kStartUpFailureStatus);
  EXPECT_EQ(dos.standardOutput, "");
}

TEST(StartUp, DosTwoPointTenPasses) {
  FakeDos dos;
  dos.dosVersion = {2, 10};
  EXPECT_EQ(startUp(dos, doNothing), 0);
}

TEST(StartUp, TheNo87TextComesBeforeEverythingElse) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  // The text is what follows NO87=, less its leading blanks; PATH stands first, so the search must
  // pass another variable.
  dos.environmentStrings = {"PATH=C:\\", "NO87=  No coprocessor"};
  EXPECT_EQ(startUp(dos, openMissingFile), 53);
  EXPECT_TRUE(dos.standardOutput.starts_with("No coprocessor\r\nScanning Activity.log...\r\n"))
      << dos.standardOutput;
}

}  // namespace
}  // namespace korvelt
