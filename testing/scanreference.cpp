/*
 * Reads the activity log one line at a time, adds up the minutes found after the label, and
 * redraws the progress line after each line read. All results travel in ProgramVariables, which
 * tallyLine changes and drawProgress and the final report read.
 */
#include "testing/scanreference.h"

#include "runtime/console.h"
#include "runtime/numtext.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"
#include "tally/failingoperations.h"
#include "tally/reports.h"
#include "tally/tally.h"

namespace korvelt {

namespace {

constexpr std::string_view kLabel = "Time Logged:";
// Must equal the length of kLabel, since tallyLine adds it to the label's position to find the
// field.
constexpr std::int16_t kLabelLength = 12;
constexpr std::int16_t kFieldWidth = 3;
constexpr std::int16_t kProgressMark = 236;
constexpr Single kMinutesPerHour = 60;

// The progress line stops growing at the longest text a value can hold; the count goes on.
std::int16_t progressMarks(Single matchedLines) {
  // Tested before rounding, so a count too large for a 16-bit integer never reaches
  // roundToInteger.
  if (matchedLines >= static_cast<Single>(kMaxTextLength)) {
    return static_cast<std::int16_t>(kMaxTextLength);
  }
  return roundToInteger(matchedLines, scansites::sizeProgress);
}

void tallyLine(ProgramVariables& run) {
  assign(run.logLine, readLine(1, scansites::readLine), scansites::readLine);
  assign(run.searchedLine, run.logLine, scansites::copyLine);
  assign(run.matchLabel, kLabel, scansites::assignLabel);
  if (findText(run.searchedLine, run.matchLabel) != 0) {
    run.matchedLines = addSingles(run.matchedLines, 1, scansites::countLine);
    // A label found at position 5 gives start 17, the character right after its 12.
    const auto start =
        static_cast<std::int16_t>(findText(run.searchedLine, run.matchLabel) + kLabelLength);
    assign(run.minutesField, substring(run.logLine, start, kFieldWidth, scansites::takeField),
           scansites::takeField);
    run.lineMinutes = storeSingle(textToNumber(run.minutesField, scansites::readMinutes),
                                  scansites::storeMinutes);
    run.totalMinutes = addSingles(run.totalMinutes, run.lineMinutes, scansites::addMinutes);
  }
  // Worked out from the running total on every line, matching or not: 90 minutes give 1.5 hours. A
  // line without the label leaves minutesField and lineMinutes from the last match.
  run.totalHours = divideSingles(run.totalMinutes, kMinutesPerHour, scansites::computeHours);
}

void drawProgress(const ProgramVariables& run) {
  placeCursor(9, 5, scansites::placeProgress);
  const std::int16_t marks = progressMarks(run.matchedLines);
  writeScreenLine(repeatChar(marks, charFromCode(kProgressMark, scansites::markProgress),
                             scansites::buildProgress));
}

}  // namespace

void scanActivityLogLineByLine(ProgramVariables& run) {
  openChannel("activity.log", 1, ChannelMode::input, scansites::openLog);
  while (!atEndOfFile(1, scansites::atEnd)) {
    // Must precede drawProgress, which takes its length from the count updated here.
    tallyLine(run);
    drawProgress(run);
  }
}

void runTallyLineByLine() {
  ProgramVariables run;
  showScreenHead();
  readBoardTitle(run);
  scanActivityLogLineByLine(run);
  reportTotals(run);
}

}  // namespace korvelt
