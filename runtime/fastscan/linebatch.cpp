/*
 * Collects the lines of one batch at a time, copying a line with zeros into scratch memory so its
 * text is contiguous. Two scratch banks alternate between batches, so text gathered in one batch
 * outlives the start of the next.
 */
#include "runtime/fastscan/linebatch.h"

#include <cstring>
#include <functional>

#include "runtime/fastscan/keptbytes.h"
#include "runtime/linerule.h"

namespace korvelt {

namespace {

bool within(std::span<const std::uint8_t> text, std::span<const std::uint8_t> buffer) {
  // std::less_equal orders pointers into unrelated buffers, which the built-in operator leaves
  // unspecified.
  const std::less_equal<const std::uint8_t*> notAfter;
  return !text.empty() && notAfter(buffer.data(), text.data()) &&
         notAfter(text.data() + text.size(), buffer.data() + buffer.size());
}

}  // namespace

LineRecorder::LineRecorder(std::size_t plainBound, std::size_t previousLength,
                           std::size_t blockBytes, std::size_t patternLength)
    : plainBound_(plainBound),
      previousLength_(previousLength),
      scratches_{UntouchedBytes(blockBytes), UntouchedBytes(blockBytes)} {
  // Divides by patternLength, which must not be 0; 64 bytes and a pattern of 8 reserve 10.
  batch_.notable.reserve(blockBytes / patternLength + 2);
  batch_.lastLength = previousLength;
}

void LineRecorder::startBatch() {
  batch_.notable.clear();
  batch_.plainAfter = 0;
  // Plain lines counted in full stay so: the count stands for the whole run since the last
  // notable line, and the next batch need not count them again.
  plain_ = plain_ >= kPlainLinesCounted ? kPlainLinesCounted : 0;
  bank_ ^= 1;
  scratchUsed_ = 0;
}

void LineRecorder::recordGathered(const std::uint8_t* begin, const std::uint8_t* end,
                                  const ScanPattern& pattern) {
  std::uint8_t* text = scratches_[bank_].bytes().data() + scratchUsed_;
  std::size_t length = 0;
  forEachKeptStretch(begin, end, [&](const std::uint8_t* stretch, std::size_t count) {
    std::memcpy(text + length, stretch, count);
    length += count;
  });
  // Later lines go behind this one, so spans already recorded stay intact until the bank is
  // reused.
  scratchUsed_ += length;
  const std::span<const std::uint8_t> line(text, length);
  record(line, length, pattern.firstIn(line));
}

void LineRecorder::keepLastText(std::span<const std::uint8_t> carry,
                                std::span<const std::uint8_t> block) {
  // The other bank is the one the next startBatch writes over; text in the current bank needs no
  // copy yet.
  if (within(lastText_, carry) || within(lastText_, block) ||
      within(lastText_, scratches_[bank_ ^ 1].bytes())) {
    lastLine_.assign(lastText_.begin(), lastText_.end());
    lastText_ = lastLine_;
  }
}

}  // namespace korvelt
