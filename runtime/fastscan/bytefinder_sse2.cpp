// The byte finder with SSE2, which every x86-64 processor has: sixteen bytes a compare. Built
// only for x86-64.

#include <immintrin.h>

#include "runtime/fastscan/bytefinder.h"
#include "runtime/fastscan/chunkloop.h"
#include "runtime/linerule.h"

namespace korvelt {

namespace {

// Whole chunks from `from` on, before `end`, in which no byte is up to the highest line byte
// or the pattern's first byte (bytes from 128 up are let through too: one signed compare finds
// all). Returns where the first other chunk starts.
std::size_t skipQuiet(const std::uint8_t* data, std::size_t from, std::size_t end,
                      std::uint8_t first) {
  const __m128i above = _mm_set1_epi8(static_cast<char>(kHighestLineByte + 1));
  const __m128i head = _mm_set1_epi8(static_cast<char>(first));
  std::size_t base = from;
  for (; base + kChunkBytes <= end; base += kChunkBytes) {
    __m128i any = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
      const __m128i word =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + base + 16 * part));
      any =
          _mm_or_si128(any, _mm_or_si128(_mm_cmplt_epi8(word, above), _mm_cmpeq_epi8(word, head)));
    }
    if (_mm_movemask_epi8(any) != 0) break;
  }
  return base;
}

std::uint64_t bitsOf(const __m128i (&parts)[4]) {
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    const auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(parts[part]));
    mask |= std::uint64_t{bits} << (16 * part);
  }
  return mask;
}

// All 0 for a chunk that holds nothing sought.
ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
  const __m128i carriageReturn = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i dropped = _mm_set1_epi8(static_cast<char>(kDroppedByte));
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
    rare[part] = _mm_or_si128(_mm_cmpeq_epi8(word, dropped), _mm_cmpeq_epi8(word, endMarker));
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(carriageReturns[part], lineFeeds[part]),
                                         _mm_or_si128(candidates[part], rare[part])));
  }
  if (_mm_movemask_epi8(any) == 0) return {};
  return {bitsOf(carriageReturns), bitsOf(lineFeeds), bitsOf(candidates), bitsOf(rare)};
}

PlainChunk plainChunk(const std::uint8_t* bytes, PatternEnds pattern) {
  const __m128i carriageReturn = _mm_set1_epi8(static_cast<char>(kCarriageReturn));
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(kLineFeed));
  const __m128i dropped = _mm_set1_epi8(static_cast<char>(kDroppedByte));
  const __m128i endMarker = _mm_set1_epi8(static_cast<char>(kEndMarker));
  const __m128i first = _mm_set1_epi8(static_cast<char>(pattern.first));
  const __m128i last = _mm_set1_epi8(static_cast<char>(pattern.last));
  __m128i stops = _mm_setzero_si128();
  __m128i lineBytes = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const __m128i shifted =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pattern.lastOffset + 16 * part));
    const __m128i candidates =
        _mm_and_si128(_mm_cmpeq_epi8(word, first), _mm_cmpeq_epi8(shifted, last));
    const __m128i rare =
        _mm_or_si128(_mm_cmpeq_epi8(word, dropped), _mm_cmpeq_epi8(word, endMarker));
    stops = _mm_or_si128(stops, _mm_or_si128(candidates, rare));
    lineBytes = _mm_or_si128(lineBytes, _mm_or_si128(_mm_cmpeq_epi8(word, carriageReturn),
                                                     _mm_cmpeq_epi8(word, lineFeed)));
  }
  return {_mm_movemask_epi8(stops) != 0, _mm_movemask_epi8(lineBytes) != 0};
}

constexpr ByteFinder kSse2{"sse2", &findChunks<&bits, &skipQuiet>, &passPlainChunks<&plainChunk>};

}  // namespace

const ByteFinder& sse2ByteFinder() { return kSse2; }

}  // namespace korvelt
