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

// The byte masks of the 16 bytes at `bytes`, one for each kind sought.
struct Masks {
  __m128i carriageReturns;
  __m128i lineFeeds;
  __m128i candidates;
  __m128i rare;
};

Masks masksOf(const std::uint8_t* bytes, PatternEnds pattern) {
  const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i shifted =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + pattern.lastOffset));
  const auto is = [](__m128i lanes, std::uint8_t byte) {
    return _mm_cmpeq_epi8(lanes, _mm_set1_epi8(static_cast<char>(byte)));
  };
  return {is(word, kCarriageReturn), is(word, kLineFeed),
          _mm_and_si128(is(word, pattern.first), is(shifted, pattern.last)),
          _mm_or_si128(is(word, kDroppedByte), is(word, kEndMarker))};
}

// All 0 for a chunk that holds nothing sought.
ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
  __m128i carriageReturns[4], lineFeeds[4], candidates[4], rare[4];
  __m128i any = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const Masks masks = masksOf(bytes + 16 * part, pattern);
    carriageReturns[part] = masks.carriageReturns;
    lineFeeds[part] = masks.lineFeeds;
    candidates[part] = masks.candidates;
    rare[part] = masks.rare;
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(carriageReturns[part], lineFeeds[part]),
                                         _mm_or_si128(candidates[part], rare[part])));
  }
  if (_mm_movemask_epi8(any) == 0) return {};
  return {bitsOf(carriageReturns), bitsOf(lineFeeds), bitsOf(candidates), bitsOf(rare)};
}

PlainChunk plainChunk(const std::uint8_t* bytes, PatternEnds pattern) {
  __m128i stops = _mm_setzero_si128();
  __m128i lineBytes = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const Masks masks = masksOf(bytes + 16 * part, pattern);
    stops = _mm_or_si128(stops, _mm_or_si128(masks.candidates, masks.rare));
    lineBytes = _mm_or_si128(lineBytes, _mm_or_si128(masks.carriageReturns, masks.lineFeeds));
  }
  return {_mm_movemask_epi8(stops) != 0, _mm_movemask_epi8(lineBytes) != 0};
}

constexpr ByteFinder kSse2{"sse2", &findChunks<&bits, &skipQuiet>, &passPlainChunks<&plainChunk>,
                           &passPatternChunks<&patternChunkOfBits<&bits>>};

}  // namespace

const ByteFinder& sse2ByteFinder() { return kSse2; }

}  // namespace korvelt
