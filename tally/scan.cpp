#include "tally/scan.h"

#include "runtime/console.h"
#include "runtime/numtext.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"

namespace korvelt {

namespace {

constexpr std::string_view kLabel = "Time Logged:";
constexpr std::int16_t kLabelLength = 12;
constexpr std::int16_t kFieldWidth = 3;
constexpr std::int16_t kProgressMark = 236;  // the infinity sign of code page 437
constexpr Single kMinutesPerHour = 60;

// The progress line stops growing at the longest text a value can hold; the count goes on.
std::int16_t progressMarks(Single matchedLines) {
  if (matchedLines >= static_cast<Single>(kMaxTextLength)) {
    return static_cast<std::int16_t>(kMaxTextLength);
  }
  return roundToInteger(matchedLines);
}

void tallyLine(ProgramVariables& run) {
  assign(run.logLine, readLine(1));
  assign(run.searchedLine, run.logLine);
  assign(run.matchLabel, kLabel);
  if (findText(run.searchedLine, run.matchLabel) != 0) {
    run.matchedLines = addSingles(run.matchedLines, 1);
    const auto start =
        static_cast<std::int16_t>(findText(run.searchedLine, run.matchLabel) + kLabelLength);
    assign(run.minutesField, substring(run.logLine, start, kFieldWidth));
    run.lineMinutes = storeSingle(textToNumber(run.minutesField));
    run.totalMinutes = addSingles(run.totalMinutes, run.lineMinutes);
  }
  run.totalHours = divideSingles(run.totalMinutes, kMinutesPerHour);
}

void drawProgress(const ProgramVariables& run) {
  placeCursor(9, 5);
  const std::int16_t marks = progressMarks(run.matchedLines);
  writeScreenLine(repeatChar(marks, charFromCode(kProgressMark)));
}

}  // namespace

void scanActivityLog(ProgramVariables& run) {
  openChannel("activity.log", 1, ChannelMode::input);
  while (!atEndOfFile(1)) {
    tallyLine(run);
    drawProgress(run);
  }
}

}  // namespace korvelt
