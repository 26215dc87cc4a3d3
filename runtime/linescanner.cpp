#include "runtime/linescanner.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <functional>

#include "runtime/textfile.h"
#include "runtime/textvalue.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvelt {

namespace {

constexpr std::size_t kChunk = 64;
constexpr std::size_t kLongestPattern = 64;
// A chunk's compares read a chunk and a pattern's length past the last byte they look at.
static_assert(kChunk + kLongestPattern <= kViewSlack);
constexpr std::size_t kNoPattern = static_cast<std::size_t>(-1);
// A carried line is kept up to the longest text; readLine refuses any longer line anyway.
constexpr std::size_t kCarryBytes = kMaxTextLength;

// One bit per byte of a 64-byte chunk, for each byte the scan looks for: the line ends, the
// places where the pattern's first byte stands with its last byte the right distance on, and
// the rare bytes 0 and 26 together, which are told apart only in a chunk that has one.
struct ChunkBits {
  std::uint64_t carriageReturns;
  std::uint64_t lineFeeds;
  std::uint64_t candidates;
  std::uint64_t rare;
};

struct RareBits {
  std::uint64_t zeros;
  std::uint64_t endMarkers;
};

struct PatternEnds {
  std::uint8_t first;
  std::uint8_t last;
  std::size_t lastOffset;
};

struct PlainBytes {
  // Plain code has no cheaper test than the full one.
  static std::size_t skipQuiet(const std::uint8_t*, std::size_t from, std::size_t, std::uint8_t) {
    return from;
  }
  static ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
    ChunkBits found{};
    for (std::size_t at = 0; at < kChunk; ++at) {
      const std::uint64_t bit = std::uint64_t{1} << at;
      const std::uint8_t byte = bytes[at];
      if (byte == kCarriageReturn) found.carriageReturns |= bit;
      if (byte == kLineFeed) found.lineFeeds |= bit;
      if (byte == 0 || byte == kEndMarker) found.rare |= bit;
      if (byte == pattern.first && bytes[at + pattern.lastOffset] == pattern.last) {
        found.candidates |= bit;
      }
    }
    return found;
  }
};

RareBits rareBitsOf(const std::uint8_t* bytes) {
  RareBits found{};
  for (std::size_t at = 0; at < kChunk; ++at) {
    if (bytes[at] == 0) found.zeros |= std::uint64_t{1} << at;
    if (bytes[at] == kEndMarker) found.endMarkers |= std::uint64_t{1} << at;
  }
  return found;
}

#if defined(__x86_64__)

struct Sse2Bytes {
  // Whole chunks from `from` on, before `end`, in which no byte is one the scan looks for:
  // none is at most 26 or the pattern's first byte (bytes from 128 up are let through too,
  // one compare finds all). Returns where the first other chunk starts.
  static std::size_t skipQuiet(const std::uint8_t* data, std::size_t from, std::size_t end,
                               std::uint8_t first) {
    const __m128i above = _mm_set1_epi8(static_cast<char>(kEndMarker + 1));
    const __m128i head = _mm_set1_epi8(static_cast<char>(first));
    std::size_t base = from;
    for (; base + kChunk <= end; base += kChunk) {
      __m128i any = _mm_setzero_si128();
      for (int part = 0; part < 4; ++part) {
        const __m128i word =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 16 * part));
        any = _mm_or_si128(any,
                           _mm_or_si128(_mm_cmplt_epi8(word, above), _mm_cmpeq_epi8(word, head)));
      }
      if (_mm_movemask_epi8(any) != 0) break;
    }
    return base;
  }
  [[gnu::always_inline]] static std::uint64_t bitsOf(const __m128i (&parts)[4]) {
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(parts[part]));
      mask |= std::uint64_t{bits} << (16 * part);
    }
    return mask;
  }
  [[gnu::always_inline]] static ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
    const __m128i carriageReturn = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
    const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineFeed));
    const __m128i endMarker = _mm_set1_epi8(static_cast<char>(kEndMarker));
    const __m128i first = _mm_set1_epi8(static_cast<char>(pattern.first));
    const __m128i last = _mm_set1_epi8(static_cast<char>(pattern.last));
    __m128i carriageReturns[4], lineFeeds[4], candidates[4], rare[4];
    __m128i any = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
      const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
      const __m128i shifted =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pattern.lastOffset + 16 * part));
      carriageReturns[part] = _mm_cmpeq_epi8(word, carriageReturn);
      lineFeeds[part] = _mm_cmpeq_epi8(word, lineFeed);
      candidates[part] = _mm_and_si128(_mm_cmpeq_epi8(word, first), _mm_cmpeq_epi8(shifted, last));
      rare[part] =
          _mm_or_si128(_mm_cmpeq_epi8(word, _mm_setzero_si128()), _mm_cmpeq_epi8(word, endMarker));
      any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(carriageReturns[part], lineFeeds[part]),
                                           _mm_or_si128(candidates[part], rare[part])));
    }
    if (_mm_movemask_epi8(any) == 0) return {};
    return {bitsOf(carriageReturns), bitsOf(lineFeeds), bitsOf(candidates), bitsOf(rare)};
  }
};

struct Avx2Bytes {
  // The bytes of 32 that are at most 26, from 128 up, or the pattern's first byte.
  [[gnu::target("avx2")]] static __m256i loud(const std::uint8_t* bytes, __m256i above,
                                              __m256i head) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    return _mm256_or_si256(_mm256_cmpgt_epi8(above, word), _mm256_cmpeq_epi8(word, head));
  }
  // As Sse2Bytes::skipQuiet, two chunks a step while it can.
  [[gnu::target("avx2")]] static std::size_t skipQuiet(const std::uint8_t* data, std::size_t from,
                                                       std::size_t end, std::uint8_t first) {
    const __m256i above = _mm256_set1_epi8(static_cast<char>(kEndMarker + 1));
    const __m256i head = _mm256_set1_epi8(static_cast<char>(first));
    std::size_t base = from;
    for (; base + 2 * kChunk <= end; base += 2 * kChunk) {
      const __m256i any = _mm256_or_si256(
          _mm256_or_si256(loud(data + base, above, head), loud(data + base + 32, above, head)),
          _mm256_or_si256(loud(data + base + 64, above, head),
                          loud(data + base + 96, above, head)));
      if (!_mm256_testz_si256(any, any)) break;
    }
    if (base + kChunk <= end) {
      const __m256i any =
          _mm256_or_si256(loud(data + base, above, head), loud(data + base + 32, above, head));
      if (_mm256_testz_si256(any, any)) base += kChunk;
    }
    return base;
  }
  [[gnu::target("avx2")]] static std::uint64_t bitsOf(__m256i low, __m256i high) {
    const auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
    const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
    return std::uint64_t{lowBits} | std::uint64_t{highBits} << 32;
  }
  [[gnu::target("avx2")]] static ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
    const __m256i carriageReturn = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
    const __m256i lineFeed = _mm256_set1_epi8(static_cast<char>(kLineFeed));
    const __m256i endMarker = _mm256_set1_epi8(static_cast<char>(kEndMarker));
    const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern.first));
    const __m256i last = _mm256_set1_epi8(static_cast<char>(pattern.last));
    const auto* words = reinterpret_cast<const __m256i*>(bytes);
    const auto* shifted = reinterpret_cast<const __m256i*>(bytes + pattern.lastOffset);
    const __m256i low = _mm256_loadu_si256(words);
    const __m256i high = _mm256_loadu_si256(words + 1);
    const __m256i shiftedLow = _mm256_loadu_si256(shifted);
    const __m256i shiftedHigh = _mm256_loadu_si256(shifted + 1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i candidatesLow =
        _mm256_and_si256(_mm256_cmpeq_epi8(low, first), _mm256_cmpeq_epi8(shiftedLow, last));
    const __m256i candidatesHigh =
        _mm256_and_si256(_mm256_cmpeq_epi8(high, first), _mm256_cmpeq_epi8(shiftedHigh, last));
    // Bytes 0, 10, 13 and 26 are all at most 26: one test finds a chunk that holds none.
    const __m256i most = _mm256_set1_epi8(static_cast<char>(kEndMarker));
    const __m256i lowBytes = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(low, most), low),
                                             _mm256_cmpeq_epi8(_mm256_min_epu8(high, most), high));
    const __m256i any = _mm256_or_si256(lowBytes, _mm256_or_si256(candidatesLow, candidatesHigh));
    if (_mm256_testz_si256(any, any)) return {};
    const __m256i rareLow =
        _mm256_or_si256(_mm256_cmpeq_epi8(low, zero), _mm256_cmpeq_epi8(low, endMarker));
    const __m256i rareHigh =
        _mm256_or_si256(_mm256_cmpeq_epi8(high, zero), _mm256_cmpeq_epi8(high, endMarker));
    return {bitsOf(_mm256_cmpeq_epi8(low, carriageReturn), _mm256_cmpeq_epi8(high, carriageReturn)),
            bitsOf(_mm256_cmpeq_epi8(low, lineFeed), _mm256_cmpeq_epi8(high, lineFeed)),
            bitsOf(candidatesLow, candidatesHigh), bitsOf(rareLow, rareHigh)};
  }
};

#endif

// Bits from `from` (0 to 64) on.
std::uint64_t bitsFrom(std::size_t from) { return from >= kChunk ? 0 : ~std::uint64_t{0} << from; }
// Bits below `to` (0 to 64).
std::uint64_t bitsBelow(std::size_t to) {
  return to >= kChunk ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
}
// Whether the bit after `bit` is set; the one after the chunk's last bit is the next chunk's.
std::uint64_t nextBit(std::uint64_t bits, std::size_t bit) {
  return bit + 1 < kChunk ? bits >> (bit + 1) & 1 : 0;
}
// One past the highest bit of a non-zero mask.
std::size_t pastHighest(std::uint64_t bits) {
  return kChunk - static_cast<std::size_t>(std::countl_zero(bits));
}

}  // namespace

// The scan of one block, written once over the ways of finding the bytes and compiled for
// each, so that the vector one is built for its instructions and chosen at run time.
struct LineScanner::Engine {
  // The first line end or byte 26 of the block, and whether a byte 0 stands before it.
  template <class Bytes>
  static void findStop(LineScanner& scanner, std::size_t& stop, bool& zeroBefore) {
    const PatternEnds ends = patternEnds(scanner);
    zeroBefore = false;
    for (std::size_t base = 0; base < scanner.length_; base += kChunk) {
      const ChunkBits bits = Bytes::bits(scanner.data_ + base, ends);
      std::uint64_t found = bits.carriageReturns | bits.lineFeeds;
      std::uint64_t zeros = 0;
      if (bits.rare != 0) {
        const RareBits rare = rareBitsOf(scanner.data_ + base);
        found |= rare.endMarkers;
        zeros = rare.zeros;
      }
      found &= bitsBelow(scanner.length_ - base);
      if (found != 0) {
        stop = base + static_cast<std::size_t>(std::countr_zero(found));
        zeroBefore = zeroBefore || (zeros & bitsBelow(stop - base)) != 0;
        return;
      }
      zeroBefore = zeroBefore || (zeros & bitsBelow(scanner.length_ - base)) != 0;
      // A pattern byte of 0 adds nothing to what the quiet test already lets through.
      if ((found | bits.rare) == 0) {
        base = Bytes::skipQuiet(scanner.data_, base + kChunk, scanner.length_, 0) - kChunk;
      }
    }
    stop = scanner.length_;
  }

  static PatternEnds patternEnds(const LineScanner& scanner) {
    return {static_cast<std::uint8_t>(scanner.pattern_.front()),
            static_cast<std::uint8_t>(scanner.pattern_.back()), scanner.pattern_.size() - 1};
  }

  struct Cursor;
  static void endLine(LineScanner& scanner, Cursor& cursor, std::size_t end);
  template <class Bytes>
  static void scanLines(LineScanner& scanner, std::size_t start);

  // Each way once, with everything it calls built into it.
  [[gnu::flatten]] static void scanPlain(LineScanner& scanner, std::size_t start) {
    scanLines<PlainBytes>(scanner, start);
  }
  [[gnu::flatten]] static void findStopPlain(LineScanner& scanner, std::size_t& stop,
                                             bool& zeroBefore) {
    findStop<PlainBytes>(scanner, stop, zeroBefore);
  }
#if defined(__x86_64__)
  [[gnu::flatten]] static void scanSse2(LineScanner& scanner, std::size_t start) {
    scanLines<Sse2Bytes>(scanner, start);
  }
  [[gnu::flatten]] static void findStopSse2(LineScanner& scanner, std::size_t& stop,
                                            bool& zeroBefore) {
    findStop<Sse2Bytes>(scanner, stop, zeroBefore);
  }
  [[gnu::target("avx2"), gnu::flatten]] static void scanAvx2(LineScanner& scanner,
                                                             std::size_t start) {
    scanLines<Avx2Bytes>(scanner, start);
  }
  [[gnu::target("avx2"), gnu::flatten]] static void findStopAvx2(LineScanner& scanner,
                                                                 std::size_t& stop,
                                                                 bool& zeroBefore) {
    findStop<Avx2Bytes>(scanner, stop, zeroBefore);
  }
#endif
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

  // The line ends at `end`; the next one starts after it and after a LF that belongs to it.
  static std::size_t startAfter(const LineScanner& s, std::size_t end) {
    const bool joinedLineFeed =
        s.data_[end] == kCarriageReturn && end + 1 < s.length_ && s.data_[end + 1] == kLineFeed;
    return end + 1 + (joinedLineFeed ? 1 : 0);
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
    previousLength = lastEnd - begin;
    last = {s.data_ + begin, previousLength};
    lineStart = startAfter(s, lastEnd);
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
void LineScanner::Engine::endLine(LineScanner& s, Cursor& c, std::size_t end) {
  if (c.hasZero) {
    c.save(s);
    s.compactLine(c.lineStart, end);
    c.load(s);
  } else {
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

template <class Bytes>
void LineScanner::Engine::scanLines(LineScanner& s, std::size_t start) {
  const PatternEnds ends = patternEnds(s);
  const std::size_t patternLength = s.pattern_.size();
  const std::size_t plainBound = s.plainBound_;
  const bool bulkAllowed = plainBound > kChunk;
  const std::uint8_t* const data = s.data_;
  Cursor c{start, kNoPattern, false, s.previousLength_, s.plain_, s.lastText_};
  s.crAtEnd_ = false;
  std::uint64_t carriageReturnBefore = 0;  // the last byte of the chunk before was a CR
  for (std::size_t base = start & ~(kChunk - 1); base < s.length_; base += kChunk) {
    const ChunkBits bits = Bytes::bits(data + base, ends);
    // Most chunks of a log of long lines hold nothing that the scan looks for.
    if ((bits.carriageReturns | bits.lineFeeds | bits.candidates | bits.rare) == 0) {
      carriageReturnBefore = 0;
      // The loop steps on from where the quiet stretch after this chunk ends.
      base = Bytes::skipQuiet(data, base + kChunk, s.length_, ends.first) - kChunk;
      continue;
    }
    std::uint64_t valid = bitsBelow(s.length_ - base);
    if (base < start) valid &= bitsFrom(start - base);
    std::uint64_t zeros = 0;
    if ((bits.rare & valid) != 0) {
      const RareBits rare = rareBitsOf(data + base);
      if (const std::uint64_t marker = rare.endMarkers & valid; marker != 0) {
        const std::size_t at = static_cast<std::size_t>(std::countr_zero(marker));
        s.length_ = base + at;
        s.ended_ = true;
        valid &= bitsBelow(at);
      }
      zeros = rare.zeros & valid;
    }
    const std::uint64_t carriageReturns = bits.carriageReturns & valid;
    const std::uint64_t lineFeeds = bits.lineFeeds & valid;
    // A LF right behind a CR belongs to its line end: it only moves the next line's start.
    const std::uint64_t joined = lineFeeds & (carriageReturns << 1 | carriageReturnBefore);
    carriageReturnBefore = carriageReturns >> (kChunk - 1);
    if (!c.inRun && (joined & 1) != 0) c.lineStart = base + 1;
    std::uint64_t lineEnds = (carriageReturns | lineFeeds) & ~joined;
    // A CR that is the block's last byte waits for the next block, which tells whether a LF
    // belongs to it, before its line is given.
    if (!s.ended_ && s.length_ - 1 - base < kChunk &&
        (carriageReturns >> (s.length_ - 1 - base) & 1) != 0) {
      lineEnds &= ~(std::uint64_t{1} << (s.length_ - 1 - base));
      s.crAtEnd_ = true;
    }
    std::uint64_t candidates = 0;
    if (s.length_ >= patternLength && s.length_ - patternLength >= base) {
      candidates = bits.candidates & valid & bitsBelow(s.length_ - patternLength - base + 1);
    }

    if ((candidates | zeros) == 0 && c.labelAt == kNoPattern && !c.hasZero && bulkAllowed &&
        (c.inRun || c.previousLength < plainBound) &&
        base + kChunk - (c.inRun ? c.lastBase : c.lineStart) < plainBound) {
      // No line that ends here can be notable: count them.
      if (lineEnds != 0) {
        c.plain += static_cast<std::uint32_t>(std::popcount(lineEnds));
        if (!c.inRun) {
          c.inRun = true;
          c.runStart = c.lineStart;
          c.lastEnds = 0;
        }
        const bool single = (lineEnds & (lineEnds - 1)) == 0;
        c.priorEnds = single ? c.lastEnds : 0;
        c.priorBase = c.lastBase;
        c.lastEnds = lineEnds;
        c.lastBase = base;
      }
      continue;
    }
    c.endRun(s);

    std::uint64_t events = lineEnds | candidates | zeros;
    while (events != 0) {
      const int bit = std::countr_zero(events);
      events &= events - 1;
      const std::uint64_t one = std::uint64_t{1} << bit;
      const std::size_t at = base + static_cast<std::size_t>(bit);
      if ((lineEnds & one) != 0) {
        endLine(s, c, at);
        c.lineStart = at + 1 + nextBit(joined, static_cast<std::size_t>(bit));
      } else if ((candidates & one) != 0) {
        if (c.labelAt == kNoPattern && s.patternStartsAt(at)) c.labelAt = at;
      } else {
        c.hasZero = true;
      }
    }
  }
  // The rest of the block: a line whose CR waits, the last line of the data, or the start of
  // a line that goes on in the next block.
  c.endRun(s);
  if (s.crAtEnd_) {
    c.save(s);
    s.holdTail(c.lineStart, s.length_ - 1, c.hasZero);
    s.crPending_ = true;
  } else if (c.lineStart < s.length_ && s.ended_) {
    endLine(s, c, s.length_);
    c.save(s);
  } else {
    c.save(s);
    if (c.lineStart < s.length_) s.holdTail(c.lineStart, s.length_, c.hasZero);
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
                         ScanInstructions instructions)
    : channel_(channelNumber),
      pattern_(pattern),
      plainBound_(plainBound),
      scanBlock_(&Engine::scanPlain),
      findStop_(&Engine::findStopPlain),
      carry_(kCarryBytes),
      previousLength_(previousLength) {
  assert(!pattern.empty() && pattern.size() <= kLongestPattern && blockBytes > 0);
  if (pattern_.size() >= sizeof(std::uint64_t)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pattern_.data());
    patternHead_ = loadWord(bytes);
    patternTail_ = loadWord(bytes + pattern_.size() - sizeof(std::uint64_t));
  }
#if defined(__x86_64__)
  if (instructions == ScanInstructions::best && __builtin_cpu_supports("avx2")) {
    scanBlock_ = &Engine::scanAvx2;
    findStop_ = &Engine::findStopAvx2;
  } else if (instructions != ScanInstructions::plain) {
    scanBlock_ = &Engine::scanSse2;
    findStop_ = &Engine::findStopSse2;
  }
#else
  (void)instructions;
#endif
  spare_.resize(blockBytes + kViewSlack);
  for (std::vector<std::uint8_t>& scratch : scratches_) scratch.resize(blockBytes);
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
  block_ = viewBlock(channel_, spare_, lineInProgress() ? withinLine : betweenLines);
  data_ = block_.data();
  length_ = block_.size();
  if (block_.empty()) {
    // The physical end ends a line in progress.
    ended_ = true;
    if (!lineInProgress()) {
      finished_ = true;
      return false;
    }
    crPending_ = false;
    emitCarried();
  } else {
    scanBlock_(*this, continueCarriedLine());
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
      within(lastText_, scratches_[next])) {
    lastLine_.assign(lastText_.begin(), lastText_.end());
    lastText_ = lastLine_;
  }
}

void LineScanner::holdTail(std::size_t begin, std::size_t end, bool hasZero) {
  heldBegin_ = begin;
  heldEnd_ = end;
  heldGathered_ = end - begin;
  if (hasZero) {
    heldGathered_ -= static_cast<std::size_t>(std::count(data_ + begin, data_ + end, 0));
  }
}

void LineScanner::startBatch() {
  batch_.notable.clear();
  batch_.plainAfter = 0;
  plain_ = 0;
  scratchUsed_ = 0;
}

// Where the block's own lines start, once the line carried from the block before has ended
// in it, or the block is all part of that line.
std::size_t LineScanner::continueCarriedLine() {
  if (crPending_) {
    crPending_ = false;
    emitCarried();
    return data_[0] == kLineFeed ? 1 : 0;
  }
  if (carryRaw_ == 0) return 0;
  std::size_t stop = 0;
  bool zeroBefore = false;
  findStop_(*this, stop, zeroBefore);
  if (stop < length_ && data_[stop] == kEndMarker) {
    length_ = stop;
    ended_ = true;
  }
  appendToCarry(0, stop, zeroBefore);
  if (stop == length_) {
    if (ended_) emitCarried();
    return length_;
  }
  if (data_[stop] == kLineFeed) {
    emitCarried();
    return stop + 1;
  }
  if (stop + 1 == length_) {
    crPending_ = true;  // the CR is the block's last byte
    return length_;
  }
  emitCarried();
  return data_[stop + 1] == kLineFeed ? stop + 2 : stop + 1;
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
  for (std::size_t at = 0; at < count; ++at) {
    if (bytes[at] == 0) continue;
    if (carryLength_ < kCarryBytes) carry_[carryLength_++] = bytes[at];
    ++carryGathered_;
  }
}

void LineScanner::emitCarried() {
  const std::span<const std::uint8_t> line(carry_.data(), carryLength_);
  record(line, carryGathered_, findPattern(line));
  carryLength_ = 0;
  carryGathered_ = 0;
  carryRaw_ = 0;
}

void LineScanner::compactLine(std::size_t begin, std::size_t end) {
  std::uint8_t* text = scratches_[bank_].data() + scratchUsed_;
  std::size_t length = 0;
  for (std::size_t at = begin; at < end; ++at) {
    if (data_[at] != 0) text[length++] = data_[at];
  }
  scratchUsed_ += length;
  const std::span<const std::uint8_t> line(text, length);
  record(line, length, findPattern(line));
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
