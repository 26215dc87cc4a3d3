#include "runtime/linescanner.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "runtime/textfile.h"
#include "runtime/textvalue.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace korvelt {

namespace {

constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kEndMarker = 26;
constexpr std::size_t kChunk = 64;
constexpr std::size_t kLongestPattern = 64;
constexpr std::size_t kNoPattern = static_cast<std::size_t>(-1);
// A carried line is kept up to the longest text; readLine refuses any longer line anyway.
constexpr std::size_t kCarryBytes = kMaxTextLength;

// One bit per byte of a 64-byte chunk, for each byte the scan looks for. `first` marks
// where the pattern's first byte stands, `last` where its last byte stands that many bytes on.
struct ChunkBits {
  std::uint64_t carriageReturns;
  std::uint64_t lineFeeds;
  std::uint64_t zeros;
  std::uint64_t endMarkers;
  std::uint64_t first;
  std::uint64_t last;
};

struct PatternEnds {
  std::uint8_t first;
  std::uint8_t last;
  std::size_t lastOffset;
};

struct PlainBytes {
  static ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
    ChunkBits found{};
    for (std::size_t at = 0; at < kChunk; ++at) {
      const std::uint64_t bit = std::uint64_t{1} << at;
      const std::uint8_t byte = bytes[at];
      if (byte == kCarriageReturn) found.carriageReturns |= bit;
      if (byte == kLineFeed) found.lineFeeds |= bit;
      if (byte == 0) found.zeros |= bit;
      if (byte == kEndMarker) found.endMarkers |= bit;
      if (byte == pattern.first) found.first |= bit;
      if (bytes[at + pattern.lastOffset] == pattern.last) found.last |= bit;
    }
    return found;
  }
};

#if defined(__x86_64__)

struct Sse2Bytes {
  static std::uint64_t equal(const __m128i* parts, __m128i value) {
    std::uint64_t mask = 0;
    for (int part = 0; part < 4; ++part) {
      const auto bits =
          static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(parts[part], value)));
      mask |= std::uint64_t{bits} << (16 * part);
    }
    return mask;
  }
  static void load(const std::uint8_t* bytes, __m128i* parts) {
    for (int part = 0; part < 4; ++part) {
      parts[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    }
  }
  static ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
    __m128i parts[4];
    __m128i shifted[4];
    load(bytes, parts);
    load(bytes + pattern.lastOffset, shifted);
    return {equal(parts, _mm_set1_epi8(static_cast<char>(kCarriageReturn))),
            equal(parts, _mm_set1_epi8(static_cast<char>(kLineFeed))),
            equal(parts, _mm_setzero_si128()),
            equal(parts, _mm_set1_epi8(static_cast<char>(kEndMarker))),
            equal(parts, _mm_set1_epi8(static_cast<char>(pattern.first))),
            equal(shifted, _mm_set1_epi8(static_cast<char>(pattern.last)))};
  }
};

struct Avx2Bytes {
  [[gnu::target("avx2")]] static std::uint64_t equal(__m256i low, __m256i high, __m256i value) {
    const auto lowBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, value)));
    const auto highBits =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, value)));
    return std::uint64_t{lowBits} | std::uint64_t{highBits} << 32;
  }
  [[gnu::target("avx2")]] static ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
    const auto* words = reinterpret_cast<const __m256i*>(bytes);
    const auto* shifted = reinterpret_cast<const __m256i*>(bytes + pattern.lastOffset);
    const __m256i low = _mm256_loadu_si256(words);
    const __m256i high = _mm256_loadu_si256(words + 1);
    const __m256i shiftedLow = _mm256_loadu_si256(shifted);
    const __m256i shiftedHigh = _mm256_loadu_si256(shifted + 1);
    return {equal(low, high, _mm256_set1_epi8(static_cast<char>(kCarriageReturn))),
            equal(low, high, _mm256_set1_epi8(static_cast<char>(kLineFeed))),
            equal(low, high, _mm256_setzero_si256()),
            equal(low, high, _mm256_set1_epi8(static_cast<char>(kEndMarker))),
            equal(low, high, _mm256_set1_epi8(static_cast<char>(pattern.first))),
            equal(shiftedLow, shiftedHigh, _mm256_set1_epi8(static_cast<char>(pattern.last)))};
  }
};

#endif

// Bits from `from` (0 to 64) on.
std::uint64_t bitsFrom(std::size_t from) { return from >= kChunk ? 0 : ~std::uint64_t{0} << from; }
// Bits below `to` (0 to 64).
std::uint64_t bitsBelow(std::size_t to) {
  return to >= kChunk ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
}
// One past the highest bit of a non-zero mask.
std::size_t pastHighest(std::uint64_t bits) {
  return kChunk - static_cast<std::size_t>(std::countl_zero(bits));
}

}  // namespace

// The scan of one block, written once over the ways of finding the bytes and compiled for
// each, so that the vector one is built for its instructions and chosen at run time.
struct LineScanner::Engine {
  template <class Bytes>
  static void findStop(LineScanner& scanner, std::size_t from, std::size_t& stop) {
    const PatternEnds ends = patternEnds(scanner);
    for (std::size_t base = from & ~(kChunk - 1); base < scanner.length_; base += kChunk) {
      const ChunkBits bits = Bytes::bits(scanner.data_ + base, ends);
      std::uint64_t found = bits.carriageReturns | bits.lineFeeds | bits.endMarkers;
      if (base < from) found &= bitsFrom(from - base);
      found &= bitsBelow(scanner.length_ - base);
      if (found != 0) {
        stop = base + static_cast<std::size_t>(std::countr_zero(found));
        return;
      }
    }
    stop = scanner.length_;
  }

  static PatternEnds patternEnds(const LineScanner& scanner) {
    return {static_cast<std::uint8_t>(scanner.pattern_.front()),
            static_cast<std::uint8_t>(scanner.pattern_.back()), scanner.pattern_.size() - 1};
  }

  template <class Bytes>
  static void scanLines(LineScanner& scanner, std::size_t start);

  // Each way once, with everything it calls built into it.
  [[gnu::flatten]] static void scanPlain(LineScanner& scanner, std::size_t start) {
    scanLines<PlainBytes>(scanner, start);
  }
  [[gnu::flatten]] static void findStopPlain(LineScanner& scanner, std::size_t from,
                                             std::size_t& stop) {
    findStop<PlainBytes>(scanner, from, stop);
  }
#if defined(__x86_64__)
  [[gnu::flatten]] static void scanSse2(LineScanner& scanner, std::size_t start) {
    scanLines<Sse2Bytes>(scanner, start);
  }
  [[gnu::flatten]] static void findStopSse2(LineScanner& scanner, std::size_t from,
                                            std::size_t& stop) {
    findStop<Sse2Bytes>(scanner, from, stop);
  }
  [[gnu::target("avx2"), gnu::flatten]] static void scanAvx2(LineScanner& scanner,
                                                             std::size_t start) {
    scanLines<Avx2Bytes>(scanner, start);
  }
  [[gnu::target("avx2"), gnu::flatten]] static void findStopAvx2(LineScanner& scanner,
                                                                 std::size_t from,
                                                                 std::size_t& stop) {
    findStop<Avx2Bytes>(scanner, from, stop);
  }
#endif
};

template <class Bytes>
void LineScanner::Engine::scanLines(LineScanner& s, std::size_t start) {
  const PatternEnds ends = patternEnds(s);
  const std::size_t patternLength = s.pattern_.size();
  const bool bulkAllowed = s.plainBound_ > kChunk;
  s.lineStart_ = start;
  s.labelAt_ = kNoPattern;
  s.lineHasZero_ = false;
  s.crAtEnd_ = false;
  std::uint64_t carriageReturnBefore = 0;  // the last byte of the chunk before was a CR
  for (std::size_t base = start & ~(kChunk - 1); base < s.length_; base += kChunk) {
    const ChunkBits bits = Bytes::bits(s.data_ + base, ends);
    std::uint64_t valid = bitsBelow(s.length_ - base);
    if (base < start) valid &= bitsFrom(start - base);
    if (const std::uint64_t marker = bits.endMarkers & valid; marker != 0) {
      const std::size_t at = static_cast<std::size_t>(std::countr_zero(marker));
      s.length_ = base + at;
      s.ended_ = true;
      valid &= bitsBelow(at);
    }
    const std::uint64_t carriageReturns = bits.carriageReturns & valid;
    const std::uint64_t lineFeeds = bits.lineFeeds & valid;
    // A LF right behind a CR belongs to its line end: it only moves the next line's start.
    const std::uint64_t joined = lineFeeds & (carriageReturns << 1 | carriageReturnBefore);
    carriageReturnBefore = carriageReturns >> (kChunk - 1);
    std::uint64_t lineEndBits = carriageReturns | lineFeeds;
    // A CR that is the block's last byte waits for the next block, which tells whether a LF
    // belongs to it, before its line is given.
    if (!s.ended_ && s.length_ - 1 - base < kChunk &&
        (carriageReturns >> (s.length_ - 1 - base) & 1) != 0) {
      lineEndBits &= ~(std::uint64_t{1} << (s.length_ - 1 - base));
      s.crAtEnd_ = true;
    }
    std::uint64_t candidates = 0;
    if (s.length_ >= patternLength && s.length_ - patternLength >= base) {
      candidates = bits.first & bits.last & valid & bitsBelow(s.length_ - patternLength - base + 1);
    }
    const std::uint64_t zeros = bits.zeros & valid;

    if ((candidates | zeros) == 0 && s.labelAt_ == kNoPattern && !s.lineHasZero_ && bulkAllowed &&
        s.previousLength_ < s.plainBound_ && base + kChunk - s.lineStart_ < s.plainBound_) {
      // No line that ends here can be notable: count them, and keep the last one's place.
      if (const std::uint64_t lineEnds = lineEndBits & ~joined; lineEnds != 0) {
        const std::size_t lastEnd = pastHighest(lineEnds) - 1;
        const std::uint64_t before = lineEndBits & bitsBelow(lastEnd);
        const std::size_t begin = before != 0 ? base + pastHighest(before) : s.lineStart_;
        s.plain_ += static_cast<std::uint32_t>(std::popcount(lineEnds));
        s.previousLength_ = base + lastEnd - begin;
        s.lastText_ = {s.data_ + begin, s.previousLength_};
      }
      if (lineEndBits != 0) s.lineStart_ = base + pastHighest(lineEndBits);
      continue;
    }

    std::uint64_t events = lineEndBits | candidates | zeros;
    while (events != 0) {
      const int bit = std::countr_zero(events);
      events &= events - 1;
      const std::uint64_t one = std::uint64_t{1} << bit;
      const std::size_t at = base + static_cast<std::size_t>(bit);
      if ((lineEndBits & one) != 0) {
        if ((joined & one) == 0) s.endLine(at);
        s.lineStart_ = at + 1;
      } else if ((candidates & one) != 0) {
        if (s.labelAt_ == kNoPattern && s.patternStartsAt(at)) s.labelAt_ = at;
      } else {
        s.lineHasZero_ = true;
      }
    }
  }
  // The rest of the block: a line whose CR waits, the last line of the data, or the start of
  // a line that goes on in the next block.
  if (s.crAtEnd_) {
    s.appendToCarry(s.lineStart_, s.length_ - 1);
    s.crPending_ = true;
  } else if (s.lineStart_ < s.length_) {
    if (s.ended_) {
      s.endLine(s.length_);
    } else {
      s.appendToCarry(s.lineStart_, s.length_);
    }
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
                         std::size_t previousLength, std::size_t blockBytes)
    : channel_(channelNumber),
      pattern_(pattern),
      plainBound_(plainBound),
      blockBytes_(blockBytes),
      scanBlock_(&Engine::scanPlain),
      findStop_(&Engine::findStopPlain),
      block_(blockBytes + kChunk + kLongestPattern),
      scratch_(blockBytes + kCarryBytes),
      carry_(kCarryBytes),
      previousLength_(previousLength) {
  assert(!pattern.empty() && pattern.size() <= kLongestPattern && blockBytes > 0);
  if (pattern_.size() >= sizeof(std::uint64_t)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(pattern_.data());
    patternHead_ = loadWord(bytes);
    patternTail_ = loadWord(bytes + pattern_.size() - sizeof(std::uint64_t));
  }
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2")) {
    scanBlock_ = &Engine::scanAvx2;
    findStop_ = &Engine::findStopAvx2;
  } else {
    scanBlock_ = &Engine::scanSse2;
    findStop_ = &Engine::findStopSse2;
  }
#endif
  batch_.notable.reserve(blockBytes / pattern_.size() + 2);
  batch_.lastLength = previousLength;
  lastLine_.reserve(kCarryBytes);
}

bool LineScanner::nextBatch(const CallSite& betweenLines, const CallSite& withinLine) {
  if (finished_) return false;
  // The last line may stand in a buffer that the next block reuses.
  if (lastText_.data() != lastLine_.data()) {
    lastLine_.assign(lastText_.begin(), lastText_.end());
    lastText_ = lastLine_;
  }
  if (ended_) {
    finished_ = true;
    return false;
  }
  startBatch();
  const std::size_t count = readBlock(channel_, std::span(block_.data(), blockBytes_),
                                      lineInProgress() ? withinLine : betweenLines);
  data_ = block_.data();
  length_ = count;
  if (count == 0) {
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
  findStop_(*this, 0, stop);
  if (stop < length_ && data_[stop] == kEndMarker) {
    length_ = stop;
    ended_ = true;
  }
  appendToCarry(0, stop);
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

void LineScanner::appendToCarry(std::size_t begin, std::size_t end) {
  carryRaw_ += end - begin;
  const std::uint8_t* bytes = data_ + begin;
  const std::size_t count = end - begin;
  if (std::memchr(bytes, 0, count) == nullptr) {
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
  std::uint8_t* text = scratch_.data() + scratchUsed_;
  std::memcpy(text, carry_.data(), carryLength_);
  scratchUsed_ += carryLength_;
  const std::span<const std::uint8_t> line(text, carryLength_);
  record(line, carryGathered_, findPattern(line));
  carryLength_ = 0;
  carryGathered_ = 0;
  carryRaw_ = 0;
}

void LineScanner::compactLine(std::size_t begin, std::size_t end) {
  std::uint8_t* text = scratch_.data() + scratchUsed_;
  std::size_t length = 0;
  for (std::size_t at = begin; at < end; ++at) {
    if (data_[at] != 0) text[length++] = data_[at];
  }
  scratchUsed_ += length;
  const std::span<const std::uint8_t> line(text, length);
  record(line, length, findPattern(line));
}

void LineScanner::endLine(std::size_t end) {
  if (lineHasZero_) {
    compactLine(lineStart_, end);
  } else {
    const std::size_t patternAt = labelAt_ == kNoPattern ? 0 : labelAt_ - lineStart_ + 1;
    record({data_ + lineStart_, end - lineStart_}, end - lineStart_, patternAt);
  }
  labelAt_ = kNoPattern;
  lineHasZero_ = false;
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
