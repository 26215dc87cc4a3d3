// The byte finder with NEON, which every 64-bit ARM processor has: a chunk in one load of four
// registers, sixteen bytes a compare. Built only for aarch64.

#include <arm_neon.h>

#include "runtime/fastscan/bytefinder.h"
#include "runtime/fastscan/chunkloop.h"
#include "runtime/linerule.h"

namespace korvelt {

namespace {

// Not 0 when some byte of `mask` (each byte 0 or 255) is set: narrowed to four bits a byte,
// so that one general register holds all sixteen.
bool anySet(uint8x16_t mask) {
  const uint8x8_t narrowed = vshrn_n_u16(vreinterpretq_u16_u8(mask), 4);
  return vget_lane_u64(vreinterpret_u64_u8(narrowed), 0) != 0;
}

// The bytes of 16 that are up to the highest line byte or the pattern's first.
uint8x16_t loud(uint8x16_t word, uint8x16_t most, uint8x16_t head) {
  return vorrq_u8(vcleq_u8(word, most), vceqq_u8(word, head));
}

// Whole chunks from `from` on, before `end`, in which no byte is loud. Returns where the first
// other chunk starts.
std::size_t skipQuiet(const std::uint8_t* data, std::size_t from, std::size_t end,
                      std::uint8_t first) {
  const uint8x16_t most = vdupq_n_u8(kHighestLineByte);
  const uint8x16_t head = vdupq_n_u8(first);
  std::size_t base = from;
  for (; base + kChunkBytes <= end; base += kChunkBytes) {
    const uint8x16x4_t words = vld1q_u8_x4(data + base);
    const uint8x16_t any =
        vorrq_u8(vorrq_u8(loud(words.val[0], most, head), loud(words.val[1], most, head)),
                 vorrq_u8(loud(words.val[2], most, head), loud(words.val[3], most, head)));
    if (anySet(any)) break;
  }
  return base;
}

// One bit a byte for the 64 bytes of four masks. NEON has no move of a byte mask: each byte
// keeps the bit of its place among eight, and three pairwise additions gather every eight
// into one byte.
std::uint64_t bitsOf(uint8x16_t first, uint8x16_t second, uint8x16_t third, uint8x16_t fourth) {
  const uint8x16_t weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  const uint8x16_t low = vpaddq_u8(vandq_u8(first, weights), vandq_u8(second, weights));
  const uint8x16_t high = vpaddq_u8(vandq_u8(third, weights), vandq_u8(fourth, weights));
  const uint8x16_t pairs = vpaddq_u8(low, high);
  return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(pairs, pairs)), 0);
}

// All 0 for a chunk with no byte up to the highest line byte and no candidate.
ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
  const uint8x16_t most = vdupq_n_u8(kHighestLineByte);
  const uint8x16_t first = vdupq_n_u8(pattern.first);
  const uint8x16_t last = vdupq_n_u8(pattern.last);
  const uint8x16x4_t words = vld1q_u8_x4(bytes);
  const uint8x16x4_t shifted = vld1q_u8_x4(bytes + pattern.lastOffset);
  uint8x16_t candidates[4];
  uint8x16_t any = vdupq_n_u8(0);
  for (int part = 0; part < 4; ++part) {
    candidates[part] =
        vandq_u8(vceqq_u8(words.val[part], first), vceqq_u8(shifted.val[part], last));
    // Every line byte is up to the highest: one compare finds a chunk that holds none.
    any = vorrq_u8(any, vorrq_u8(vcleq_u8(words.val[part], most), candidates[part]));
  }
  if (!anySet(any)) return {};
  const uint8x16_t carriageReturn = vdupq_n_u8(kCarriageReturn);
  const uint8x16_t lineFeed = vdupq_n_u8(kLineFeed);
  const uint8x16_t dropped = vdupq_n_u8(kDroppedByte);
  const uint8x16_t endMarker = vdupq_n_u8(kEndMarker);
  uint8x16_t carriageReturns[4], lineFeeds[4], rare[4];
  for (int part = 0; part < 4; ++part) {
    carriageReturns[part] = vceqq_u8(words.val[part], carriageReturn);
    lineFeeds[part] = vceqq_u8(words.val[part], lineFeed);
    rare[part] = vorrq_u8(vceqq_u8(words.val[part], dropped), vceqq_u8(words.val[part], endMarker));
  }
  return {bitsOf(carriageReturns[0], carriageReturns[1], carriageReturns[2], carriageReturns[3]),
          bitsOf(lineFeeds[0], lineFeeds[1], lineFeeds[2], lineFeeds[3]),
          bitsOf(candidates[0], candidates[1], candidates[2], candidates[3]),
          bitsOf(rare[0], rare[1], rare[2], rare[3])};
}

PlainChunk plainChunk(const std::uint8_t* bytes, PatternEnds pattern) {
  const uint8x16_t carriageReturn = vdupq_n_u8(kCarriageReturn);
  const uint8x16_t lineFeed = vdupq_n_u8(kLineFeed);
  const uint8x16_t dropped = vdupq_n_u8(kDroppedByte);
  const uint8x16_t endMarker = vdupq_n_u8(kEndMarker);
  const uint8x16_t first = vdupq_n_u8(pattern.first);
  const uint8x16_t last = vdupq_n_u8(pattern.last);
  const uint8x16x4_t words = vld1q_u8_x4(bytes);
  const uint8x16x4_t shifted = vld1q_u8_x4(bytes + pattern.lastOffset);
  uint8x16_t stops = vdupq_n_u8(0);
  uint8x16_t lineBytes = vdupq_n_u8(0);
  for (int part = 0; part < 4; ++part) {
    const uint8x16_t word = words.val[part];
    const uint8x16_t candidates =
        vandq_u8(vceqq_u8(word, first), vceqq_u8(shifted.val[part], last));
    const uint8x16_t rare = vorrq_u8(vceqq_u8(word, dropped), vceqq_u8(word, endMarker));
    stops = vorrq_u8(stops, vorrq_u8(candidates, rare));
    lineBytes =
        vorrq_u8(lineBytes, vorrq_u8(vceqq_u8(word, carriageReturn), vceqq_u8(word, lineFeed)));
  }
  return {anySet(stops), anySet(lineBytes)};
}

constexpr ByteFinder kNeon{"neon", &findChunks<&bits, &skipQuiet>, &passPlainChunks<&plainChunk>};

}  // namespace

const ByteFinder& neonByteFinder() { return kNeon; }

}  // namespace korvelt
