/*
 * Checks the table of failing operations and the report lines that come from it. Two tests go
 * through the table itself: offsets must be unique, and name, file and printed address must match
 * kPinned row by row. The third runs startUp over a fresh FakeDos per case, with files, free space
 * or refusals set so that one chosen operation fails, and compares the report lines found in
 * standard output. The string space cases size the title so that the pool runs out at one exact
 * text.
 */
#include "tally/failingoperations.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "runtime/textfile.h"
#include "runtime/textvalue.h"
#include "tally/tally.h"
#include "testing/fakedos.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

// Each row's address, written out: a location must stay put from one build to the next. And
// the file its operation is on, which the diagnostic line names; "" where none is.
struct PinnedAddress {
  std::string_view name;
  std::string_view address;
  std::string_view file;
};
// Rows stand in the order of failingOperations(), since they are paired by index; a row added,
// removed or moved there needs the same change here.
constexpr PinnedAddress kPinned[] = {
    {"headsites::placeBanner", "1F3A:0B10", ""},
    {"headsites::placeTopRule", "1F3A:0B1B", ""},
    {"headsites::placeScanning", "1F3A:0B26", ""},
    {"titlesites::openConfig", "1F3A:0B4B", "KORVELT.CFG"},
    {"titlesites::readTitle", "1F3A:0B56", "KORVELT.CFG"},
    {"titlesites::closeConfig", "1F3A:0B61", "KORVELT.CFG"},
    {"scansites::openLog", "1F3A:0C10", "activity.log"},
    {"scansites::atEnd", "1F3A:0C1B", "activity.log"},
    {"scansites::readLine", "1F3A:0C26", "activity.log"},
    {"scansites::copyLine", "1F3A:0C31", ""},
    {"scansites::assignLabel", "1F3A:0C3C", ""},
    {"scansites::countLine", "1F3A:0C47", ""},
    {"scansites::takeField", "1F3A:0C52", ""},
    {"scansites::readMinutes", "1F3A:0C5D", ""},
    {"scansites::storeMinutes", "1F3A:0C68", ""},
    {"scansites::addMinutes", "1F3A:0C73", ""},
    {"scansites::computeHours", "1F3A:0C7E", ""},
    {"scansites::placeProgress", "1F3A:0C89", ""},
    {"scansites::sizeProgress", "1F3A:0C94", ""},
    {"scansites::markProgress", "1F3A:0C9F", ""},
    {"scansites::buildProgress", "1F3A:0CAA", ""},
    {"reportsites::closeLog", "1F3A:0D10", "activity.log"},
    {"reportsites::summaryRule", "1F3A:0D1B", ""},
    {"reportsites::placeSummary", "1F3A:0D26", ""},
    {"reportsites::summary", "1F3A:0D31", ""},
    {"reportsites::colourWhite", "1F3A:0D3C", ""},
    {"reportsites::colourYellow", "1F3A:0D47", ""},
    {"reportsites::colourRed", "1F3A:0D52", ""},
    {"reportsites::colourBlue", "1F3A:0D5D", ""},
    {"reportsites::colourMagenta", "1F3A:0D68", ""},
    {"reportsites::openPlain", "1F3A:0D73", "KORVELT.BBS"},
    {"reportsites::openColour", "1F3A:0D7E", "KORVELT.SCR"},
    {"reportsites::plainOpening", "1F3A:0E10", "KORVELT.BBS"},
    {"reportsites::colourOpening", "1F3A:0E1B", "KORVELT.SCR"},
    {"reportsites::plainTitle", "1F3A:0E26", "KORVELT.BBS"},
    {"reportsites::colourTitle", "1F3A:0E31", "KORVELT.SCR"},
    {"reportsites::plainRule", "1F3A:0E3C", "KORVELT.BBS"},
    {"reportsites::colourRule", "1F3A:0E47", "KORVELT.SCR"},
    {"reportsites::plainGap", "1F3A:0E52", "KORVELT.BBS"},
    {"reportsites::plainSentence", "1F3A:0E5D", "KORVELT.BBS"},
    {"reportsites::colourSentence", "1F3A:0E68", "KORVELT.SCR"},
    {"reportsites::plainClosing", "1F3A:0E73", "KORVELT.BBS"},
    {"reportsites::colourClosing", "1F3A:0E7E", "KORVELT.SCR"},
    {"reportsites::plainFooter", "1F3A:0E89", "KORVELT.BBS"},
    {"reportsites::colourFooter", "1F3A:0E94", "KORVELT.SCR"},
    {"reportsites::closePlain", "1F3A:0E9F", "KORVELT.BBS"},
    {"reportsites::closeColour", "1F3A:0EAA", "KORVELT.SCR"},
    {"endsites::normalEndClose", "1F3A:0F10", ""},
    {"endsites::startUpFailureClose", "1F3A:0F20", ""},
    {"endsites::systemMemory", "1F3A:0F30", ""},
};

TEST(FailingOperations, EveryRowHasAnOffsetOfItsOwn) {
  // Starting with the tests' own site means that no row may share its offset either.
  std::set<std::uint16_t> offsets{kTestSite.offset};
  for (const FailingOperation& row : failingOperations()) {
    // For an offset already in the set, second is false, and the name printed is that of the later
    // row.
    EXPECT_TRUE(offsets.insert(row.site.offset).second) << row.name;
  }
}

TEST(FailingOperations, EveryRowReportsItsPinnedAddress) {
  const std::span<const FailingOperation> rows = failingOperations();
  // An ASSERT, because the loop indexes kPinned with the table's positions and would run past its
  // end if the table were longer.
  ASSERT_EQ(rows.size(), std::size(kPinned));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, kPinned[i].name);
    EXPECT_EQ(rows[i].site.file, kPinned[i].file) << rows[i].name;
    // One error code serves for all rows, as only the address differs between them; the message
    // and both line ends are compared too, which holds the whole layout fixed.
    EXPECT_EQ(
        reportLine(RunError(ErrorCode::diskFull, rows[i].site.offset)),
        "\r\nDisk full in module KORVELT  at address " + std::string(kPinned[i].address) + "\r\n")
        << rows[i].name;
  }
}

// The report lines a run writes, in order, without their line ends.
std::vector<std::string> reportLines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each round cuts one line at its \r\n and goes on 2 bytes behind it. Text after the last \r\n
  // is dropped, so a report line counts only when its line end was written too.
  for (std::size_t end; (end = output.find("\r\n", start)) != std::string::npos; start = end + 2) {
    const std::string line = output.substr(start, end - start);
    // The two spaces before "at" belong to the message; with one, nothing would match and the list
    // would stay empty.
    if (line.find(" in module KORVELT  at address ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

// A title that leaves `room` bytes of the pool once the log's channel is open.
std::string titleLeaving(std::size_t room) {
  // The title is charged titleCharge bytes, so the pool less the channel record less the title
  // comes to room. The room must keep titleCharge even, or the charge is no longer length + 2, and
  // it must be small enough that the unsigned subtractions do not wrap.
  const std::size_t titleCharge = kStringSpaceBytes - kChannelRecordBytes - room;
  return std::string(titleCharge - 2, 'T') + "\r\n";  // an even length takes its length + 2
}

// An even length, so one copy is charged 15102 bytes. The scan holds a line twice, as read and as
// the copy it searches, which makes 30204 for both.
constexpr std::size_t kLongLine = 15100;
const std::size_t kBothCopies = 2 * StringSpace::chargeFor(kLongLine);

// Ends with channel 1 open and 9 bytes still in its buffer, so the full disk is met only by the
// close at the program's normal end, 0F10.
void openAndLeaveALineWaiting() {
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  writeLine(1, "waiting", kTestSite);
}

// Throws the library's exception, not a RunError, so no call site comes with it; the report must
// then name the fixed systemMemory address, 0F30.
void runOutOfSystemMemory() { throw std::bad_alloc(); }

// One run: its name for the failure output, the change made to the default files, and the report
// lines expected. The defaults of the last two fields let a row stop after those lines.
struct Case {
  const char* fixture;
  std::function<void(FakeDos&)> prepare;
  // In the order written; there are two where the close made on the way out fails as well.
  std::vector<std::string> expected;
  ProgramEntry program = runTally;
  DisplayMode display{80, 25, true, false};
};

// Takes the offset digits alone, as every pinned address has the segment 1F3A.
std::string line(std::string_view message, std::string_view address) {
  return std::string(message) + " in module KORVELT  at address 1F3A:" + std::string(address);
}

const std::string kLongTitle = std::string(600, 'T') + "\r\n";

TEST(FailingOperations, EachReachableFailureReportsItsLine) {
  const std::vector<Case> cases = {
      {"no KORVELT.CFG",
       [](FakeDos& dos) { dos.files.erase("KORVELT.CFG"); },
       {line("File not found", "0B4B")}},
      {"an empty KORVELT.CFG",
       [](FakeDos& dos) { dos.putFile("KORVELT.CFG", ""); },
       {line("Input past end of file", "0B56")}},
      {"no activity.log",
       [](FakeDos& dos) { dos.files.erase("ACTIVITY.LOG"); },
       {line("File not found", "0C10")}},
      {"the log's first read refused",
       [](FakeDos& dos) { dos.refuse(FileCall::read, DosReason::deviceFailure, "ACTIVITY.LOG"); },
       {line("Device I/O error", "0C1B")}},
      {"a line too long to gather",
       [](FakeDos& dos) { dos.putFile("ACTIVITY.LOG", std::string(40000, 'x') + "\r\n"); },
       {line("Out of string space", "0C26")}},
      {"no room to copy the line",
       [](FakeDos& dos) {
         // The first copy takes 15102 of the 30202 bytes and leaves 15100, 2 too few for the
         // second. Charges are even, so 2 is the smallest shortfall, and the operations before the
         // failing one still succeed.
         dos.putFile("KORVELT.CFG", titleLeaving(kBothCopies - 2));
         dos.putFile("ACTIVITY.LOG", std::string(kLongLine, 'x') + "\r\n");
       },
       {line("Out of string space", "0C31")}},
      {"no room for the label",
       [](FakeDos& dos) {
         // The label's 12 characters are charged 14; both copies fit and 12 bytes are left for it.
         dos.putFile("KORVELT.CFG", titleLeaving(kBothCopies + 14 - 2));
         dos.putFile("ACTIVITY.LOG", std::string(kLongLine, 'x') + "\r\n");
       },
       {line("Out of string space", "0C3C")}},
      {"no room for the field",
       [](FakeDos& dos) {
         // The field is the 3 bytes behind the label, " 30", charged 6; only 4 are left once the
         // label is stored.
         dos.putFile("KORVELT.CFG", titleLeaving(kBothCopies + 14 + 6 - 2));
         // Label, blank and digits are 15 characters, so the line is still kLongLine long and the
         // charge for its copies holds.
         dos.putFile("ACTIVITY.LOG", std::string(kLongLine - 15, 'y') + "Time Logged: 30\r\n");
       },
       {line("Out of string space", "0C52")}},
      {"a field that is no number",
       [](FakeDos& dos) { dos.putFile("ACTIVITY.LOG", "Time Logged: %5\r\n"); },
       {line("Type mismatch", "0C5D")}},
      {"no room for the progress mark",
       [](FakeDos& dos) {
         // This line has no label, so no field is charged and the 4 is for the progress mark, a
         // single character. The mark is built even though no line has matched, and finds 2 bytes
         // left.
         dos.putFile("KORVELT.CFG", titleLeaving(kBothCopies + 14 + 4 - 2));
         dos.putFile("ACTIVITY.LOG", std::string(kLongLine, 'x') + "\r\n");
       },
       {line("Out of string space", "0C9F")}},
      {"KORVELT.CFG refuses to close",
       [](FakeDos& dos) { dos.refuse(FileCall::close, DosReason::deviceFailure, "KORVELT.CFG"); },
       {line("Device I/O error", "0B61")}},
      {"activity.log refuses to close",
       [](FakeDos& dos) { dos.refuse(FileCall::close, DosReason::deviceFailure, "ACTIVITY.LOG"); },
       {line("Device I/O error", "0D10")}},
      {"no room for the progress text",
       [](FakeDos& dos) {
         dos.putFile("KORVELT.CFG",
                     titleLeaving(kBothCopies + 14 + 4 + StringSpace::chargeFor(100) - 2));
         // The hundred short lines pass first, each adding a mark, while no long line takes up the
         // pool. The last line adds none, but the 100 marks are built again for it, charged 102,
         // and beside its two copies they no longer fit.
         std::string log;
         for (int i = 0; i < 100; ++i) log += "Time Logged: 1\r\n";
         dos.putFile("ACTIVITY.LOG", log + std::string(kLongLine, 'x') + "\r\n");
       },
       {line("Out of string space", "0CAA")}},
      {"no room for the working copy of the field",
       [](FakeDos& dos) {
         // One 6 is for the stored field, the other for the copy that is turned into a number,
         // which finds 4 bytes left. The failure thus moves on from takeField, 0C52, to
         // readMinutes, 0C5D.
         dos.putFile("KORVELT.CFG", titleLeaving(kBothCopies + 14 + 6 + 6 - 2));
         dos.putFile("ACTIVITY.LOG", std::string(kLongLine - 15, 'y') + "Time Logged: 30\r\n");
       },
       {line("Out of string space", "0C5D")}},
      {"no room for a report's channel once the colours are set",
       [](FakeDos& dos) {
         // Without the - 2 the whole scan passes. Closing the log gives its channel record back,
         // but the five colour texts of 13 bytes each need more than the 4 bytes to spare, so what
         // remains is less than the record KORVELT.BBS needs.
         dos.putFile("KORVELT.CFG", titleLeaving(kBothCopies + 14 + 4));
         dos.putFile("ACTIVITY.LOG", std::string(kLongLine, 'x') + "\r\n");
       },
       {line("Out of memory", "0D73")}},
      {"a read-only KORVELT.BBS",
       [](FakeDos& dos) { dos.files["KORVELT.BBS"].readOnly = true; },
       {line("Path/File access error", "0D73")}},
      {"a read-only KORVELT.SCR",
       [](FakeDos& dos) { dos.files["KORVELT.SCR"].readOnly = true; },
       {line("Path/File access error", "0D7E")}},
      {"a full disk and a long title: the title line fills the buffer, the other report's "
       "closing fails again",
       [](FakeDos& dos) {
         dos.putFile("KORVELT.CFG", kLongTitle);
         dos.freeBytes = 0;
       },
       {line("Disk full", "0E26"), line("Disk full", "0E26")}},
      {"a full disk and a title that puts the first full buffer in the rule line",
       [](FakeDos& dos) {
         // The plain report has 2 + 455 bytes after its title line and the coloured one 2 + 468,
         // which their buffers still hold; the 82 bytes of the plain rule line make 539 and do not
         // fit.
         dos.putFile("KORVELT.CFG", std::string(450, 'T') + "\r\n");
         dos.freeBytes = 0;
       },
       {line("Disk full", "0E3C"), line("Disk full", "0E3C")}},
      {"a full disk and a title that puts it in the coloured rule line",
       [](FakeDos& dos) {
         // Now the plain report reaches only 2 + 405 + 82 = 489 bytes with its rule line, while
         // the coloured one, with two colour sequences, reaches 2 + 418 + 95 = 515 and is the
         // first to be written.
         dos.putFile("KORVELT.CFG", std::string(400, 'T') + "\r\n");
         dos.freeBytes = 0;
       },
       {line("Disk full", "0E47"), line("Disk full", "0E47")}},
      {"writing KORVELT.SCR refused, a long title",
       [](FakeDos& dos) {
         // The plain title line fills its buffer as well, but KORVELT.BBS takes the write; the
         // failure comes with the coloured title line right after it, and closing the plain report
         // adds no second line.
         dos.putFile("KORVELT.CFG", kLongTitle);
         dos.refuse(FileCall::write, DosReason::accessDenied, "KORVELT.SCR");
       },
       {line("Path/File access error", "0E31")}},
      {"a full disk: the closing of KORVELT.BBS fails, then the other's",
       [](FakeDos& dos) { dos.freeBytes = 0; },
       {line("Disk full", "0E9F"), line("Disk full", "0E9F")}},
      {"room for KORVELT.BBS only",
       [](FakeDos& dos) { dos.freeBytes = 5 + 250; },
       {line("Disk full", "0EAA")}},
      {"a program that leaves a line waiting on a full disk",
       [](FakeDos& dos) { dos.freeBytes = 0; },
       {line("Disk full", "0F10")},
       openAndLeaveALineWaiting},
      {"the system's memory runs out",
       [](FakeDos&) {},
       {line("Out of memory", "0F30")},
       runOutOfSystemMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    // A new fake for each case, so that no file, refusal or output carries over.
    FakeDos dos(c.display);
    // With these two files a run ends without a failure, so what a case changes is the only cause
    // of its report lines.
    dos.putFile("KORVELT.CFG", "Nexus\r\n");
    dos.putFile("ACTIVITY.LOG", "Time Logged: 30\r\n");
    dos.stdoutIsConsole = false;
    // Runs after the default files are in place, so that a case can erase or replace them.
    c.prepare(dos);
    startUp(dos, c.program);
    // The lists are compared whole: a missing, extra or misplaced report line fails the case.
    EXPECT_EQ(reportLines(dos.standardOutput), c.expected);
  }
}

}  // namespace
}  // namespace korvelt
