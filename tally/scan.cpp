#include "tally/scan.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "runtime/console.h"
#include "runtime/fastscan/linescanner.h"
#include "runtime/numtext.h"
#include "runtime/shortnumber.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"
#include "tally/failingoperations.h"
#include "tally/scanpool.h"

// The scan does what reading the log line by line, building every text and redrawing the
// progress line in full after every line would do, to the byte: the same tallies, screen,
// stream and RunErrors at the same sites. Only the cost differs: the log is read in blocks and
// searched with vector compares, the string space is kept by arithmetic, and the progress line
// is redrawn by the rows it changes, only where a redraw changes anything.

namespace korvelt {

namespace {

constexpr std::string_view kLabel = "Time Logged:";
constexpr std::size_t kFieldWidth = ScanPool::kFieldWidth;
constexpr std::uint8_t kProgressMark = 236;  // the infinity sign of code page 437
constexpr ScreenPlace kProgressPlace{9, 5};
constexpr Single kMinutesPerHour = 60;
// The scanner's counts of plain lines stand for as many redraws as can show.
static_assert(kPlainLinesCounted >= RepeatedLine::kRedrawsThatShow);

struct Tallies {
  Single matchedLines = 0;
  Single lineMinutes = 0;
  Single totalMinutes = 0;
  std::size_t marks = 0;  // of the progress line
  bool anyLine = false;
  bool anyMatch = false;
  std::array<std::uint8_t, kFieldWidth> field{};  // the last matching line's minutes field
  std::size_t fieldLength = 0;
};

// Where the minutes field starts: right behind the label's first occurrence (1-based).
std::size_t fieldStartOf(const NotableLine& line) { return line.patternAt + kLabel.size(); }

// The up to three bytes of the field, cut as substring cuts them.
std::span<const std::uint8_t> minutesFieldOf(const NotableLine& line) {
  const std::size_t start = fieldStartOf(line);
  return line.text.subspan(start - 1, substringLength(line.text.size(), start, kFieldWidth));
}

// addSingles, which is called only for a sum that is not finite, to refuse it.
Single sumOf(Single a, Single b, const CallSite& site) {
  const Single sum = a + b;
  return std::isfinite(sum) ? sum : addSingles(a, b, site);
}

// The progress line holds one mark per matching line, up to the longest text; the count is
// a whole number, so rounding it changes nothing.
std::size_t progressMarks(Single matchedLines) {
  if (matchedLines >= static_cast<Single>(kMaxTextLength)) return kMaxTextLength;
  return static_cast<std::size_t>(matchedLines);
}

// Inlined where it is called: on a log where one line in four matches, the call took 6 % of
// the scan.
[[gnu::always_inline]] inline void tallyMatch(const NotableLine& line, bool checked, ScanPool& pool,
                                              Tallies& tallies) {
  tallies.matchedLines = sumOf(tallies.matchedLines, 1, scansites::countLine);
  tallies.marks = progressMarks(tallies.matchedLines);
  const std::span<const std::uint8_t> field = minutesFieldOf(line);
  if (checked) {
    pool.takeField(line.text.size(), fieldStartOf(line));
  } else {
    pool.noteField(field.size());
  }
  tallies.lineMinutes = storedShortNumber(field, scansites::readMinutes, scansites::storeMinutes);
  tallies.totalMinutes = sumOf(tallies.totalMinutes, tallies.lineMinutes, scansites::addMinutes);
}

// A progress text with no room fails after placeCursor: the screen first shows the redraws of
// the lines before, and the output position stands where placeCursor put it.
void checkProgressRoom(const ScanPool& pool, std::size_t marks, RepeatedLine& progress) {
  if (pool.progressFits(marks)) return;
  progress.settle();
  placeCursor(kProgressPlace.row, kProgressPlace.column, scansites::placeProgress);
  pool.refuseProgress(marks);
}

void tallyNotableLine(const NotableLine& line, std::size_t plainBound, ScanPool& pool,
                      Tallies& tallies, RepeatedLine& progress) {
  const bool checked = line.length >= plainBound || line.previousLength >= plainBound;
  if (checked) {
    pool.takeLine(line.length);
  } else {
    pool.noteLine(line.length);
  }
  if (line.patternAt != 0) tallyMatch(line, checked, pool, tallies);
  if (checked) checkProgressRoom(pool, tallies.marks, progress);
  progress.redraw(tallies.marks);
}

void tallyBatch(const LineBatch& batch, std::size_t plainBound, ScanPool& pool, Tallies& tallies,
                RepeatedLine& progress) {
  const NotableLine* lastMatch = nullptr;
  for (const NotableLine& line : batch.notable) {
    // A line given pattern only leaves its length to be noted as a plain line's is: through
    // the line after it. Its redraw shows nothing any more.
    if (line.patternOnly) {
      tallyMatch(line, false, pool, tallies);
      lastMatch = &line;
      continue;
    }
    if (line.plainBefore != 0) {
      pool.noteLine(line.previousLength);
      progress.redraw(tallies.marks, line.plainBefore);
    }
    tallyNotableLine(line, plainBound, pool, tallies, progress);
    if (line.patternAt != 0) lastMatch = &line;
  }
  // The field of the batch's last matching line, kept beyond the batch's bytes.
  if (lastMatch != nullptr) {
    const std::span<const std::uint8_t> field = minutesFieldOf(*lastMatch);
    std::copy(field.begin(), field.end(), tallies.field.begin());
    tallies.fieldLength = field.size();
    tallies.anyMatch = true;
  }
  if (batch.plainAfter != 0) {
    pool.noteLine(batch.lastLength);
    progress.redraw(tallies.marks, batch.plainAfter);
  }
  tallies.anyLine = tallies.anyLine || !batch.notable.empty() || batch.plainAfter != 0;
}

// The variables end as the last line left them: its text in logLine and searchedLine, the
// label, the last field, the totals; the hours are computed once a line has been read.
void finishVariables(ProgramVariables& run, const Tallies& tallies,
                     std::span<const std::uint8_t> lastLine) {
  if (!tallies.anyLine) return;
  run.matchedLines = tallies.matchedLines;
  run.lineMinutes = tallies.lineMinutes;
  run.totalMinutes = tallies.totalMinutes;
  run.totalHours = divideSingles(tallies.totalMinutes, kMinutesPerHour, scansites::computeHours);
  run.logLine.release();
  run.searchedLine.release();
  run.matchLabel.release();
  assign(run.logLine, TextValue::fromBytes(lastLine, scansites::readLine), scansites::readLine);
  assign(run.searchedLine, run.logLine, scansites::copyLine);
  assign(run.matchLabel, kLabel, scansites::assignLabel);
  if (tallies.anyMatch) {
    run.minutesField.release();
    assign(run.minutesField,
           TextValue::fromBytes(std::span(tallies.field.data(), tallies.fieldLength),
                                scansites::takeField),
           scansites::takeField);
  }
}

}  // namespace

void scanActivityLog(ProgramVariables& run) {
  openChannel(kLogFile, 1, ChannelMode::input, scansites::openLog);
  ScanPool pool(run);
  const std::size_t plainBound = pool.plainLineBound();
  LineScanner lines(1, kLabel, plainBound,
                    std::max(run.logLine.length(), run.searchedLine.length()));
  RepeatedLine progress(kProgressPlace, kProgressMark, scansites::placeProgress);
  Tallies tallies;
  tallies.matchedLines = run.matchedLines;
  tallies.lineMinutes = run.lineMinutes;
  tallies.totalMinutes = run.totalMinutes;
  tallies.marks = progressMarks(run.matchedLines);
  // The display is brought up to date after every block, so that it stands as the lines read
  // so far leave it whenever the next read waits (a pipe); the system shows it as its frame
  // clock allows.
  while (lines.nextBatch(scansites::atEnd, scansites::readLine)) {
    tallyBatch(lines.batch(), plainBound, pool, tallies, progress);
    if (lines.lineInProgress()) pool.checkLineInProgress(lines.gatheredLength());
    progress.present();
    // Once the progress line is full and shows no more redraws, only the fields count.
    if (tallies.marks == kMaxTextLength && progress.showsNoMoreOf(tallies.marks)) {
      lines.giveMatchesOnly(kFieldWidth);
    }
  }
  progress.settle();
  finishVariables(run, tallies, lines.lastLine());
}

}  // namespace korvelt
