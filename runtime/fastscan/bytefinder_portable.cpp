// The byte finder in plain code, for every processor: the reference that the others are tested
// against. Eight bytes at a time it passes over stretches that hold no byte up to the highest
// line byte and no first byte of the pattern; a chunk that may hold one is looked at byte by byte.

#include <bit>
#include <cstring>

#include "runtime/fastscan/bitcount.h"
#include "runtime/fastscan/bytefinder.h"
#include "runtime/fastscan/chunkloop.h"
#include "runtime/linerule.h"

namespace korvelt {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

std::uint64_t loadWord(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Not 0 when a byte of `word` is below `bound` (at most 128).
std::uint64_t anyBelow(std::uint64_t word, std::uint64_t bound) {
  return (word - kOnes * bound) & ~word & kHighBits;
}

// Whether the chunk may hold a byte sought: none of its bytes is up to the highest line byte
// or the pattern's first byte when this says no.
bool mayHoldAny(const std::uint8_t* chunk, std::uint8_t first) {
  std::uint64_t any = 0;
  for (std::size_t at = 0; at < kChunkBytes; at += sizeof(std::uint64_t)) {
    const std::uint64_t word = loadWord(chunk + at);
    any |= anyBelow(word, kHighestLineByte + 1) | anyBelow(word ^ (kOnes * first), 1);
  }
  return any != 0;
}

ChunkBits bitsOf(const std::uint8_t* bytes, PatternEnds pattern) {
  ChunkBits found{};
  for (std::size_t at = 0; at < kChunkBytes; ++at) {
    const std::uint64_t bit = std::uint64_t{1} << at;
    const std::uint8_t byte = bytes[at];
    if (byte == kCarriageReturn) found.carriageReturns |= bit;
    if (byte == kLineFeed) found.lineFeeds |= bit;
    if (byte == kDroppedByte || byte == kEndMarker) found.rare |= bit;
    if (byte == pattern.first && bytes[at + pattern.lastOffset] == pattern.last) {
      found.candidates |= bit;
    }
  }
  return found;
}

std::size_t find(const std::uint8_t* data, std::size_t from, std::size_t end, PatternEnds pattern,
                 FoundChunk* found, std::size_t room, std::size_t& next) {
  std::size_t count = 0;
  std::size_t base = from;
  while (base < end && count < room) {
    if (mayHoldAny(data + base, pattern.first)) {
      const ChunkBits bits = bitsOf(data + base, pattern);
      if ((bits.carriageReturns | bits.lineFeeds | bits.candidates | bits.rare) != 0) {
        found[count++] = {base, bits};
      }
    }
    base += kChunkBytes;
  }
  next = base;
  return count;
}

constexpr ByteFinder kPortable{"portable", &find, &passPlainChunks<&plainChunkOfBits<&bitsOf>>,
                               &passPatternChunks<&patternChunkOfBits<&bitsOf>>};

}  // namespace

const ByteFinder& portableByteFinder() { return kPortable; }

namespace {

// 0x80 in each byte of `word` that is 0, and nothing else.
std::uint64_t zeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLowBits = ~kHighBits;
  return ~(((word & kLowBits) + kLowBits) | word | kLowBits);
}

// The high bits of the eight bytes of `word` as bits 0 to 7, byte 0 first: each lands in the
// top byte of the product at its own place, and no two terms of the product share a bit.
std::uint64_t gatheredHighBits(std::uint64_t word) {
  return ((word >> 7) * 0x0102040810204080) >> 56;
}

}  // namespace

RareBits rareBitsOf(const std::uint8_t* chunk) {
  RareBits found{};
  for (std::size_t at = 0; at < kChunkBytes; at += sizeof(std::uint64_t)) {
    const std::uint64_t word = loadWord(chunk + at);
    found.zeros |= gatheredHighBits(zeroBytes(word ^ (kOnes * kDroppedByte))) << at;
    found.endMarkers |= gatheredHighBits(zeroBytes(word ^ (kOnes * kEndMarker))) << at;
  }
  return found;
}

RareBits rareBitsOf(const std::uint8_t* chunk, std::uint64_t rare) {
  // A damaged log has a byte 0 in front of a line now and then: few bits, each looked at.
  if (bitCount(rare) > 8) return rareBitsOf(chunk);
  RareBits found{};
  for (; rare != 0; rare &= rare - 1) {
    const auto at = static_cast<unsigned>(std::countr_zero(rare));
    (chunk[at] == kEndMarker ? found.endMarkers : found.zeros) |= std::uint64_t{1} << at;
  }
  return found;
}

}  // namespace korvelt
