#pragma once
// The lines of an `input` channel as readLine gives them, found a block at a time by the line
// rule (runtime/linerule.h). For every line the scanner knows its length and where a fixed
// pattern first occurs in it, from the bits that a byte finder (bytefinder.h) gives for each
// block. Lines that need the caller's attention come one by one, the others only as counts. A
// line is kept across blocks up to the longest text a value can hold, so memory stays the same
// for any file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fastscan/bytefinder.h"
#include "runtime/runerror.h"

namespace korvelt {

// A line the caller looks at: one that holds the pattern, one not shorter than the plain
// bound, or one right after such a long line.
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

// Bytes that are always written before they are read, taken from the system untouched: pages
// that a run never writes never count towards its memory.
class UntouchedBytes {
 public:
  explicit UntouchedBytes(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
  std::span<std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

class LineScanner {
 public:
  static constexpr std::size_t kBlockBytes = 512 * 1024;

  // Lines on `channelNumber` that hold no `pattern` (1 to 64 bytes, none of them 0, 10, 13 or
  // 26), are shorter than `plainBound` and follow a line shorter than it are plain. Once a
  // batch has counted kPlainLinesCounted of them in a row, the scan passes over their text by
  // stretches without finding each line end.
  // `previousLength` stands for the line before the first. Every finder gives the same lines.
  LineScanner(int channelNumber, std::string_view pattern, std::size_t plainBound,
              std::size_t previousLength, std::size_t blockBytes = kBlockBytes,
              const ByteFinder& finder = bestByteFinder());
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  // Reads the next block and finds its lines; false, with no batch, once every line has been
  // given. A refused read raises its code at `withinLine` when part of a line had been read
  // (so readLine would be the one reading), else at `betweenLines` (atEndOfFile would be).
  // The channel's data ends with the batch that meets byte 26 or the physical end.
  bool nextBatch(const CallSite& betweenLines, const CallSite& withinLine);
  const LineBatch& batch() const { return batch_; }

  // From the next batch on, the caller needs of the plain lines only whether there are any,
  // and of a matching line that is plain but for its pattern only the pattern and up to
  // `bytesAfter` bytes behind it. Such lines may come as patternOnly ones, found by the
  // pattern alone without each line end; plainBefore and plainAfter are then not 0 wherever
  // plain lines or patternOnly ones stand before, and otherwise no longer exact.
  void giveMatchesOnly(std::size_t bytesAfter);

  // A line that the end of the batch left unfinished, and its bytes so far, byte 0 dropped.
  bool lineInProgress() const { return carryRaw_ > 0 || heldEnd_ > heldBegin_ || endPending_; }
  std::size_t gatheredLength() const { return carryGathered_ + heldGathered_; }

  // Once nextBatch has given false: the bytes of the last line (empty when there was none).
  std::span<const std::uint8_t> lastLine() const { return lastText_; }

 private:
  struct Engine;
  friend struct Engine;

  void startBatch();
  std::size_t continueCarriedLine();
  void appendToCarry(std::size_t begin, std::size_t end, bool hasZero);
  void holdTail(std::size_t begin, std::size_t end);
  void keepLastText();
  void emitCarried();
  void compactLine(std::size_t begin, std::size_t end);
  void record(std::span<const std::uint8_t> text, std::size_t length, std::size_t patternAt);
  void recordPatternOnly(std::size_t at);
  bool patternStartsAt(std::size_t at) const;
  std::size_t findPattern(std::span<const std::uint8_t> text) const;

  int channel_;
  std::string pattern_;
  std::uint64_t patternHead_ = 0;  // the first and the last eight bytes of a long pattern
  std::uint64_t patternTail_ = 0;
  std::size_t plainBound_;
  const ByteFinder& finder_;

  // The block: the system's own bytes, or those the channel had waiting, copied into the
  // spare. Two banks of the lines gathered from blocks
  // with byte 0 dropped, used in turn, so that a batch's texts stay while the next is read.
  std::span<const std::uint8_t> block_;
  UntouchedBytes spare_;
  std::array<UntouchedBytes, 2> scratches_;
  int bank_ = 0;
  std::size_t scratchUsed_ = 0;
  std::vector<std::uint8_t> carry_;  // a line that goes on from one block into the next
  std::size_t carryLength_ = 0;      // bytes kept in carry_
  std::size_t carryGathered_ = 0;    // bytes of the line so far, byte 0 dropped
  std::size_t carryRaw_ = 0;         // bytes of the line so far, byte 0 included
  // The start of such a line at the end of the block, taken into carry_ only once the batch,
  // whose carried line may still stand in carry_, has been used.
  std::size_t heldBegin_ = 0;
  std::size_t heldEnd_ = 0;
  std::size_t heldGathered_ = 0;
  // The carried line ended at the block's last byte, `pendingEnd_`, which the next block's
  // first byte may join.
  bool endPending_ = false;
  std::uint8_t pendingEnd_ = 0;
  bool ended_ = false;  // the data ended in the batch given last
  bool finished_ = false;

  LineBatch batch_;
  std::uint32_t plain_ = 0;  // plain lines since the last notable one
  // Given matches only: the bytes kept behind a pattern, and where the finder puts the places
  // where the pattern starts.
  bool matchesOnly_ = false;
  std::size_t bytesAfterPattern_ = 0;
  std::vector<std::size_t> patternStarts_;
  std::size_t previousLength_;
  std::span<const std::uint8_t> lastText_;
  std::vector<std::uint8_t> lastLine_;

  // The block being scanned.
  const std::uint8_t* data_ = nullptr;
  std::size_t length_ = 0;  // valid bytes, up to the first byte that ends the data
  bool endAtLast_ = false;  // a line end at the block's last byte waits for the next block
};

}  // namespace korvelt
