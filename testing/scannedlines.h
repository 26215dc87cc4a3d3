#pragma once
// For tests: what the caller of a LineScanner sees of a log on a fake system, line by line,
// and the same lines as readLine gives them, in one form, so that the two can be compared:
// in full, or as a caller that gives matches only from some batch on sees them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fastscan/linescanner.h"
#include "runtime/runerror.h"
#include "testing/fakedos.h"

namespace korvelt {

inline constexpr std::string_view kScannedPattern = "Time Logged:";
// The locations the scanner is handed: two of the tests' own, so that a failure shows which
// of the two it came from.
inline constexpr CallSite kBetweenLines{0xFFF1};
inline constexpr CallSite kWithinLine{0xFFF2};

// A line: the text and pattern of a notable line, or only that a line was plain.
struct SeenLine {
  bool notable;
  std::string text;  // notable lines only
  std::size_t length;
  std::size_t previousLength;
  std::size_t patternAt;
  bool operator==(const SeenLine&) const = default;
};

struct Seen {
  std::vector<SeenLine> lines;
  std::string lastLine;
  std::optional<ErrorCode> code;
  std::uint16_t offset = 0;
  bool endOfFileAfter = false;  // atEndOfFile says so once the lines are read
  bool operator==(const Seen&) const = default;
};

// The log on a fake system, with its `refusedRead`th read refused when that is given.
void putLog(FakeDos& dos, std::string_view log, std::optional<int> refusedRead = std::nullopt);

// The lines of ACTIVITY.LOG as readLine gives them, sorted as the scanner sorts them.
Seen readLineByLine(FakeDos& dos, std::size_t plainBound);
// The same on a fresh system holding `log`, in the form the scanner gives them: the plain lines
// without their lengths, and no more of them in a row than the scanner counts.
Seen linesOfReadLine(std::string_view log, std::size_t plainBound,
                     std::optional<int> refusedRead = std::nullopt);
// The lines of ACTIVITY.LOG as a LineScanner gives them, in blocks of `blockBytes`.
Seen scanInBlocks(FakeDos& dos, std::size_t plainBound, std::size_t blockBytes,
                  const ByteFinder& finder = bestByteFinder());

// Where two readings part: the first line that differs, or what follows the lines.
std::string firstDifference(const Seen& actual, const Seen& expected);

// What a caller that gives matches only sees of the lines: the notable ones, with each match
// that is plain but for its pattern cut to the pattern and the three bytes behind it.
struct SeenMatchesOnly {
  std::vector<SeenLine> lines;
  std::string lastLine;
  // Lines given in full for which a caller that takes the length of each line given in full,
  // and the previous length wherever plain lines are counted before a line, would not know
  // the length of the line before: one given pattern only stands there uncounted.
  std::size_t wronglyNoted = 0;
  bool operator==(const SeenMatchesOnly&) const = default;
};

// What such a caller would see of the lines that readLine gives.
SeenMatchesOnly matchesOnlyOf(const Seen& lineByLine, std::size_t plainBound);
// Scans in blocks, giving matches only from the batch after `batchesBefore` batches on; adds
// the lines given pattern only to `patternOnly`.
SeenMatchesOnly scanMatchesOnly(FakeDos& dos, std::size_t plainBound, std::size_t blockBytes,
                                const ByteFinder& finder, int batchesBefore, int& patternOnly);

// A system whose views have the file's next bytes behind them, as a mapping's have, so that a
// pattern can be seen to reach past the end of a block.
class MappingLikeDos : public FakeDos {
 public:
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override;

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

}  // namespace korvelt
