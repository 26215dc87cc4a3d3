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

ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
  const __m256i carriageReturn = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m256i lineFeed = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  const __m256i dropped = _mm256_set1_epi8(static_cast<char>(kDroppedByte));
  const __m256i endMarker = _mm256_set1_epi8(static_cast<char>(kEndMarker));
  const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern.first));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(pattern.last));
  const auto* words = reinterpret_cast<const __m256i*>(bytes);
  const auto* shifted = reinterpret_cast<const __m256i*>(bytes + pattern.lastOffset);
  const __m256i low = _mm256_loadu_si256(words);
  const __m256i high = _mm256_loadu_si256(words + 1);
  const __m256i shiftedLow = _mm256_loadu_si256(shifted);
  const __m256i shiftedHigh = _mm256_loadu_si256(shifted + 1);
  const __m256i candidatesLow =
      _mm256_and_si256(_mm256_cmpeq_epi8(low, first), _mm256_cmpeq_epi8(shiftedLow, last));
  const __m256i candidatesHigh =
      _mm256_and_si256(_mm256_cmpeq_epi8(high, first), _mm256_cmpeq_epi8(shiftedHigh, last));
  const __m256i rareLow =
      _mm256_or_si256(_mm256_cmpeq_epi8(low, dropped), _mm256_cmpeq_epi8(low, endMarker));
  const __m256i rareHigh =
      _mm256_or_si256(_mm256_cmpeq_epi8(high, dropped), _mm256_cmpeq_epi8(high, endMarker));
  return {bitsOf(_mm256_cmpeq_epi8(low, carriageReturn), _mm256_cmpeq_epi8(high, carriageReturn)),
          bitsOf(_mm256_cmpeq_epi8(low, lineFeed), _mm256_cmpeq_epi8(high, lineFeed)),
          bitsOf(candidatesLow, candidatesHigh), bitsOf(rareLow, rareHigh)};
}

PlainChunk plainChunk(const std::uint8_t* bytes, PatternEnds pattern) {
  const __m256i carriageReturn = _mm256_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m256i lineFeed = _mm256_set1_epi8(static_cast<char>(kLineFeed));
  const __m256i dropped = _mm256_set1_epi8(static_cast<char>(kDroppedByte));
  const __m256i endMarker = _mm256_set1_epi8(static_cast<char>(kEndMarker));
  const __m256i first = _mm256_set1_epi8(static_cast<char>(pattern.first));
  const __m256i last = _mm256_set1_epi8(static_cast<char>(pattern.last));
  __m256i stops = _mm256_setzero_si256();
  __m256i lineBytes = _mm256_setzero_si256();
  for (std::size_t half = 0; half < kChunkBytes; half += 32) {
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + half));
    const __m256i shifted =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + half + pattern.lastOffset));
    const __m256i candidates =
        _mm256_and_si256(_mm256_cmpeq_epi8(word, first), _mm256_cmpeq_epi8(shifted, last));
    const __m256i rare =
        _mm256_or_si256(_mm256_cmpeq_epi8(word, dropped), _mm256_cmpeq_epi8(word, endMarker));
    stops = _mm256_or_si256(stops, _mm256_or_si256(candidates, rare));
    lineBytes = _mm256_or_si256(lineBytes, _mm256_or_si256(_mm256_cmpeq_epi8(word, carriageReturn),
                                                           _mm256_cmpeq_epi8(word, lineFeed)));
  }
  return {!_mm256_testz_si256(stops, stops), !_mm256_testz_si256(lineBytes, lineBytes)};
}

constexpr ByteFinder kAvx2{"avx2", &findChunks<&bits, &skipQuiet>, &passPlainChunks<&plainChunk>};

}  // namespace

const ByteFinder& avx2ByteFinder() { return kAvx2; }

}  // namespace korvelt
