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

// The byte masks of 16 bytes, one for each kind sought, given the bytes the pattern's last
// byte is looked for in.
struct Masks {
  uint8x16_t carriageReturns;
  uint8x16_t lineFeeds;
  uint8x16_t candidates;
  uint8x16_t rare;
};

uint8x16_t candidatesOf(uint8x16_t word, uint8x16_t shifted, PatternEnds pattern) {
  return vandq_u8(vceqq_u8(word, vdupq_n_u8(pattern.first)),
                  vceqq_u8(shifted, vdupq_n_u8(pattern.last)));
}

Masks masksOf(uint8x16_t word, uint8x16_t shifted, PatternEnds pattern) {
  const auto is = [word](std::uint8_t byte) { return vceqq_u8(word, vdupq_n_u8(byte)); };
  return {is(kCarriageReturn), is(kLineFeed), candidatesOf(word, shifted, pattern),
          vorrq_u8(is(kDroppedByte), is(kEndMarker))};
}

// All 0 for a chunk with no byte up to the highest line byte and no candidate.
ChunkBits bits(const std::uint8_t* bytes, PatternEnds pattern) {
  const uint8x16_t most = vdupq_n_u8(kHighestLineByte);
  const uint8x16x4_t words = vld1q_u8_x4(bytes);
  const uint8x16x4_t shifted = vld1q_u8_x4(bytes + pattern.lastOffset);
  uint8x16_t any = vdupq_n_u8(0);
  for (int part = 0; part < 4; ++part) {
    // Every line byte is up to the highest: one compare finds a chunk that holds none.
    any = vorrq_u8(any, vorrq_u8(vcleq_u8(words.val[part], most),
                                 candidatesOf(words.val[part], shifted.val[part], pattern)));
  }
  if (!anySet(any)) return {};
  Masks masks[4];
  for (int part = 0; part < 4; ++part) {
    masks[part] = masksOf(words.val[part], shifted.val[part], pattern);
  }
  const auto gathered = [&masks](uint8x16_t Masks::* kind) {
    return bitsOf(masks[0].*kind, masks[1].*kind, masks[2].*kind, masks[3].*kind);
  };
  return {gathered(&Masks::carriageReturns), gathered(&Masks::lineFeeds),
          gathered(&Masks::candidates), gathered(&Masks::rare)};
}

PlainChunk plainChunk(const std::uint8_t* bytes, PatternEnds pattern) {
  const uint8x16x4_t words = vld1q_u8_x4(bytes);
  const uint8x16x4_t shifted = vld1q_u8_x4(bytes + pattern.lastOffset);
  uint8x16_t stops = vdupq_n_u8(0);
  uint8x16_t lineBytes = vdupq_n_u8(0);
  for (int part = 0; part < 4; ++part) {
    const Masks masks = masksOf(words.val[part], shifted.val[part], pattern);
    stops = vorrq_u8(stops, vorrq_u8(masks.candidates, masks.rare));
    lineBytes = vorrq_u8(lineBytes, vorrq_u8(masks.carriageReturns, masks.lineFeeds));
  }
  return {anySet(stops), anySet(lineBytes)};
}

constexpr ByteFinder kNeon{"neon", &findChunks<&bits, &skipQuiet>, &passPlainChunks<&plainChunk>,
                           &passPatternChunks<&patternChunkOfBits<&bits>>};

}  // namespace

const ByteFinder& neonByteFinder() { return kNeon; }

}  // namespace korvelt
