#include "runtime/fastscan/linescanner.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>
#include <type_traits>

#include "runtime/fastscan/bitcount.h"
#include "runtime/linerule.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"

namespace korvelt {

namespace {

constexpr std::size_t kChunk = kChunkBytes;
// A finder reads a chunk and a pattern's length past the start of the last chunk it looks at.
static_assert(kFinderReach <= kViewSlack);
constexpr std::size_t kNoPattern = static_cast<std::size_t>(-1);
// A carried line is kept up to the longest text; readLine refuses any longer line anyway.
constexpr std::size_t kCarryBytes = kMaxTextLength;
// The chunks asked of the finder at a time.
constexpr std::size_t kChunksPerFind = 32;
// Those asked for where a pass over plain text is likely to follow the first chunk with a line
// end: the pass then takes over, and chunks found beyond it would be found in vain.
constexpr std::size_t kChunksBeforeAPass = 4;
// The places where a pattern starts that a pass of matches only collects at most: a pass
// stops, and the scan looks at the line ends there, after about this many matching lines.
constexpr std::size_t kPatternStartsAtATime = 512;

// Past the dropped bytes from `at` on, before `end`: eight at a time through a long run. A
// damaged log has one in front of every line, so a single one is passed in line.
[[gnu::always_inline]] inline const std::uint8_t* pastDropped(const std::uint8_t* at,
                                                              const std::uint8_t* end) {
  static_assert(kDroppedByte == 0);
  if (end - at >= 2 && at[1] != kDroppedByte && lineRole(at[0]) == ByteRole::dropped) {
    return at + 1;
  }
  for (std::uint64_t word; end - at >= 8 && (std::memcpy(&word, at, 8), word == 0);) at += 8;
  while (at < end && lineRole(*at) == ByteRole::dropped) ++at;
  return at;
}

// Calls `keep` with each stretch of [begin, end) that holds no dropped byte, in order; the
// stretches are found by memchr, the runs between them by pastDropped.
template <class Keep>
void forEachKeptStretch(const std::uint8_t* begin, const std::uint8_t* end, Keep keep) {
  while (begin < end) {
    const void* dropped = std::memchr(begin, kDroppedByte, static_cast<std::size_t>(end - begin));
    const std::uint8_t* stop = dropped != nullptr ? static_cast<const std::uint8_t*>(dropped) : end;
    if (stop > begin) keep(begin, static_cast<std::size_t>(stop - begin));
    begin = pastDropped(stop, end);
  }
}

std::size_t keptBytes(const std::uint8_t* begin, const std::uint8_t* end) {
  std::size_t kept = 0;
  forEachKeptStretch(begin, end, [&](const std::uint8_t*, std::size_t count) { kept += count; });
  return kept;
}

// Bits from `from` (0 to 64) on.
std::uint64_t bitsFrom(std::size_t from) { return from >= kChunk ? 0 : ~std::uint64_t{0} << from; }
// Bits below `to` (0 to 64).
std::uint64_t bitsBelow(std::size_t to) {
  return to >= kChunk ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
}
// Whether the bit after `bit` is set; the one after the chunk's last bit is the next chunk's.
std::uint64_t nextBit(std::uint64_t bits, std::size_t bit) { return bits >> bit >> 1 & 1; }
// One past the highest bit of a non-zero mask.
std::size_t pastHighest(std::uint64_t bits) {
  return kChunk - static_cast<std::size_t>(std::countl_zero(bits));
}

// The line bytes of the chunk at `bytes`, from the finder's bits: zeros and end markers are
// told apart only in a chunk that has one. Bytes outside `valid` count as text.
LineBytes<std::uint64_t> chunkLineBytes(const std::uint8_t* bytes, const ChunkBits& bits,
                                        std::uint64_t valid) {
  LineBytes<std::uint64_t> kinds{bits.carriageReturns & valid, bits.lineFeeds & valid, 0, 0};
  if ((bits.rare & valid) != 0) {
    const RareBits rare = rareBitsOf(bytes, bits.rare);
    kinds.dropped = rare.zeros & valid;
    kinds.endMarker = rare.endMarkers & valid;
  }
  return kinds;
}

// The same lanes one byte on: the kinds of the byte before each, with the last byte of the
// chunk before (`lastBefore`, in bit 0) before the first.
LineBytes<std::uint64_t> bytesBefore(const LineBytes<std::uint64_t>& bytes,
                                     const LineBytes<std::uint64_t>& lastBefore) {
  return {bytes.carriageReturn << 1 | lastBefore.carriageReturn,
          bytes.lineFeed << 1 | lastBefore.lineFeed, bytes.dropped << 1 | lastBefore.dropped,
          bytes.endMarker << 1 | lastBefore.endMarker};
}
LineBytes<std::uint64_t> lastOf(const LineBytes<std::uint64_t>& bytes) {
  return {bytes.carriageReturn >> (kChunk - 1), bytes.lineFeed >> (kChunk - 1),
          bytes.dropped >> (kChunk - 1), bytes.endMarker >> (kChunk - 1)};
}
// The kinds of one byte in bit 0: the last byte of the chunk before, for bytesBefore.
LineBytes<std::uint64_t> inFirstLane(std::uint8_t byte) {
  const LineBytes<bool> kinds = lineBytesOf(byte);
  return {kinds.carriageReturn, kinds.lineFeed, kinds.dropped, kinds.endMarker};
}
// The line bytes of a chunk whose bits show neither byte 0 nor byte 26.
LineBytes<std::uint64_t> lineEndBytes(const ChunkBits& bits) {
  return {bits.carriageReturns, bits.lineFeeds, 0, 0};
}
// Whether a mask has at most one bit.
bool singleBit(std::uint64_t bits) { return (bits & (bits - 1)) == 0; }

// The chunks of a block that hold a byte sought, in order, asked of the finder a few at a time.
class FoundChunks {
 public:
  // `perFind` (1 to kChunksPerFind) bounds the chunks asked for at a time: a reader that stops
  // at its first line end asks for few, lest the finder look far past it.
  FoundChunks(const ByteFinder& finder, const std::uint8_t* data, std::size_t from, std::size_t end,
              PatternEnds pattern, std::size_t perFind = kChunksPerFind)
      : finder_(finder), data_(data), next_(from), end_(end), pattern_(pattern), perFind_(perFind) {
    assert(perFind >= 1 && perFind <= kChunksPerFind);
  }

  // The next one, or none after the last.
  const FoundChunk* next() {
    if (at_ == count_) {
      if (next_ >= end_) return nullptr;
      count_ = finder_.find(data_, next_, end_, pattern_, found_.data(),
                            std::min(perFind_, nextFind_), next_);
      nextFind_ = kChunksPerFind;
      at_ = 0;
      if (count_ == 0) return nullptr;
    }
    return &found_[at_++];
  }
  // Goes on at the chunk at `from`, forgetting any found before it.
  void restartAt(std::size_t from) {
    next_ = from;
    count_ = at_ = 0;
  }
  // The next find asks for at most `chunks` chunks.
  void askNextFor(std::size_t chunks) { nextFind_ = chunks; }

 private:
  const ByteFinder& finder_;
  const std::uint8_t* data_;
  std::size_t next_;
  std::size_t end_;
  PatternEnds pattern_;
  std::size_t perFind_;
  std::array<FoundChunk, kChunksPerFind> found_;
  std::size_t nextFind_ = kChunksPerFind;
  std::size_t count_ = 0;
  std::size_t at_ = 0;
};

}  // namespace

// The scan of one block.
struct LineScanner::Engine {
  // The first line end or end of the data in the block, and whether a dropped byte stands
  // before it. The carried line's last byte is no line end that the first byte could join.
  static void findStop(LineScanner& scanner, std::size_t& stop, bool& droppedBefore) {
    // A pattern of byte 0 adds nothing to what the finder looks for anyway.
    FoundChunks chunks(scanner.finder_, scanner.data_, 0, scanner.length_, PatternEnds{0, 0, 0}, 1);
    droppedBefore = false;
    LineBytes<std::uint64_t> lastBefore{};
    std::size_t nextBase = 0;
    for (const FoundChunk* chunk; (chunk = chunks.next()) != nullptr;) {
      if (chunk->base != nextBase) lastBefore = {};  // a chunk with no line byte between
      nextBase = chunk->base + kChunk;
      const LineBytes<std::uint64_t> bytes = chunkLineBytes(
          scanner.data_ + chunk->base, chunk->bits, bitsBelow(scanner.length_ - chunk->base));
      const LineRoles<std::uint64_t> roles = lineRoles(bytes, bytesBefore(bytes, lastBefore));
      lastBefore = lastOf(bytes);
      if (const std::uint64_t found = roles.endsLine | roles.endsData; found != 0) {
        stop = chunk->base + static_cast<std::size_t>(std::countr_zero(found));
        droppedBefore = droppedBefore || (roles.dropped & bitsBelow(stop - chunk->base)) != 0;
        return;
      }
      droppedBefore = droppedBefore || roles.dropped != 0;
    }
    stop = scanner.length_;
  }

  static PatternEnds patternEnds(const LineScanner& scanner) {
    return {static_cast<std::uint8_t>(scanner.pattern_.front()),
            static_cast<std::uint8_t>(scanner.pattern_.back()), scanner.pattern_.size() - 1};
  }

  struct Cursor;
  [[gnu::always_inline]] static void endLine(LineScanner& scanner, Cursor& cursor, std::size_t end);
  static std::size_t passMatches(LineScanner& scanner, Cursor& cursor, PatternEnds ends,
                                 std::size_t from, std::size_t stretch);
  static void scanLines(LineScanner& scanner, std::size_t start);
};
// The state of the line being scanned, kept in registers through the hot loop and handed
// back to the scanner around the rare calls that use it there.
struct LineScanner::Engine::Cursor {
  std::size_t lineStart;
  std::size_t labelAt = kNoPattern;
  bool hasZero = false;
  std::size_t previousLength;
  std::uint32_t plain;
  std::span<const std::uint8_t> last;
  // Through a run of chunks of plain lines only the chunks of the last two line ends are
  // noted; the start of the next line and the last line itself are found once the run ends.
  bool inRun = false;
  std::size_t runStart = 0;  // where the run's first line starts
  std::size_t lastBase = 0;
  std::uint64_t lastEnds = 0;  // the line ends of the latest chunk that had any
  std::size_t priorBase = 0;
  std::uint64_t priorEnds = 0;  // of the one before it, when the latest had only one

  // The line ends at `end`; the next one starts after it and after a byte that joins it.
  static std::size_t startAfter(const LineScanner& s, std::size_t end) {
    const bool joined =
        end + 1 < s.length_ && lineRole(s.data_[end + 1], s.data_[end]) == ByteRole::joinsLineEnd;
    return end + 1 + (joined ? 1 : 0);
  }
  void endRun(const LineScanner& s) {
    if (!inRun) return;
    inRun = false;
    const std::size_t lastEnd = lastBase + pastHighest(lastEnds) - 1;
    std::size_t begin = runStart;
    if (const std::uint64_t earlier = lastEnds & bitsBelow(lastEnd - lastBase); earlier != 0) {
      begin = startAfter(s, lastBase + pastHighest(earlier) - 1);
    } else if (priorEnds != 0) {
      begin = startAfter(s, priorBase + pastHighest(priorEnds) - 1);
    }
    if (begin < lastEnd && s.data_[begin] == kDroppedByte) {
      begin = static_cast<std::size_t>(pastDropped(s.data_ + begin, s.data_ + lastEnd) - s.data_);
    }
    previousLength = lastEnd - begin;
    last = {s.data_ + begin, previousLength};
    lineStart = startAfter(s, lastEnd);
  }

  void startRun() {
    inRun = true;
    runStart = lineStart;
    lastEnds = 0;
  }
  // The plain lines that end at `lineEnds` of the chunk at `base` join the run.
  void addToRun(std::size_t base, std::uint64_t lineEnds) {
    if (lineEnds == 0) return;
    // A chunk of short lines mostly holds one or two line ends: those are counted without
    // the full count.
    const std::uint64_t rest = lineEnds & (lineEnds - 1);  // without its lowest bit
    const bool single = rest == 0;
    plain += singleBit(rest) ? 1 + static_cast<std::uint32_t>(!single) : bitCount(lineEnds);
    priorEnds = single ? lastEnds : 0;
    priorBase = lastBase;
    lastEnds = lineEnds;
    lastBase = base;
  }

  // The chunks from `from` to `to`, right after a chunk with a line end of the run, have been
  // passed over as plain text: the run's last two line ends are found from `to` back.
  void passedOver(const LineScanner& s, PatternEnds pattern, std::size_t from, std::size_t to) {
    const std::size_t baseBefore = lastBase;
    const std::uint64_t endsBefore = lastEnds;
    bool lastFound = false;
    for (std::size_t base = to; base > from;) {
      base -= kChunk;
      const std::uint64_t lineEnds = lineEndsOf(s, pattern, base);
      if (lineEnds == 0) continue;
      if (lastFound) {
        priorBase = base;
        priorEnds = lineEnds;
        return;
      }
      lastFound = true;
      lastBase = base;
      lastEnds = lineEnds;
      priorEnds = 0;
      if (!singleBit(lineEnds)) return;  // the line before the last ends here too
    }
    if (!lastFound) return;
    priorBase = baseBefore;
    priorEnds = endsBefore;
  }
  // The line ends of a chunk of plain text and line ends, given the byte before it.
  static std::uint64_t lineEndsOf(const LineScanner& s, PatternEnds pattern, std::size_t base) {
    FoundChunk chunk;
    std::size_t next = 0;
    if (s.finder_.find(s.data_, base, base + kChunk, pattern, &chunk, 1, next) == 0) return 0;
    const LineBytes<std::uint64_t> bytes = lineEndBytes(chunk.bits);
    return lineRoles(bytes, bytesBefore(bytes, inFirstLane(s.data_[base - 1]))).endsLine;
  }

  void save(LineScanner& s) const {
    s.previousLength_ = previousLength;
    s.plain_ = plain;
    s.lastText_ = last;
  }
  void load(const LineScanner& s) {
    previousLength = s.previousLength_;
    plain = s.plain_;
    last = s.lastText_;
  }
};

// The line from the cursor's start to `end` has ended.
inline void LineScanner::Engine::endLine(LineScanner& s, Cursor& c, std::size_t end) {
  if (c.hasZero) {
    c.save(s);
    s.compactLine(c.lineStart, end);
    c.load(s);
  } else {
    // Zeros in front of a line's text are all it has: the text starts after them.
    if (c.lineStart < end && s.data_[c.lineStart] == kDroppedByte) {
      c.lineStart =
          static_cast<std::size_t>(pastDropped(s.data_ + c.lineStart, s.data_ + end) - s.data_);
    }
    const std::size_t length = end - c.lineStart;
    const std::span<const std::uint8_t> text(s.data_ + c.lineStart, length);
    if (c.labelAt != kNoPattern || length >= s.plainBound_ || c.previousLength >= s.plainBound_) {
      const std::size_t patternAt = c.labelAt == kNoPattern ? 0 : c.labelAt - c.lineStart + 1;
      s.batch_.notable.push_back({text, length, c.previousLength, patternAt, c.plain});
      c.plain = 0;
    } else {
      ++c.plain;
    }
    c.previousLength = length;
    c.last = text;
  }
  c.labelAt = kNoPattern;
  c.hasZero = false;
}

// Given matches only: passes over the chunks from `from`, right after a chunk in which a line
// ended, as passPlain does but through patterns as well. The lines with a pattern that have
// ended by where the pass stops are given pattern only; the cursor is left on the line going
// on there, with its pattern noted if it has one. Gives where the pass stopped.
std::size_t LineScanner::Engine::passMatches(LineScanner& s, Cursor& c, PatternEnds ends,
                                             std::size_t from, std::size_t stretch) {
  std::size_t found = 0;
  const auto* pattern = reinterpret_cast<const std::uint8_t*>(s.pattern_.data());
  const LineBytes<bool> before = lineBytesOf(s.data_[from - 1]);
  const std::size_t to =
      s.finder_.passPatterns(s.data_, from, s.length_ - 1, ends, pattern, s.pattern_.size(),
                             stretch, before.carriageReturn || before.lineFeed,
                             s.patternStarts_.data(), s.patternStarts_.size(), found);
  if (to <= from) return to;
  // The lines that ended in the pass form a run from the cursor's line on.
  c.endRun(s);
  c.startRun();
  c.passedOver(s, ends, from, to);
  if (c.lastEnds != 0) {
    c.endRun(s);
    c.plain = std::max<std::uint32_t>(c.plain, 1);
  } else {
    c.inRun = false;  // the cursor's line goes on
  }
  // Only the last pattern can be in the line going on (there is one at most to a line), and
  // one from where the pass stopped on always is: the scan finds it there again, as the same.
  const bool current = found > 0 && s.patternStarts_[found - 1] >= c.lineStart;
  if (current) --found;
  for (std::size_t i = 0; i < found; ++i) s.recordPatternOnly(s.patternStarts_[i]);
  // One that reaches past the block does no harm: its line goes on into the next block, and
  // the carried line's pattern is found once it is whole.
  if (current) c.labelAt = s.patternStarts_[found];
  return to;
}

void LineScanner::Engine::scanLines(LineScanner& s, std::size_t start) {
  const PatternEnds ends = patternEnds(s);
  const std::size_t patternLength = s.pattern_.size();
  const std::size_t plainBound = s.plainBound_;
  const bool bulkAllowed = plainBound > kChunk;
  // Stretches of plain text passed over are this many chunks: no line among them can reach
  // the plain bound (ByteFinder::passPlain). 0: none is passed over.
  const std::size_t passStretch = plainBound / (2 * kChunk);
  const std::uint8_t* const data = s.data_;
  Cursor c{start, kNoPattern, false, s.previousLength_, s.plain_, s.lastText_};
  s.endAtLast_ = false;
  // Most chunks of a log of long lines hold nothing that the scan looks for: the finder passes
  // over them, and the byte before a chunk that follows one is text.
  FoundChunks chunks(s.finder_, data, start & ~(kChunk - 1), s.length_, ends);
  // Whether a chunk of a run in which a line ends is followed by a pass: once enough plain
  // lines are counted, or once counts no longer matter.
  const auto passFollowsRun = [&] {
    return passStretch != 0 && (s.matchesOnly_ || c.plain >= kPlainLinesCounted);
  };
  if (passFollowsRun()) chunks.askNextFor(kChunksBeforeAPass);
  LineBytes<std::uint64_t> lastBefore{};  // the last byte of the chunk before
  std::uint64_t leadIn = 0;  // whether the chunk before ended in a line end or a leading zero
  std::size_t nextBase = 0;
  // The chunks from `from` passed over, plain or through matches: the scan goes on where the
  // pass stopped.
  const auto passFrom = [&](std::size_t from) {
    const std::size_t to = s.matchesOnly_
                               ? passMatches(s, c, ends, from, passStretch)
                               : s.finder_.passPlain(data, from, s.length_ - 1, ends, passStretch);
    if (to <= from) return;
    if (!s.matchesOnly_) c.passedOver(s, ends, from, to);
    chunks.restartAt(to);
    chunks.askNextFor(kChunksBeforeAPass);
    nextBase = to;
    lastBefore = inFirstLane(data[to - 1]);
    leadIn = lastBefore.carriageReturn | lastBefore.lineFeed;
  };
  for (const FoundChunk* chunk; (chunk = chunks.next()) != nullptr && chunk->base < s.length_;) {
    const std::size_t base = chunk->base;
    // A chunk wholly inside the block with line ends alone, where no line that ends in it can
    // be notable, only adds its lines to a run.
    if ((chunk->bits.rare | chunk->bits.candidates) == 0 && base >= start &&
        base + kChunk < s.length_ &&
        (c.inRun ? base + kChunk - c.lastBase < plainBound
                 : c.labelAt == kNoPattern && !c.hasZero && bulkAllowed &&
                       c.previousLength < plainBound && base + kChunk - c.lineStart < plainBound)) {
      if (base != nextBase) {
        lastBefore = {};
        leadIn = 0;
      }
      nextBase = base + kChunk;
      const LineBytes<std::uint64_t> bytes = lineEndBytes(chunk->bits);
      const LineRoles<std::uint64_t> roles = lineRoles(bytes, bytesBefore(bytes, lastBefore));
      lastBefore = lastOf(bytes);
      leadIn = ((roles.endsLine | roles.joinsLineEnd) >> (kChunk - 1)) & 1;
      if (!c.inRun) {
        if ((roles.joinsLineEnd & 1) != 0) c.lineStart = base + 1;
        if (roles.endsLine != 0) c.startRun();
      }
      c.addToRun(base, roles.endsLine);
      // The lines that follow are then only looked for around what ends the run.
      if (roles.endsLine != 0 && passFollowsRun()) passFrom(base + kChunk);
      continue;
    }
    if (base != nextBase) {
      lastBefore = {};
      leadIn = 0;
    }
    nextBase = base + kChunk;
    std::uint64_t valid = bitsBelow(s.length_ - base);
    if (base < start) valid &= bitsFrom(start - base);
    LineBytes<std::uint64_t> bytes = chunkLineBytes(data + base, chunk->bits, valid);
    if (const std::uint64_t dataEnds = lineRoles(bytes, {}).endsData; dataEnds != 0) {
      const std::size_t at = static_cast<std::size_t>(std::countr_zero(dataEnds));
      s.length_ = base + at;
      s.ended_ = true;
      valid &= bitsBelow(at);
      bytes = chunkLineBytes(data + base, chunk->bits, valid);
    }
    const LineRoles<std::uint64_t> roles = lineRoles(bytes, bytesBefore(bytes, lastBefore));
    lastBefore = lastOf(bytes);
    // A byte that joins a line end only moves the next line's start.
    const std::uint64_t joined = roles.joinsLineEnd;
    // Zeros in front of a line's text leave its text where it is, after them; only the others
    // make a line one to compact.
    const std::uint64_t starts = (roles.endsLine | joined) << 1 | leadIn;
    const std::uint64_t leading = leadingRuns(roles.dropped, starts);
    leadIn = ((roles.endsLine | joined | leading) >> (kChunk - 1)) & 1;
    const std::uint64_t zeros = roles.dropped & ~leading;
    if (!c.inRun && (joined & 1) != 0) c.lineStart = base + 1;
    std::uint64_t lineEnds = roles.endsLine;
    // A line end at the block's last byte that the next byte may join waits for the next
    // block, which tells where the next line starts, before its line is given.
    if (const std::size_t last = s.length_ - 1 - base; !s.ended_ && last < kChunk &&
                                                       (lineEnds >> last & 1) != 0 &&
                                                       lineEndMayGoOn(data[s.length_ - 1])) {
      lineEnds &= ~(std::uint64_t{1} << last);
      s.endAtLast_ = true;
    }
    std::uint64_t candidates = 0;
    if (s.length_ >= patternLength && s.length_ - patternLength >= base) {
      candidates = chunk->bits.candidates & valid & bitsBelow(s.length_ - patternLength - base + 1);
    }

    if ((candidates | zeros) == 0 && c.labelAt == kNoPattern && !c.hasZero && bulkAllowed &&
        (c.inRun || c.previousLength < plainBound) &&
        base + kChunk - (c.inRun ? c.lastBase : c.lineStart) < plainBound) {
      // No line that ends here can be notable: count them.
      if (lineEnds != 0) {
        if (!c.inRun) c.startRun();
        c.addToRun(base, lineEnds);
      }
      continue;
    }
    c.endRun(s);

    // A zero only marks its line as one to compact: the zeros before a line end are its
    // line's, those after the last one the next line's, however many there are. A chunk with
    // none (the most) is walked without them.
    const auto eachEvent = [&](auto zerosSeen) {
      std::uint64_t zerosLeft = zeros;
      std::uint64_t events = lineEnds | candidates;
      while (events != 0) {
        const int bit = std::countr_zero(events);
        events &= events - 1;
        const std::uint64_t one = std::uint64_t{1} << bit;
        const std::size_t at = base + static_cast<std::size_t>(bit);
        if ((lineEnds & one) != 0) {
          if constexpr (zerosSeen) {
            c.hasZero = c.hasZero || (zerosLeft & (one - 1)) != 0;
            zerosLeft &= ~(one | (one - 1));
          }
          endLine(s, c, at);
          c.lineStart = at + 1 + nextBit(joined, static_cast<std::size_t>(bit));
        } else if (c.labelAt == kNoPattern && s.patternStartsAt(at)) {
          c.labelAt = at;
        }
      }
      if constexpr (zerosSeen) c.hasZero = c.hasZero || zerosLeft != 0;
    };
    if (zeros != 0) {
      eachEvent(std::true_type{});
    } else {
      eachEvent(std::false_type{});
    }
    // Given matches only, a line that starts here after a short one is passed over from the
    // next chunk on, as after a run. (A line end at the chunk's last byte may take the next
    // chunk's first byte with it: that line starts where the next chunk tells.)
    if (s.matchesOnly_ && passStretch != 0 && c.lineStart < base + kChunk && lineEnds != 0 &&
        c.labelAt == kNoPattern && !c.hasZero && c.previousLength < plainBound && !s.ended_ &&
        !s.endAtLast_ && base >= start) {
      passFrom(base + kChunk);
    }
  }
  // The rest of the block: a line whose CR waits, the last line of the data, or the start of
  // a line that goes on in the next block.
  c.endRun(s);
  if (s.endAtLast_) {
    c.save(s);
    s.holdTail(c.lineStart, s.length_ - 1);
    s.endPending_ = true;
    s.pendingEnd_ = data[s.length_ - 1];
  } else if (c.lineStart < s.length_ && s.ended_) {
    endLine(s, c, s.length_);
    c.save(s);
  } else {
    c.save(s);
    if (c.lineStart < s.length_) s.holdTail(c.lineStart, s.length_);
  }
}

namespace {

std::uint64_t loadWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

LineScanner::LineScanner(int channelNumber, std::string_view pattern, std::size_t plainBound,
                         std::size_t previousLength, std::size_t blockBytes,
                         const ByteFinder& finder)
    : channel_(channelNumber),
      pattern_(pattern),
      plainBound_(plainBound),
      finder_(finder),
      spare_(blockBytes + kViewSlack),
      scratches_{UntouchedBytes(blockBytes), UntouchedBytes(blockBytes)},
      carry_(kCarryBytes),
      previousLength_(previousLength) {
  assert(!pattern.empty() && pattern.size() <= kLongestPattern && blockBytes > 0);
  if (pattern_.size() >= sizeof(std::uint64_t)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pattern_.data());
    patternHead_ = loadWord(bytes);
    patternTail_ = loadWord(bytes + pattern_.size() - sizeof(std::uint64_t));
  }
  batch_.notable.reserve(blockBytes / pattern_.size() + 2);
  batch_.lastLength = previousLength;
}

bool LineScanner::nextBatch(const CallSite& betweenLines, const CallSite& withinLine) {
  if (finished_) return false;
  keepLastText();
  if (heldEnd_ > heldBegin_) {
    appendToCarry(heldBegin_, heldEnd_, heldGathered_ < heldEnd_ - heldBegin_);
  }
  heldBegin_ = heldEnd_ = heldGathered_ = 0;
  if (ended_) {
    finished_ = true;
    return false;
  }
  startBatch();
  bank_ ^= 1;
  block_ = viewBlock(channel_, spare_.bytes(), lineInProgress() ? withinLine : betweenLines);
  data_ = block_.data();
  length_ = block_.size();
  if (block_.empty()) {
    // The physical end ends a line in progress.
    ended_ = true;
    if (!lineInProgress()) {
      finished_ = true;
      return false;
    }
    endPending_ = false;
    emitCarried();
  } else {
    Engine::scanLines(*this, continueCarriedLine());
    if (ended_) endInputData(channel_);
  }
  batch_.plainAfter = plain_;
  batch_.lastLength = previousLength_;
  return true;
}

namespace {

bool within(std::span<const std::uint8_t> text, std::span<const std::uint8_t> buffer) {
  const std::less_equal<const std::uint8_t*> notAfter;
  return !text.empty() && notAfter(buffer.data(), text.data()) &&
         notAfter(text.data() + text.size(), buffer.data() + buffer.size());
}

}  // namespace

// The last line given is wanted once the data ends; it is copied when the bytes it stands in
// are about to go: the carry, the block (the next view ends it), or the bank of scratch that
// the next block's lines are gathered into.
void LineScanner::keepLastText() {
  const int next = bank_ ^ 1;
  if (within(lastText_, carry_) || within(lastText_, block_) ||
      within(lastText_, scratches_[next].bytes())) {
    lastLine_.assign(lastText_.begin(), lastText_.end());
    lastText_ = lastLine_;
  }
}

// The tail's zeros are counted here, once a block: the scan does not flag those in front of
// its text.
void LineScanner::holdTail(std::size_t begin, std::size_t end) {
  heldBegin_ = begin;
  heldEnd_ = end;
  heldGathered_ = keptBytes(data_ + begin, data_ + end);
}

void LineScanner::startBatch() {
  batch_.notable.clear();
  batch_.plainAfter = 0;
  // Plain lines counted in full stay so: the count stands for the whole run since the last
  // notable line, and the next batch need not count them again.
  plain_ = plain_ >= kPlainLinesCounted ? kPlainLinesCounted : 0;
  scratchUsed_ = 0;
}

// Where the block's own lines start, once the line carried from the block before has ended
// in it, or the block is all part of that line.
std::size_t LineScanner::continueCarriedLine() {
  if (endPending_) {
    endPending_ = false;
    emitCarried();
    return lineRole(data_[0], pendingEnd_) == ByteRole::joinsLineEnd ? 1 : 0;
  }
  if (carryRaw_ == 0) return 0;
  std::size_t stop = 0;
  bool droppedBefore = false;
  Engine::findStop(*this, stop, droppedBefore);
  if (stop < length_ && lineRole(data_[stop]) == ByteRole::endsData) {
    length_ = stop;
    ended_ = true;
  }
  appendToCarry(0, stop, droppedBefore);
  if (stop == length_) {
    if (ended_) emitCarried();
    return length_;
  }
  if (!lineEndMayGoOn(data_[stop])) {
    emitCarried();
    return stop + 1;
  }
  if (stop + 1 == length_) {
    endPending_ = true;  // the line end is the block's last byte
    pendingEnd_ = data_[stop];
    return length_;
  }
  emitCarried();
  return lineRole(data_[stop + 1], data_[stop]) == ByteRole::joinsLineEnd ? stop + 2 : stop + 1;
}

void LineScanner::appendToCarry(std::size_t begin, std::size_t end, bool hasZero) {
  carryRaw_ += end - begin;
  const std::uint8_t* bytes = data_ + begin;
  const std::size_t count = end - begin;
  if (!hasZero) {
    const std::size_t kept = std::min(count, kCarryBytes - carryLength_);
    std::memcpy(carry_.data() + carryLength_, bytes, kept);
    carryLength_ += kept;
    carryGathered_ += count;
    return;
  }
  forEachKeptStretch(bytes, bytes + count, [&](const std::uint8_t* stretch, std::size_t length) {
    const std::size_t kept = std::min(length, kCarryBytes - carryLength_);
    std::memcpy(carry_.data() + carryLength_, stretch, kept);
    carryLength_ += kept;
    carryGathered_ += length;
  });
}

void LineScanner::emitCarried() {
  const std::span<const std::uint8_t> line(carry_.data(), carryLength_);
  record(line, carryGathered_, findPattern(line));
  carryLength_ = 0;
  carryGathered_ = 0;
  carryRaw_ = 0;
}

void LineScanner::compactLine(std::size_t begin, std::size_t end) {
  std::uint8_t* text = scratches_[bank_].bytes().data() + scratchUsed_;
  std::size_t length = 0;
  forEachKeptStretch(data_ + begin, data_ + end,
                     [&](const std::uint8_t* stretch, std::size_t count) {
                       std::memcpy(text + length, stretch, count);
                       length += count;
                     });
  scratchUsed_ += length;
  const std::span<const std::uint8_t> line(text, length);
  record(line, length, findPattern(line));
}

void LineScanner::giveMatchesOnly(std::size_t bytesAfter) {
  patternStarts_.resize(kPatternStartsAtATime);
  bytesAfterPattern_ = bytesAfter;
  matchesOnly_ = true;
}

// A pattern in a line of plain text and line ends that has ended: what follows it is text up
// to the line end.
void LineScanner::recordPatternOnly(std::size_t at) {
  const std::uint8_t* after = data_ + at + pattern_.size();
  std::size_t kept = 0;
  // Bytes above the highest line byte are text whatever stands before them.
  while (kept < bytesAfterPattern_ && after[kept] > kHighestLineByte) ++kept;
  while (kept < bytesAfterPattern_ && lineRole(after[kept]) == ByteRole::text) ++kept;
  const std::size_t length = pattern_.size() + kept;
  // Written in place: a copy built beside it costs more than the rest of the line.
  NotableLine& line = batch_.notable.emplace_back();
  line.text = {data_ + at, length};
  line.length = length;
  line.previousLength = 0;
  line.patternAt = 1;
  line.plainBefore = 0;
  line.patternOnly = true;
}

void LineScanner::record(std::span<const std::uint8_t> text, std::size_t length,
                         std::size_t patternAt) {
  if (patternAt != 0 || length >= plainBound_ || previousLength_ >= plainBound_) {
    batch_.notable.push_back({text, length, previousLength_, patternAt, plain_});
    plain_ = 0;
  } else {
    ++plain_;
  }
  previousLength_ = length;
  lastText_ = text;
}

bool LineScanner::patternStartsAt(std::size_t at) const {
  const std::uint8_t* bytes = data_ + at;
  const std::size_t length = pattern_.size();
  if (length < sizeof(std::uint64_t)) return std::memcmp(bytes, pattern_.data(), length) == 0;
  // Two words cover a pattern of up to sixteen bytes.
  const bool ends = loadWord(bytes) == patternHead_ &&
                    loadWord(bytes + length - sizeof(std::uint64_t)) == patternTail_;
  if (!ends || length <= 2 * sizeof(std::uint64_t)) return ends;
  return std::memcmp(bytes, pattern_.data(), length) == 0;
}

std::size_t LineScanner::findPattern(std::span<const std::uint8_t> text) const {
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
  const std::size_t at = bytes.find(pattern_);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace korvelt
