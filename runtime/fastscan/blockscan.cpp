#include "runtime/fastscan/blockscan.h"

#include <algorithm>
#include <bit>
#include <cassert>

#include "runtime/fastscan/bitcount.h"
#include "runtime/fastscan/keptbytes.h"
#include "runtime/linerule.h"

namespace korvelt {

namespace {

// The chunks asked of the finder where a pass over plain text is likely to follow the first
// chunk with a line end: the pass then takes over, and chunks found beyond it would be found
// in vain.
constexpr std::size_t kChunksBeforeAPass = 4;

}  // namespace

BlockScan::BlockScan(ScanBlock& block, std::size_t start, const ScanPattern& pattern,
                     const ByteFinder& finder, LineRecorder& records,
                     std::span<std::size_t> patternStarts)
    : block_(block),
      data_(block.data),
      start_(start),
      pattern_(pattern),
      ends_(pattern.ends()),
      finder_(finder),
      records_(records),
      patternStarts_(patternStarts),
      plainBound_(records.plainBound()),
      passStretch_(plainBound_ / (2 * kChunkBytes)),
      // Most chunks of a log of long lines hold nothing that the scan looks for: the finder
      // passes over them, and the byte before a chunk that follows one is text.
      chunks_(finder, block.data, start & ~(kChunkBytes - 1), block.length, ends_),
      lineStart_(start) {}

BlockTail BlockScan::scan() {
  if (passFollowsRun()) chunks_.askNextFor(kChunksBeforeAPass);
  for (const FoundChunk* chunk;
       (chunk = chunks_.next()) != nullptr && chunk->base < block_.length;) {
    if (onlyAddsToRun(*chunk)) {
      addRunChunk(*chunk);
    } else {
      scanEventChunk(*chunk);
    }
  }
  return finishBlock();
}

// --- the guards ------------------------------------------------------------------------------

// The line going on holds no pattern and no zero so far and follows a short line.
bool BlockScan::lineGoingOnIsPlain() const {
  return labelAt_ == kNoPattern && !hasZero_ && records_.afterShortLine();
}

// No line that ends before `end`, the end of a chunk, can be notable: the run's lines are plain,
// and none from its last line end on reaches the bound by `end`; or the line going on is plain
// so far and stays short up to `end`.
bool BlockScan::staysPlainUpTo(std::size_t end) const {
  if (inRun_) return isShortLine(end - lastBase_, plainBound_);
  return plainBound_ > kChunkBytes && lineGoingOnIsPlain() &&
         isShortLine(end - lineStart_, plainBound_);
}

// A chunk wholly inside the block with line ends alone, where no line that ends can be notable.
bool BlockScan::onlyAddsToRun(const FoundChunk& chunk) const {
  return (chunk.bits.rare | chunk.bits.candidates) == 0 && chunk.base >= start_ &&
         chunk.base + kChunkBytes < block_.length && staysPlainUpTo(chunk.base + kChunkBytes);
}

bool BlockScan::onlyPlainLinesEnd(const ChunkEvents& events) const {
  return (events.candidates | events.zeros) == 0 && staysPlainUpTo(events.base + kChunkBytes);
}

// Whether a chunk of a run in which a line ends is followed by a pass: once enough plain lines
// are counted, or once counts no longer matter.
bool BlockScan::passFollowsRun() const {
  return passStretch_ != 0 && (matchesOnly() || records_.plainInRow() >= kPlainLinesCounted);
}

// Given matches only, a line that starts in the chunk after a short one is passed over from
// the next chunk on, as after a run. (A line end at the chunk's last byte may take the next
// chunk's first byte with it: that line starts where the next chunk tells.)
bool BlockScan::passOfMatchesFollows(const ChunkEvents& events) const {
  return matchesOnly() && passStretch_ != 0 && events.lineEnds != 0 &&
         lineStart_ < events.base + kChunkBytes && lineGoingOnIsPlain() && !block_.ended &&
         !block_.endAtLast && events.base >= start_;
}

// --- the steps -------------------------------------------------------------------------------

void BlockScan::addRunChunk(const FoundChunk& chunk) {
  const std::size_t base = chunk.base;
  seam_.continueAt(base);
  const ChunkLineBytes bytes = lineEndBytes(chunk.bits);
  const ChunkLineRoles roles = lineRoles(bytes, seam_.before(bytes));
  seam_.leave(bytes, roles.endsLine | roles.joinsLineEnd);
  if (!inRun_) {
    if ((roles.joinsLineEnd & 1) != 0) lineStart_ = base + 1;
    if (roles.endsLine != 0) startRun();
  }
  addToRun(base, roles.endsLine);
  // The lines that follow are then only looked for around what ends the run.
  if (roles.endsLine != 0 && passFollowsRun()) passFrom(base + kChunkBytes);
}

void BlockScan::scanEventChunk(const FoundChunk& chunk) {
  const ChunkEvents events = eventsOf(chunk);
  // A byte that joins a line end only moves the next line's start.
  if (!inRun_ && (events.joined & 1) != 0) lineStart_ = events.base + 1;
  if (onlyPlainLinesEnd(events)) {
    if (events.lineEnds != 0) {
      if (!inRun_) startRun();
      addToRun(events.base, events.lineEnds);
    }
    return;
  }
  endRun();
  // A chunk without zeros (the most) is walked without them.
  if (events.zeros != 0) {
    walkEvents<true>(events);
  } else {
    walkEvents<false>(events);
  }
  if (passOfMatchesFollows(events)) passFrom(events.base + kChunkBytes);
}

// The line ends and pattern starts of a chunk in order. A zero only marks its line as one to
// gather: the zeros before a line end are its line's, those after the last one the next
// line's, however many there are.
template <bool kZerosSeen>
void BlockScan::walkEvents(const ChunkEvents& events) {
  std::uint64_t zerosLeft = events.zeros;
  for (std::uint64_t left = events.lineEnds | events.candidates; left != 0; left &= left - 1) {
    const int bit = std::countr_zero(left);
    const std::uint64_t one = std::uint64_t{1} << bit;
    const std::size_t at = events.base + static_cast<std::size_t>(bit);
    if ((events.lineEnds & one) != 0) {
      if constexpr (kZerosSeen) {
        hasZero_ = hasZero_ || (zerosLeft & (one - 1)) != 0;
        zerosLeft &= ~(one | (one - 1));
      }
      endLine(at);
      lineStart_ = at + 1 + nextBit(events.joined, static_cast<std::size_t>(bit));
    } else if (labelAt_ == kNoPattern && pattern_.startsAt(data_ + at)) {
      labelAt_ = at;
    }
  }
  if constexpr (kZerosSeen) hasZero_ = hasZero_ || zerosLeft != 0;
}

// The line from lineStart_ to `end` has ended.
void BlockScan::endLine(std::size_t end) {
  if (hasZero_) {
    records_.recordGathered(data_ + lineStart_, data_ + end, pattern_);
  } else {
    // Zeros in front of a line's text are all it has: the text starts after them.
    if (lineStart_ < end && data_[lineStart_] == kDroppedByte) {
      lineStart_ = static_cast<std::size_t>(pastDropped(data_ + lineStart_, data_ + end) - data_);
    }
    const std::size_t length = end - lineStart_;
    const std::size_t patternAt = labelAt_ == kNoPattern ? 0 : labelAt_ - lineStart_ + 1;
    records_.record({data_ + lineStart_, length}, length, patternAt);
  }
  labelAt_ = kNoPattern;
  hasZero_ = false;
}

// The chunks from `from` passed over, plain or through matches: the scan goes on where the
// pass stopped.
void BlockScan::passFrom(std::size_t from) {
  const std::size_t to =
      matchesOnly() ? passMatches(from)
                    : finder_.passPlain(data_, from, block_.length - 1, ends_, passStretch_);
  if (to <= from) return;
  if (!matchesOnly()) passedOver(from, to);
  chunks_.restartAt(to);
  chunks_.askNextFor(kChunksBeforeAPass);
  seam_.resumeAt(to, data_[to - 1]);
}

// Given matches only: passes over the chunks from `from`, right after a chunk in which a line
// ended, as passPlain does but through patterns as well. The lines with a pattern that have
// ended by where the pass stops are given pattern only; the scan is left on the line going on
// there, with its pattern noted if it has one. Gives where the pass stopped.
std::size_t BlockScan::passMatches(std::size_t from) {
  std::size_t found = 0;
  const LineBytes<bool> before = lineBytesOf(data_[from - 1]);
  const std::size_t to =
      finder_.passPatterns(data_, from, block_.length - 1, ends_, pattern_.bytes(), pattern_.size(),
                           passStretch_, before.carriageReturn || before.lineFeed,
                           patternStarts_.data(), patternStarts_.size(), found);
  if (to <= from) return to;
  // The lines that ended in the pass form a run from the line going on.
  endRun();
  startRun();
  passedOver(from, to);
  if (lastEnds_ != 0) {
    endRun();
    records_.notePlainLines();
  } else {
    inRun_ = false;  // the line goes on
  }
  // Only the last pattern can be in the line going on (there is one at most to a line), and
  // one from where the pass stopped on always is: the scan finds it there again, as the same.
  const bool current = found > 0 && patternStarts_[found - 1] >= lineStart_;
  if (current) --found;
  for (std::size_t i = 0; i < found; ++i) {
    records_.recordPatternOnly(data_ + patternStarts_[i], pattern_.size());
  }
  // One that reaches past the block does no harm: its line goes on into the next block, and
  // the carried line's pattern is found once it is whole.
  if (current) labelAt_ = patternStarts_[found];
  return to;
}

// The rest of the block: a line whose CR waits, the last line of the data, or the start of a
// line that goes on in the next block.
BlockTail BlockScan::finishBlock() {
  endRun();
  if (block_.endAtLast) return {lineStart_, block_.length - 1, true};
  if (lineStart_ < block_.length && block_.ended) {
    endLine(block_.length);
    return {};
  }
  if (lineStart_ < block_.length) return {lineStart_, block_.length, false};
  return {};
}

// --- what a chunk holds ----------------------------------------------------------------------

BlockScan::ChunkEvents BlockScan::eventsOf(const FoundChunk& chunk) {
  const std::size_t base = chunk.base;
  seam_.continueAt(base);
  std::uint64_t valid = bitsBelow(block_.length - base);
  if (base < start_) valid &= bitsFrom(start_ - base);
  ChunkLineBytes bytes = chunkLineBytes(data_ + base, chunk.bits, valid);
  if (const std::uint64_t dataEnds = lineRoles(bytes, {}).endsData; dataEnds != 0) {
    const std::size_t at = static_cast<std::size_t>(std::countr_zero(dataEnds));
    block_.endDataAt(base + at);
    valid &= bitsBelow(at);
    bytes = chunkLineBytes(data_ + base, chunk.bits, valid);
  }
  const ChunkLineRoles roles = lineRoles(bytes, seam_.before(bytes));
  const std::uint64_t joined = roles.joinsLineEnd;
  // Zeros in front of a line's text leave its text where it is, after them; only the others
  // make a line one to gather.
  const std::uint64_t starts = (roles.endsLine | joined) << 1 | seam_.leadIn();
  const std::uint64_t leading = leadingRuns(roles.dropped, starts);
  seam_.leave(bytes, roles.endsLine | joined | leading);
  return {base, withoutWaitingEnd(base, roles.endsLine), candidatesOf(chunk, valid),
          roles.dropped & ~leading, joined};
}

// A line end at the block's last byte that the next byte may join waits for the next block,
// which tells where the next line starts, before its line is given.
std::uint64_t BlockScan::withoutWaitingEnd(std::size_t base, std::uint64_t lineEnds) {
  const std::size_t last = block_.length - 1 - base;
  if (!block_.ended && last < kChunkBytes && (lineEnds >> last & 1) != 0 &&
      lineEndMayGoOn(data_[block_.length - 1])) {
    block_.endAtLast = true;
    return lineEnds & ~(std::uint64_t{1} << last);
  }
  return lineEnds;
}

// The chunk's pattern starts at which the whole pattern lies within the valid bytes.
std::uint64_t BlockScan::candidatesOf(const FoundChunk& chunk, std::uint64_t valid) const {
  const std::size_t patternLength = pattern_.size();
  if (block_.length < patternLength || block_.length - patternLength < chunk.base) return 0;
  return chunk.bits.candidates & valid & bitsBelow(block_.length - patternLength - chunk.base + 1);
}

// The line ends of a chunk of plain text and line ends, given the byte before it.
std::uint64_t BlockScan::plainLineEndsOf(std::size_t base) const {
  FoundChunk chunk;
  std::size_t next = 0;
  if (finder_.find(data_, base, base + kChunkBytes, ends_, &chunk, 1, next) == 0) return 0;
  ChunkSeam seam;
  seam.resumeAt(base, data_[base - 1]);
  const ChunkLineBytes bytes = lineEndBytes(chunk.bits);
  return lineRoles(bytes, seam.before(bytes)).endsLine;
}

// --- the run of plain lines ------------------------------------------------------------------

void BlockScan::startRun() {
  assert(labelAt_ == kNoPattern && !hasZero_);
  inRun_ = true;
  runStart_ = lineStart_;
  lastEnds_ = 0;
}

// The plain lines that end at `lineEnds` of the chunk at `base` join the run.
void BlockScan::addToRun(std::size_t base, std::uint64_t lineEnds) {
  if (lineEnds == 0) return;
  // A chunk of short lines mostly holds one or two line ends: those are counted without the
  // full count.
  const std::uint64_t rest = lineEnds & (lineEnds - 1);  // without its lowest bit
  const bool single = rest == 0;
  records_.countPlain(singleBit(rest) ? 1 + static_cast<std::uint32_t>(!single)
                                      : bitCount(lineEnds));
  priorEnds_ = single ? lastEnds_ : 0;
  priorBase_ = lastBase_;
  lastEnds_ = lineEnds;
  lastBase_ = base;
}

// The chunks from `from` to `to`, right after a chunk with a line end of the run, have been
// passed over as plain text: the run's last two line ends are found from `to` back.
void BlockScan::passedOver(std::size_t from, std::size_t to) {
  const std::size_t baseBefore = lastBase_;
  const std::uint64_t endsBefore = lastEnds_;
  bool lastFound = false;
  for (std::size_t base = to; base > from;) {
    base -= kChunkBytes;
    const std::uint64_t lineEnds = plainLineEndsOf(base);
    if (lineEnds == 0) continue;
    if (lastFound) {
      priorBase_ = base;
      priorEnds_ = lineEnds;
      return;
    }
    lastFound = true;
    lastBase_ = base;
    lastEnds_ = lineEnds;
    priorEnds_ = 0;
    if (!singleBit(lineEnds)) return;  // the line before the last ends here too
  }
  if (!lastFound) return;
  priorBase_ = baseBefore;
  priorEnds_ = endsBefore;
}

// The run's last line is found from its last two line ends; the line after it goes on.
void BlockScan::endRun() {
  if (!inRun_) return;
  inRun_ = false;
  const std::size_t lastEnd = lastBase_ + pastHighest(lastEnds_) - 1;
  std::size_t begin = runStart_;
  if (const std::uint64_t earlier = lastEnds_ & bitsBelow(lastEnd - lastBase_); earlier != 0) {
    begin = startAfter(lastBase_ + pastHighest(earlier) - 1);
  } else if (priorEnds_ != 0) {
    begin = startAfter(priorBase_ + pastHighest(priorEnds_) - 1);
  }
  if (begin < lastEnd && data_[begin] == kDroppedByte) {
    begin = static_cast<std::size_t>(pastDropped(data_ + begin, data_ + lastEnd) - data_);
  }
  records_.endPlainRun({data_ + begin, lastEnd - begin});
  lineStart_ = startAfter(lastEnd);
}

// The line ends at `end`; the next one starts after it and after a byte that joins it.
std::size_t BlockScan::startAfter(std::size_t end) const {
  const bool joined =
      end + 1 < block_.length && lineRole(data_[end + 1], data_[end]) == ByteRole::joinsLineEnd;
  return end + 1 + (joined ? 1 : 0);
}

}  // namespace korvelt
