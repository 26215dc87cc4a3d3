/*
 * Puts the scan's totals on the screen and then into the two report files. The steps have a fixed
 * order: close the log, show the summary, build the colour texts in the run's variables, open both
 * files for append, write the reports, close them. Each report line is built and written under one
 * call site, so a failure names the line it came from. Written bytes wait in a buffer, so a full
 * disk may show only at a later line or at the close.
 */
#include "tally/reports.h"

#include "runtime/console.h"
#include "runtime/numtext.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"
#include "tally/failingoperations.h"

namespace korvelt {

namespace {

// The log was on channel 1 too, so it must be closed before KORVELT.BBS can open there.
constexpr int kPlain = 1;   // KORVELT.BBS
constexpr int kColour = 2;  // KORVELT.SCR
constexpr std::int16_t kEscape = 27;
constexpr std::int16_t kColourRule = 196;  // the horizontal line of code page 437
constexpr std::string_view kSentenceStart = "Our Callers have used ";
constexpr std::string_view kSentenceEnd = " Total Hours of BBS Time So Far.";
constexpr std::string_view kFooter = "[ From Quillmar! ]";

void showSummary(const ProgramVariables& run) {
  writeScreenLine(repeatChar(80, "-", reportsites::summaryRule));
  placeCursor(11, 5, reportsites::placeSummary);
  // One site for all the pieces: whichever of them fails, the report names the summary.
  const CallSite& site = reportsites::summary;
  writeScreenLine(concat(
      concat(concat(concat(numberToText(run.totalMinutes, site), " Minutes Logged Total", site),
                    "  Or, ", site),
             numberToText(run.totalHours, site), site),
      " Hours", site));
}

// ESC and the 12 characters behind it make one ANSI colour sequence of 13 bytes.
void setColour(TextValue& colour, std::string_view sequence, const CallSite& site) {
  assign(colour, concat(charFromCode(kEscape, site), sequence, site), site);
}

// In each sequence 31 to 37 picks the text colour and 40 the black background. The texts stay in
// the run's variables, so they hold string space from here on, before the report files ask for
// their channel records.
void setColours(ProgramVariables& run) {
  setColour(run.colourWhite, "[00;37;40;1m", reportsites::colourWhite);
  setColour(run.colourYellow, "[00;33;40;1m", reportsites::colourYellow);
  setColour(run.colourRed, "[00;31;40;1m", reportsites::colourRed);
  setColour(run.colourBlue, "[00;34;40;1m", reportsites::colourBlue);
  setColour(run.colourMagenta, "[00;35;40;1m", reportsites::colourMagenta);
}

TextValue plainSentence(const ProgramVariables& run, const CallSite& site) {
  return concat(concat(concat(concat(kSentenceStart, numberToText(run.totalMinutes, site), site),
                              " Minutes OR ", site),
                       numberToText(run.totalHours, site), site),
                kSentenceEnd, site);
}

// Yellow words and red numbers take five sequences, so the line is 65 bytes longer than the plain
// one. Its wording is kept separately from plainSentence: a change to one does not reach the
// other.
TextValue colourSentence(const ProgramVariables& run, const CallSite& site) {
  TextValue line = concat(run.colourYellow, kSentenceStart, site);
  line = concat(std::move(line), run.colourRed, site);
  line = concat(std::move(line), numberToText(run.totalMinutes, site), site);
  line = concat(std::move(line), run.colourYellow, site);
  line = concat(std::move(line), " Minutes or ", site);
  line = concat(std::move(line), run.colourRed, site);
  line = concat(std::move(line), numberToText(run.totalHours, site), site);
  line = concat(std::move(line), run.colourYellow, site);
  return concat(std::move(line), kSentenceEnd, site);
}

// 31 + 18 + 31 characters fill the 80 columns exactly; a footer text of another length needs other
// dash counts.
TextValue plainFooter(const CallSite& site) {
  return concat(concat(repeatChar(31, "-", site), kFooter, site), repeatChar(31, "-", site), site);
}

// Also 80 columns on the screen, but 119 bytes in the file, as blue, magenta and blue again add 3
// times 13.
TextValue colourFooter(const ProgramVariables& run, const CallSite& site) {
  TextValue line = concat(run.colourBlue, repeatChar(31, kColourRule, site), site);
  line = concat(std::move(line), run.colourMagenta, site);
  line = concat(std::move(line), kFooter, site);
  line = concat(std::move(line), run.colourBlue, site);
  return concat(std::move(line), repeatChar(31, kColourRule, site), site);
}

// The two reports, line by line and interleaved, as the board has always had them.
void writeReports(const ProgramVariables& run) {
  namespace at = reportsites;
  // The line that fills a buffer is the one that reports a full disk, so moving a line or changing
  // its length can change the address reported.
  writeLine(kPlain, "", at::plainOpening);
  writeLine(kColour, "", at::colourOpening);
  writeLine(kPlain, concat(run.boardTitle, "...", at::plainTitle), at::plainTitle);
  writeLine(
      kColour,
      concat(concat(run.colourWhite, run.boardTitle, at::colourTitle), "...", at::colourTitle),
      at::colourTitle);
  writeLine(kPlain, repeatChar(80, "-", at::plainRule), at::plainRule);
  writeLine(kColour,
            concat(run.colourBlue, repeatChar(80, kColourRule, at::colourRule), at::colourRule),
            at::colourRule);
  writeLine(kPlain, "", at::plainGap);
  writeLine(kPlain, plainSentence(run, at::plainSentence), at::plainSentence);
  writeLine(kColour, colourSentence(run, at::colourSentence), at::colourSentence);
  writeLine(kPlain, "", at::plainClosing);
  writeLine(kColour, "", at::colourClosing);
  writeLine(kPlain, plainFooter(at::plainFooter), at::plainFooter);
  writeLine(kColour, colourFooter(run, at::colourFooter), at::colourFooter);
}

}  // namespace

void reportTotals(ProgramVariables& run) {
  closeChannel(1, reportsites::closeLog);
  showSummary(run);
  setColours(run);
  openChannel(kPlainReportFile, kPlain, ChannelMode::append, reportsites::openPlain);
  openChannel(kColourReportFile, kColour, ChannelMode::append, reportsites::openColour);
  writeReports(run);
  // A short report is still in its buffer here, so this close is where its bytes first reach the
  // disk. If it fails, the line below is not reached and the coloured report is closed on the way
  // out.
  closeChannel(kPlain, reportsites::closePlain);
  closeChannel(kColour, reportsites::closeColour);
}

}  // namespace korvelt
