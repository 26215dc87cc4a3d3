#pragma once
// The lines of one block as a line scanner gives them (LineBatch), the rule that tells a
// plain line from a notable one, and LineRecorder, which writes each line that ends into the
// batch: the notable ones one by one, the plain ones as counts.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/fastscan/scanpattern.h"
#include "runtime/fastscan/untouchedbytes.h"
#include "runtime/linerule.h"

namespace korvelt {

// Lines shorter than the plain bound are short. A line that is not short, or that follows one
// that is not, is checked in full: it is notable, whatever it holds. Every other line that
// holds no pattern is plain.
constexpr bool isShortLine(std::size_t length, std::size_t plainBound) {
  return length < plainBound;
}
constexpr bool checkedInFull(std::size_t length, std::size_t previousLength,
                             std::size_t plainBound) {
  return !isShortLine(length, plainBound) || !isShortLine(previousLength, plainBound);
}

// A line the caller looks at: one that holds the pattern or one checked in full.
struct NotableLine {
  std::span<const std::uint8_t> text;  // byte 0 dropped; valid until the next batch
  std::size_t length;          // of the line; `text` holds only the first 32767 of longer ones
  std::size_t previousLength;  // of the line before it
  std::size_t patternAt;       // 1-based position of the pattern's first occurrence; 0: none
  std::uint32_t plainBefore;   // plain lines between the notable line before it and this one
  // Once the caller gives matches only (LineScanner::giveMatchesOnly), a matching line that is
  // plain but for its pattern: `text` is the pattern and what follows it as far as asked,
  // `length` the size of `text`, `patternAt` 1, and neither `previousLength` nor `plainBefore`
  // is kept.
  bool patternOnly = false;
};

// Plain lines in a row are counted exactly up to this many. A count of this many or more only
// says that at least this many stand between the notable line before (in this batch or an
// earlier one) and the end of the count.
inline constexpr std::uint32_t kPlainLinesCounted = 64;

// The lines of one block, in order: the notable ones, each with the plain ones before it,
// then the plain ones after the last.
struct LineBatch {
  std::vector<NotableLine> notable;
  std::uint64_t plainAfter = 0;
  std::size_t lastLength = 0;  // of the last line given so far, in this batch or before it
};

class LineRecorder {
 public:
  // Lines are plain by `plainBound`; `previousLength` stands for the line before the first.
  // The lines with zeros of a block of `blockBytes` are gathered into a scratch of that size.
  LineRecorder(std::size_t plainBound, std::size_t previousLength, std::size_t blockBytes,
               std::size_t patternLength);
  LineRecorder(const LineRecorder&) = delete;
  LineRecorder& operator=(const LineRecorder&) = delete;

  const LineBatch& batch() const { return batch_; }
  std::size_t plainBound() const { return plainBound_; }
  // Whether the last line ended so far is short.
  bool afterShortLine() const { return isShortLine(previousLength_, plainBound_); }
  // Plain lines since the last notable one (exact below kPlainLinesCounted).
  std::uint32_t plainInRow() const { return plain_; }
  // The bytes of the last line ended so far.
  std::span<const std::uint8_t> lastText() const { return lastText_; }

  // A new batch, whose gathered lines go to the other scratch; the one before is given.
  void startBatch();
  void finishBatch() {
    batch_.plainAfter = plain_;
    batch_.lastLength = previousLength_;
  }

  // A line of `length` bytes has ended, `text` its bytes (all of them, or as many as a text
  // holds) and `patternAt` where its pattern starts (1-based; 0: none).
  [[gnu::always_inline]] void record(std::span<const std::uint8_t> text, std::size_t length,
                                     std::size_t patternAt) {
    if (patternAt != 0 || checkedInFull(length, previousLength_, plainBound_)) {
      batch_.notable.push_back({text, length, previousLength_, patternAt, plain_});
      plain_ = 0;
    } else {
      ++plain_;
    }
    previousLength_ = length;
    lastText_ = text;
  }
  // The line of the bytes from `begin` to `end` has ended; it has a zero in its text, and
  // is gathered without its zeros.
  void recordGathered(const std::uint8_t* begin, const std::uint8_t* end,
                      const ScanPattern& pattern);
  // `count` plain lines have ended, the last of them `last`.
  void countPlain(std::uint32_t count) { plain_ += count; }
  void endPlainRun(std::span<const std::uint8_t> last) {
    previousLength_ = last.size();
    lastText_ = last;
  }
  // Plain lines have ended uncounted; at least one stands there.
  void notePlainLines() { plain_ = std::max<std::uint32_t>(plain_, 1); }

  // The lines given pattern only keep `bytesAfter` bytes behind the pattern.
  void giveMatchesOnly(std::size_t bytesAfter) { bytesAfterPattern_ = bytesAfter; }
  // A line of plain text and line ends that has ended, with its pattern (`patternLength`
  // bytes) at `at`: what follows the pattern is text up to the line end.
  [[gnu::always_inline]] void recordPatternOnly(const std::uint8_t* at, std::size_t patternLength) {
    const std::uint8_t* after = at + patternLength;
    std::size_t kept = 0;
    // Bytes above the highest line byte are text whatever stands before them.
    while (kept < bytesAfterPattern_ && after[kept] > kHighestLineByte) ++kept;
    while (kept < bytesAfterPattern_ && lineRole(after[kept]) == ByteRole::text) ++kept;
    const std::size_t length = patternLength + kept;
    // Written in place: a copy built beside it costs more than the rest of the line.
    NotableLine& line = batch_.notable.emplace_back();
    line.text = {at, length};
    line.length = length;
    line.previousLength = 0;
    line.patternAt = 1;
    line.plainBefore = 0;
    line.patternOnly = true;
  }

  // The last line's bytes are copied when they stand in `carry` or `block`, which are about to
  // change, or in the scratch the next batch gathers into.
  void keepLastText(std::span<const std::uint8_t> carry, std::span<const std::uint8_t> block);

 private:
  LineBatch batch_;
  std::uint32_t plain_ = 0;  // plain lines since the last notable one
  std::size_t plainBound_;
  std::size_t previousLength_;
  std::span<const std::uint8_t> lastText_;
  std::vector<std::uint8_t> lastLine_;
  // Two banks of the lines gathered without their zeros, used in turn, so that a batch's
  // texts stay while the next is read.
  std::array<UntouchedBytes, 2> scratches_;
  int bank_ = 0;
  std::size_t scratchUsed_ = 0;
  std::size_t bytesAfterPattern_ = 0;
};

}  // namespace korvelt
