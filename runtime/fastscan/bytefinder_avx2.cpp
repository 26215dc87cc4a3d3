// The byte finder with AVX2: 32 bytes a compare. Built only for x86-64, and only this file
// with AVX2 instructions; byteFinders() offers it only on a processor that has them. Nothing
// here may be code that other files share (no templates of the standard library; the chunk
// loop is instantiated with this file's own steps alone), so that no AVX2 instruction reaches
// code that runs without asking.

#include <immintrin.h>

#include "runtime/fastscan/bytefinder.h"
#include "runtime/fastscan/chunkloop.h"
#include "runtime/linerule.h"

namespace korvelt {

namespace {

// The bytes of 32 that are up to the highest line byte, from 128 up, or the pattern's first.
__m256i loud(const std::uint8_t* bytes, __m256i above, __m256i head) {
  const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  return _mm256_or_si256(_mm256_cmpgt_epi8(above, word), _mm256_cmpeq_epi8(word, head));
}

// Whole chunks from `from` on, before `end`, in which no byte is loud; two chunks a step while
// it can. Returns where the first other chunk starts.
std::size_t skipQuiet(const std::uint8_t* data, std::size_t from, std::size_t end,
                      std::uint8_t first) {
  const __m256i above = _mm256_set1_epi8(static_cast<char>(kHighestLineByte + 1));
  const __m256i head = _mm256_set1_epi8(static_cast<char>(first));
  std::size_t base = from;
  for (; base + 2 * kChunkBytes <= end; base += 2 * kChunkBytes) {
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(loud(data + base, above, head), loud(data + base + 32, above, head)),
        _mm256_or_si256(loud(data + base + 64, above, head), loud(data + base + 96, above, head)));
    if (!_mm256_testz_si256(any, any)) break;
  }
  if (base + kChunkBytes <= end) {
    const __m256i any =
        _mm256_or_si256(loud(data + base, above, head), loud(data + base + 32, above, head));
    if (_mm256_testz_si256(any, any)) base += kChunkBytes;
  }
  return base;
}

std::uint64_t bitsOf(__m256i low, __m256i high) {
  const auto lowBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(low));
  const auto highBits = static_cast<std::uint32_t>(_mm256_movemask_epi8(high));
  return std::uint64_t{lowBits} | std::uint64_t{highBits} << 32;
}

// The byte masks of the 32 bytes at `bytes`, one for each kind sought.
struct Masks {
  __m256i carriageReturns;
  __m256i lineFeeds;
  __m256i candidates;
  __m256i rare;
};

Masks masksOf(const std::uint8_t* bytes, PatternEnds pattern) {
  const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
  const __m256i shifted =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + pattern.lastOffset));
  const auto is = [](__m256i lanes, std::uint8_t byte) {
    return _mm256_cmpeq_epi8(lanes, _mm256_set1_epi8(static_cast<char>(byte)));
  };
  return {is(word, kCarriageReturn), is(word, kLineFeed),
          _mm256_and_si256(is(word, pattern.first), is(shifted, pattern.last)),
          _mm256_or_si256(is(word, kDroppedByte), is(word, kEndMarker))};
}

ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
  const Masks low = masksOf(bytes, pattern);
  const Masks high = masksOf(bytes + 32, pattern);
  return {bitsOf(low.carriageReturns, high.carriageReturns), bitsOf(low.lineFeeds, high.lineFeeds),
          bitsOf(low.candidates, high.candidates), bitsOf(low.rare, high.rare)};
}

PlainChunk plainChunk(const std::uint8_t* bytes, PatternEnds pattern) {
  const Masks low = masksOf(bytes, pattern);
  const Masks high = masksOf(bytes + 32, pattern);
  const __m256i stops = _mm256_or_si256(_mm256_or_si256(low.candidates, low.rare),
                                        _mm256_or_si256(high.candidates, high.rare));
  const __m256i lineBytes = _mm256_or_si256(_mm256_or_si256(low.carriageReturns, low.lineFeeds),
                                            _mm256_or_si256(high.carriageReturns, high.lineFeeds));
  return {!_mm256_testz_si256(stops, stops), !_mm256_testz_si256(lineBytes, lineBytes)};
}

// Zeros and end markers told apart only in a chunk that has one of them.
RareBits rareBits(const std::uint8_t* bytes, const Masks& low, const Masks& high) {
  const __m256i rare = _mm256_or_si256(low.rare, high.rare);
  if (_mm256_testz_si256(rare, rare)) return {};
  const auto is = [bytes](int part, std::uint8_t byte) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * part));
    return _mm256_cmpeq_epi8(word, _mm256_set1_epi8(static_cast<char>(byte)));
  };
  return {bitsOf(is(0, kDroppedByte), is(1, kDroppedByte)),
          bitsOf(is(0, kEndMarker), is(1, kEndMarker))};
}

PatternChunk patternChunk(const std::uint8_t* bytes, PatternEnds pattern) {
  const Masks low = masksOf(bytes, pattern);
  const Masks high = masksOf(bytes + 32, pattern);
  return {bitsOf(low.candidates, high.candidates),
          bitsOf(_mm256_or_si256(low.carriageReturns, low.lineFeeds),
                 _mm256_or_si256(high.carriageReturns, high.lineFeeds)),
          rareBits(bytes, low, high)};
}

constexpr ByteFinder kAvx2{"avx2", &findChunks<&bits, &skipQuiet>, &passPlainChunks<&plainChunk>,
                           &passPatternChunks<&patternChunk>};

}  // namespace

const ByteFinder& avx2ByteFinder() { return kAvx2; }

}  // namespace korvelt
