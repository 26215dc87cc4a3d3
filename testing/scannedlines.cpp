/*
 * Reads one log in two ways, line by line with readLine and in blocks with LineScanner, and brings
 * both to the same form so that they can be compared. The line-by-line reading is the reference:
 * linesOfReadLine strips from it what the scanner does not report about plain lines. matchesOnlyOf
 * and scanMatchesOnly do the same for the mode in which the scanner gives only the matches.
 * MappingLikeDos serves file views that have readable bytes after their end.
 */
#include "testing/scannedlines.h"

#include <algorithm>
#include <sstream>

#include "runtime/runstate.h"
#include "runtime/textfile.h"
#include "testing/testsite.h"

namespace korvelt {

namespace {

// Counts from 1 so that 0 can mean no match: a pattern at index 4 gives 5.
std::size_t patternAt(const std::string& line) {
  const std::size_t at = line.find(kScannedPattern);
  return at == std::string::npos ? 0 : at + 1;
}

// Plain lines in a row beyond those the scanner counts stand for no more than those.
void capPlainRuns(Seen& seen) {
  std::vector<SeenLine> capped;
  std::size_t plainInRow = 0;
  for (const SeenLine& line : seen.lines) {
    // A notable line starts the count afresh. If the limit were 2, five plain lines in a row would
    // leave two, and so would three, which makes the two runs compare equal.
    plainInRow = line.notable ? 0 : plainInRow + 1;
    if (plainInRow <= kPlainLinesCounted) capped.push_back(line);
  }
  seen.lines = std::move(capped);
}

// The plain lines of the line-by-line reading keep only their length where the scanner keeps
// nothing; the lengths are checked through the notable line after them.
void forgetPlainLengths(Seen& seen) {
  for (SeenLine& line : seen.lines) {
    // The text, previous length and pattern position of a plain line are already blank, so
    // clearing the length makes it equal to the entries addPlain writes in scanInBlocks.
    if (!line.notable) line.length = 0;
  }
  capPlainRuns(seen);
}

std::string describe(const SeenLine& line) {
  std::ostringstream text;
  text << (line.notable ? "notable \"" + line.text + "\"" : "plain") << ", length " << line.length
       << ", after " << line.previousLength << ", pattern at " << line.patternAt;
  return text.str();
}

// Shortens a line that is notable for its pattern alone. One without the pattern, one that reaches
// the bound, or one after such a line is returned whole.
SeenLine cutToPattern(const SeenLine& line, std::size_t plainBound) {
  if (line.patternAt == 0 || line.length >= plainBound || line.previousLength >= plainBound) {
    return line;
  }
  // The 3 bytes kept after the pattern match the 3 given to giveMatchesOnly. Fewer are kept when
  // the line ends sooner, and the pattern now stands at position 1.
  return {true, line.text.substr(line.patternAt - 1, kScannedPattern.size() + 3), 0, 0, 1};
}

}  // namespace

// `refusedRead` is the number of reads that still succeed: 0 refuses the first read, 2 the third.
// The empty name makes the refusal count reads of any file.
void putLog(FakeDos& dos, std::string_view log, std::optional<int> refusedRead) {
  dos.putFile("ACTIVITY.LOG", std::string(log));
  if (refusedRead) dos.refuse(FileCall::read, DosReason::deviceFailure, "", *refusedRead);
}

Seen readLineByLine(FakeDos& dos, std::size_t plainBound) {
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  Seen seen;
  std::size_t previous = 0;
  try {
    // scanInBlocks passes these same two sites, so the offsets of errors from the two readings can
    // be compared.
    while (!atEndOfFile(1, kBetweenLines)) {
      const std::string line(readLine(1, kWithinLine).view());
      const std::size_t at = patternAt(line);
      // With a bound of 100, lines of 20, 120, 30 and 30 bytes without the pattern are plain,
      // notable, notable and plain: the third counts because of the line before it.
      const bool notable = at != 0 || line.size() >= plainBound || previous >= plainBound;
      seen.lines.push_back({notable, notable ? line : "", line.size(), notable ? previous : 0, at});
      previous = line.size();
      seen.lastLine = line;
    }
    seen.endOfFileAfter = true;
  } catch (const RunError& error) {
    seen.code = error.code();
    seen.offset = error.offset();
    // scanInBlocks sets its last line only after its loop has finished, so a reading stopped by an
    // error must leave it empty here as well. The lines read before the error are kept.
    seen.lastLine.clear();
  }
  return seen;
}

// The reference reading gets a fake of its own, so it uses up no refusal and moves no file
// position in the one being scanned.
Seen linesOfReadLine(std::string_view log, std::size_t plainBound, std::optional<int> refusedRead) {
  FakeDos reference;
  putLog(reference, log, refusedRead);
  Seen expected = readLineByLine(reference, plainBound);
  forgetPlainLengths(expected);
  return expected;
}

Seen scanInBlocks(FakeDos& dos, std::size_t plainBound, std::size_t blockBytes,
                  const ByteFinder& finder) {
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  Seen seen;
  LineScanner scanner(1, kScannedPattern, plainBound, 0, blockBytes, finder);
  // The scanner only counts plain lines, so each one counted becomes a blank entry.
  auto addPlain = [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) seen.lines.push_back({false, "", 0, 0, 0});
  };
  try {
    while (scanner.nextBatch(kBetweenLines, kWithinLine)) {
      for (const NotableLine& line : scanner.batch().notable) {
        // The plain lines came before this notable one in the file, so they must be added first to
        // keep the order.
        addPlain(line.plainBefore);
        seen.lines.push_back({true, std::string(line.text.begin(), line.text.end()), line.length,
                              line.previousLength, line.patternAt});
      }
      addPlain(scanner.batch().plainAfter);
    }
    seen.lastLine.assign(scanner.lastLine().begin(), scanner.lastLine().end());
    // Asks the channel, not the scanner, which shows whether the scan left the channel at the end
    // of the file.
    seen.endOfFileAfter = atEndOfFile(1, kTestSite);
  } catch (const RunError& error) {
    seen.code = error.code();
    seen.offset = error.offset();
  }
  // A count of plain lines that reached the bound goes on into the next batch: together the
  // batches may give more.
  capPlainRuns(seen);
  return seen;
}

// For two readings already found unequal. Whatever no earlier test explains is put down to the
// last line, so equal readings would also get a text.
std::string firstDifference(const Seen& actual, const Seen& expected) {
  std::ostringstream text;
  for (std::size_t at = 0; at < std::min(actual.lines.size(), expected.lines.size()); ++at) {
    if (actual.lines[at] == expected.lines[at]) continue;
    text << "line " << at << ": " << describe(actual.lines[at])
         << "; readLine: " << describe(expected.lines[at]);
    return text.str();
  }
  if (actual.lines.size() != expected.lines.size()) {
    text << actual.lines.size() << " lines; readLine: " << expected.lines.size();
  } else if (actual.code != expected.code || actual.offset != expected.offset) {
    text << "stopped at " << actual.offset << "; readLine at " << expected.offset;
  } else if (actual.endOfFileAfter != expected.endOfFileAfter) {
    text << "at the end of the file: " << actual.endOfFileAfter;
  } else {
    text << "last line \"" << actual.lastLine << "\"; readLine: \"" << expected.lastLine << "\"";
  }
  return text.str();
}

SeenMatchesOnly matchesOnlyOf(const Seen& lineByLine, std::size_t plainBound) {
  SeenMatchesOnly seen;
  for (const SeenLine& line : lineByLine.lines) {
    if (line.notable) seen.lines.push_back(cutToPattern(line, plainBound));
  }
  seen.lastLine = lineByLine.lastLine;
  return seen;
}

// Switches to matches only before batch number `batchesBefore`, counted from 0; a scan that ends
// sooner never switches. `patternOnly` is added to, not reset, and a RunError goes through to the
// caller.
SeenMatchesOnly scanMatchesOnly(FakeDos& dos, std::size_t plainBound, std::size_t blockBytes,
                                const ByteFinder& finder, int batchesBefore, int& patternOnly) {
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  SeenMatchesOnly seen;
  LineScanner scanner(1, kScannedPattern, plainBound, 0, blockBytes, finder);
  std::optional<std::size_t> noted = 0;  // the length taken for the line before
  for (int batches = 0;; ++batches) {
    if (batches == batchesBefore) scanner.giveMatchesOnly(3);
    if (!scanner.nextBatch(kBetweenLines, kWithinLine)) break;
    for (const NotableLine& line : scanner.batch().notable) {
      if (line.patternOnly) {
        seen.lines.push_back({true, std::string(line.text.begin(), line.text.end()), 0, 0, 1});
        ++patternOnly;
        // No length came with this line. An empty value equals no length, so a full line directly
        // after it counts as wrongly noted.
        noted.reset();
        continue;
      }
      // The lengths of skipped plain lines are not given, so there is nothing to check against and
      // the line's own figure is taken.
      if (line.plainBefore != 0) noted = line.previousLength;
      if (noted != line.previousLength) ++seen.wronglyNoted;
      noted = line.length;
      // Full lines are cut as well, so a match looks the same whether it came before or after the
      // switch.
      seen.lines.push_back(cutToPattern({true, std::string(line.text.begin(), line.text.end()),
                                         line.length, line.previousLength, line.patternAt},
                                        plainBound));
    }
    // Carries the length of the last plain line over, so that a notable line opening the next
    // batch can be checked against it.
    if (scanner.batch().plainAfter != 0) noted = scanner.batch().lastLength;
  }
  seen.lastLine.assign(scanner.lastLine().begin(), scanner.lastLine().end());
  return seen;
}

// Copies the view and puts the file's next kViewSlack bytes behind it, or zeros past the end of
// the file. The returned span leaves them out.
DosResult<std::span<const std::uint8_t>> MappingLikeDos::viewFile(FileHandle handle,
                                                                  std::size_t count) {
  DosResult<std::span<const std::uint8_t>> view = FakeDos::viewFile(handle, count);
  if (!view.ok()) return view;
  const std::string& file = files["ACTIVITY.LOG"].bytes;
  bytes_.assign(view.value().begin(), view.value().end());
  // Now the position just past this view, where the slack begins. It is a running sum, which holds
  // only while the log is viewed in order from its start.
  offset_ += bytes_.size();
  for (std::size_t at = offset_; at < offset_ + kViewSlack; ++at) {
    bytes_.push_back(at < file.size() ? static_cast<std::uint8_t>(file[at]) : 0);
  }
  // Made after the last push_back, since growth may move the buffer. The next successful call
  // overwrites these bytes.
  return std::span<const std::uint8_t>(bytes_.data(), view.value().size());
}

}  // namespace korvelt
