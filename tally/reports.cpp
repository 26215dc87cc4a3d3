#include "tally/reports.h"

#include "runtime/console.h"
#include "runtime/numtext.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"

namespace korvelt {

namespace {

constexpr int kPlain = 1;   // KORVELT.BBS
constexpr int kColour = 2;  // KORVELT.SCR
constexpr std::int16_t kEscape = 27;
constexpr std::int16_t kColourRule = 196;  // the horizontal line of code page 437
constexpr std::string_view kSentenceStart = "Our Callers have used ";
constexpr std::string_view kSentenceEnd = " Total Hours of BBS Time So Far.";
constexpr std::string_view kFooter = "[ From Quillmar! ]";

void showSummary(const ProgramVariables& run) {
  writeScreenLine(repeatChar(80, "-"));
  placeCursor(11, 5);
  writeScreenLine(concat(
      concat(concat(concat(numberToText(run.totalMinutes), " Minutes Logged Total"), "  Or, "),
             numberToText(run.totalHours)),
      " Hours"));
}

void setColours(ProgramVariables& run) {
  assign(run.colourWhite, concat(charFromCode(kEscape), "[00;37;40;1m"));
  assign(run.colourYellow, concat(charFromCode(kEscape), "[00;33;40;1m"));
  assign(run.colourRed, concat(charFromCode(kEscape), "[00;31;40;1m"));
  assign(run.colourBlue, concat(charFromCode(kEscape), "[00;34;40;1m"));
  assign(run.colourMagenta, concat(charFromCode(kEscape), "[00;35;40;1m"));
}

TextValue plainSentence(const ProgramVariables& run) {
  return concat(
      concat(concat(concat(kSentenceStart, numberToText(run.totalMinutes)), " Minutes OR "),
             numberToText(run.totalHours)),
      kSentenceEnd);
}

TextValue colourSentence(const ProgramVariables& run) {
  TextValue line = concat(run.colourYellow, kSentenceStart);
  line = concat(std::move(line), run.colourRed);
  line = concat(std::move(line), numberToText(run.totalMinutes));
  line = concat(std::move(line), run.colourYellow);
  line = concat(std::move(line), " Minutes or ");
  line = concat(std::move(line), run.colourRed);
  line = concat(std::move(line), numberToText(run.totalHours));
  line = concat(std::move(line), run.colourYellow);
  return concat(std::move(line), kSentenceEnd);
}

TextValue plainFooter() {
  return concat(concat(repeatChar(31, "-"), kFooter), repeatChar(31, "-"));
}

TextValue colourFooter(const ProgramVariables& run) {
  TextValue line = concat(run.colourBlue, repeatChar(31, kColourRule));
  line = concat(std::move(line), run.colourMagenta);
  line = concat(std::move(line), kFooter);
  line = concat(std::move(line), run.colourBlue);
  return concat(std::move(line), repeatChar(31, kColourRule));
}

// The two reports, line by line and interleaved, as the board has always had them.
void writeReports(const ProgramVariables& run) {
  writeLine(kPlain, "");
  writeLine(kColour, "");
  writeLine(kPlain, concat(run.boardTitle, "..."));
  writeLine(kColour, concat(concat(run.colourWhite, run.boardTitle), "..."));
  writeLine(kPlain, repeatChar(80, "-"));
  writeLine(kColour, concat(run.colourBlue, repeatChar(80, kColourRule)));
  writeLine(kPlain, "");
  writeLine(kPlain, plainSentence(run));
  writeLine(kColour, colourSentence(run));
  writeLine(kPlain, "");
  writeLine(kColour, "");
  writeLine(kPlain, plainFooter());
  writeLine(kColour, colourFooter(run));
}

}  // namespace

void reportTotals(ProgramVariables& run) {
  closeChannel(1);
  showSummary(run);
  setColours(run);
  openChannel("KORVELT.BBS", kPlain, ChannelMode::append);
  openChannel("KORVELT.SCR", kColour, ChannelMode::append);
  writeReports(run);
  closeChannel(kPlain);
  closeChannel(kColour);
}

}  // namespace korvelt
