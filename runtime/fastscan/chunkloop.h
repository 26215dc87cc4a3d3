#pragma once
// The loops of the byte finders, written once. findChunks (the vector finders'): a chunk that
// holds anything sought is handed back with its bits; a run of chunks that hold nothing sought
// is passed over by the finder's own quick test. passPlainChunks (every finder's): chunks of
// plain text and line ends are passed over; passPatternChunks also passes chunks with
// candidates, noting where the pattern starts in them. Each finder's file instantiates them with
// its own steps, which live in its anonymous namespace: the instance then has internal linkage, so
// the linker can never hand one finder's instructions to another file.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/fastscan/bitcount.h"
#include "runtime/fastscan/bytefinder.h"

namespace korvelt {

// `bitsOf(chunk, pattern)` gives the bits of the chunk at `chunk`; `skipQuiet(data, from, end,
// first)` the start of the first chunk from `from` on that may hold a byte sought.
template <auto bitsOf, auto skipQuiet>
std::size_t findChunks(const std::uint8_t* data, std::size_t from, std::size_t end,
                       PatternEnds pattern, FoundChunk* found, std::size_t room,
                       std::size_t& next) {
  std::size_t count = 0;
  std::size_t base = from;
  while (base < end && count < room) {
    const ChunkBits chunk = bitsOf(data + base, pattern);
    if ((chunk.carriageReturns | chunk.lineFeeds | chunk.candidates | chunk.rare) != 0) {
      found[count++] = {base, chunk};
      base += kChunkBytes;
    } else {
      // Most chunks of a log of long lines hold nothing sought.
      base = skipQuiet(data, base + kChunkBytes, end, pattern.first);
    }
  }
  next = base;
  return count;
}

// What passPlainChunks needs to know of a chunk.
struct PlainChunk {
  bool stops;        // it holds a candidate or a rare byte
  bool hasLineByte;  // it holds a CR or a LF
};

// A finder's PlainChunk from its ChunkBits, where it has no quicker way.
template <auto bitsOf>
PlainChunk plainChunkOfBits(const std::uint8_t* chunk, PatternEnds pattern) {
  const ChunkBits bits = bitsOf(chunk, pattern);
  return {(bits.candidates | bits.rare) != 0, (bits.carriageReturns | bits.lineFeeds) != 0};
}

// The stretches of ByteFinder::passPlain, whatever a chunk of one may hold: `takeChunk(at)`
// tells of the chunk at `at` whether it stops the pass and whether it holds a line byte.
template <class TakeChunk>
std::size_t passStretches(std::size_t from, std::size_t end, std::size_t stretch,
                          TakeChunk takeChunk) {
  const std::size_t stretchBytes = stretch * kChunkBytes;
  std::size_t base = from;
  while (base + kChunkBytes <= end) {
    // The last stretch before `end` may be cut short; it passes without a line byte.
    const std::size_t stretchEnd = end - base >= stretchBytes ? base + stretchBytes : end;
    bool lineByte = false;
    std::size_t at = base;
    for (; !lineByte && at + kChunkBytes <= stretchEnd; at += kChunkBytes) {
      const PlainChunk chunk = takeChunk(at);
      if (chunk.stops) return at;
      lineByte = chunk.hasLineByte;
    }
    // Once the stretch has a line byte, its other chunks are asked only whether they stop it
    // (the compiler drops the rest of what takeChunk finds).
    for (; at + kChunkBytes <= stretchEnd; at += kChunkBytes) {
      if (takeChunk(at).stops) return at;
    }
    if (stretchEnd - base < stretchBytes) return at;
    if (!lineByte) return base;
    base = stretchEnd;
  }
  return base;
}

// `plainChunkOf(chunk, pattern)` tells what the chunk at `chunk` holds; see
// ByteFinder::passPlain.
template <auto plainChunkOf>
std::size_t passPlainChunks(const std::uint8_t* data, std::size_t from, std::size_t end,
                            PatternEnds pattern, std::size_t stretch) {
  return passStretches(from, end, stretch,
                       [&](std::size_t at) { return plainChunkOf(data + at, pattern); });
}

// What passPatternChunks needs to know of a chunk.
struct PatternChunk {
  std::uint64_t candidates;
  std::uint64_t lineBytes;  // its CRs and LFs
  RareBits rare;
};

// A finder's PatternChunk from its ChunkBits, where it has no quicker way.
template <auto bitsOf>
PatternChunk patternChunkOfBits(const std::uint8_t* chunk, PatternEnds pattern) {
  const ChunkBits bits = bitsOf(chunk, pattern);
  return {bits.candidates, bits.carriageReturns | bits.lineFeeds,
          bits.rare == 0 ? RareBits{} : rareBitsOf(chunk, bits.rare)};
}

// `patternChunkOf(chunk, pattern)` tells what the chunk at `chunk` holds; see
// ByteFinder::passPatterns.
template <auto patternChunkOf>
std::size_t passPatternChunks(const std::uint8_t* data, std::size_t from, std::size_t end,
                              PatternEnds ends, const std::uint8_t* pattern,
                              std::size_t patternLength, std::size_t stretch, bool lineByteBefore,
                              std::size_t* starts, std::size_t room, std::size_t& count) {
  // Two words cover a pattern of 8 to 16 bytes; a library compare would cost more than the
  // pass gains.
  const auto wordAt = [](const std::uint8_t* bytes) {
    std::uint64_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    return word;
  };
  const bool inTwoWords = patternLength >= 8 && patternLength <= 16;
  const std::uint64_t head = inTwoWords ? wordAt(pattern) : 0;
  const std::uint64_t tail = inTwoWords ? wordAt(pattern + patternLength - 8) : 0;
  const auto startsAt = [&](const std::uint8_t* bytes) {
    if (inTwoWords) return wordAt(bytes) == head && wordAt(bytes + patternLength - 8) == tail;
    return std::memcmp(bytes, pattern, patternLength) == 0;
  };
  std::size_t found = 0;  // kept apart from `starts`, which it could alias
  bool open = false;      // a start has been noted since the last line byte
  // The last byte before the chunk is a line byte or a zero that follows one.
  std::uint64_t leadIn = lineByteBefore ? 1 : 0;
  const std::size_t stop = passStretches(from, end, stretch, [&](std::size_t at) {
    const PatternChunk chunk = patternChunkOf(data + at, ends);
    const std::uint64_t leadingZeros = leadingRuns(chunk.rare.zeros, chunk.lineBytes << 1 | leadIn);
    // A chunk has room for at most one start after each of its bytes.
    if (chunk.rare.endMarkers != 0 || leadingZeros != chunk.rare.zeros ||
        (chunk.candidates != 0 && room - found < kChunkBytes)) {
      return PlainChunk{true, false};
    }
    leadIn = (chunk.lineBytes | leadingZeros) >> (kChunkBytes - 1);
    std::uint64_t lineBytes = chunk.lineBytes;
    for (std::uint64_t candidates = chunk.candidates; candidates != 0;
         candidates &= candidates - 1) {
      // A builtin, not std::countr_zero: no shared inline code may come into a finder's file.
      const int bit = __builtin_ctzll(candidates);
      // Without branches on where the line bytes stand, which varies from line to line.
      const std::uint64_t below = (std::uint64_t{1} << bit) - 1;
      open = open && (lineBytes & below) == 0;
      lineBytes &= ~below;
      const bool startsHere = !open && startsAt(data + at + bit);
      starts[found] = at + static_cast<std::size_t>(bit);  // within the room checked above
      found += startsHere ? 1 : 0;
      open = open || startsHere;
    }
    open = open && lineBytes == 0;
    return PlainChunk{false, chunk.lineBytes != 0};
  });
  count = found;
  return stop;
}

}  // namespace korvelt
