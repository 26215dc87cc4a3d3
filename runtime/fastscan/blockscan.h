#pragma once
// The scan of one block: its lines found chunk by chunk by the line rule, from the bits that a
// byte finder gives, each handed to a LineRecorder as it ends. Chunks of short plain lines
// only add to a run, whose last two line ends alone are noted; once enough plain lines are
// counted, or once only matches count, the finder passes over stretches of plain text
// (doc/design.md, "The fast path").

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/fastscan/bytefinder.h"
#include "runtime/fastscan/chunkbits.h"
#include "runtime/fastscan/foundchunks.h"
#include "runtime/fastscan/linebatch.h"
#include "runtime/fastscan/scanpattern.h"

namespace korvelt {

// The block being scanned.
struct ScanBlock {
  const std::uint8_t* data = nullptr;  // readable kViewSlack bytes past `length`
  std::size_t length = 0;              // valid bytes, up to the first byte that ends the data
  bool ended = false;                  // the data ends in it
  bool endAtLast = false;  // a line end at its last byte waits for the next block's first byte

  // Byte 26 stands at `at`: the data ends there.
  void endDataAt(std::size_t at) {
    length = at;
    ended = true;
  }
};

// What a block leaves to the next: the start of a line that goes on into it, from `begin` to
// `end`, and whether that line has ended at the block's last byte (not part of it), which the
// next block's first byte may join.
struct BlockTail {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool endWaits = false;
};

class BlockScan {
 public:
  // The lines of `block` from `start` on. `patternStarts` is where a pass of matches only puts
  // the places of the pattern: empty unless the caller gives matches only.
  BlockScan(ScanBlock& block, std::size_t start, const ScanPattern& pattern,
            const ByteFinder& finder, LineRecorder& records, std::span<std::size_t> patternStarts);
  BlockScan(const BlockScan&) = delete;
  BlockScan& operator=(const BlockScan&) = delete;

  // Hands every line that ends in the block to the records; may cut the block at byte 26.
  BlockTail scan();

 private:
  static constexpr std::size_t kNoPattern = static_cast<std::size_t>(-1);

  // The events of a chunk: the line ends and pattern starts it holds, in its valid bytes.
  struct ChunkEvents {
    std::size_t base;
    std::uint64_t lineEnds;
    std::uint64_t candidates;
    std::uint64_t zeros;   // zeros in a line's text, not in front of it
    std::uint64_t joined;  // bytes that join the line end before them
  };

  // The steps.
  [[gnu::always_inline]] inline void addRunChunk(const FoundChunk& chunk);
  [[gnu::always_inline]] inline void scanEventChunk(const FoundChunk& chunk);
  template <bool kZerosSeen>
  [[gnu::always_inline]] inline void walkEvents(const ChunkEvents& events);
  [[gnu::always_inline]] inline void endLine(std::size_t end);
  void passFrom(std::size_t from);
  std::size_t passMatches(std::size_t from);
  BlockTail finishBlock();

  // The guards.
  bool matchesOnly() const { return !patternStarts_.empty(); }
  [[gnu::always_inline]] inline bool lineGoingOnIsPlain() const;
  [[gnu::always_inline]] inline bool staysPlainUpTo(std::size_t end) const;
  [[gnu::always_inline]] inline bool onlyAddsToRun(const FoundChunk& chunk) const;
  [[gnu::always_inline]] inline bool onlyPlainLinesEnd(const ChunkEvents& events) const;
  [[gnu::always_inline]] inline bool passFollowsRun() const;
  [[gnu::always_inline]] inline bool passOfMatchesFollows(const ChunkEvents& events) const;

  // What a chunk holds.
  [[gnu::always_inline]] inline ChunkEvents eventsOf(const FoundChunk& chunk);
  [[gnu::always_inline]] inline std::uint64_t withoutWaitingEnd(std::size_t base,
                                                                std::uint64_t lineEnds);
  [[gnu::always_inline]] inline std::uint64_t candidatesOf(const FoundChunk& chunk,
                                                           std::uint64_t valid) const;
  std::uint64_t plainLineEndsOf(std::size_t base) const;

  // The run of plain lines.
  [[gnu::always_inline]] inline void startRun();
  [[gnu::always_inline]] inline void addToRun(std::size_t base, std::uint64_t lineEnds);
  void passedOver(std::size_t from, std::size_t to);
  void endRun();
  std::size_t startAfter(std::size_t end) const;

  ScanBlock& block_;
  const std::uint8_t* const data_;
  const std::size_t start_;
  const ScanPattern& pattern_;
  const PatternEnds ends_;
  const ByteFinder& finder_;
  LineRecorder& records_;
  const std::span<std::size_t> patternStarts_;
  const std::size_t plainBound_;
  // Stretches of plain text passed over are this many chunks: no line among them can reach
  // the plain bound (ByteFinder::passPlain). 0: none is passed over.
  const std::size_t passStretch_;
  FoundChunks chunks_;
  ChunkSeam seam_;

  // The line going on: where it starts, its first pattern, whether its text holds a zero.
  std::size_t lineStart_;
  std::size_t labelAt_ = kNoPattern;
  bool hasZero_ = false;

  // Through a run of chunks of plain lines only the chunks of the last two line ends are
  // noted; the start of the next line and the last line itself are found once the run ends.
  // The lines of a run hold no pattern and no zero.
  bool inRun_ = false;
  std::size_t runStart_ = 0;  // where the run's first line starts
  std::size_t lastBase_ = 0;
  std::uint64_t lastEnds_ = 0;  // the line ends of the latest chunk that had any
  std::size_t priorBase_ = 0;
  std::uint64_t priorEnds_ = 0;  // of the one before it, when the latest had only one
};

}  // namespace korvelt
