#pragma once
// The loops of the byte finders, written once. findChunks (the vector finders'): a chunk that
// holds anything sought is handed back with its bits; a run of chunks that hold nothing sought
// is passed over by the finder's own quick test. passPlainChunks (every finder's): chunks of
// plain text and line ends are passed over. Each finder's file instantiates them with its own
// steps, which live in its anonymous namespace: the instance then has internal linkage, so the
// linker can never hand one finder's instructions to another file.

#include <cstddef>
#include <cstdint>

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

// `plainChunkOf(chunk, pattern)` tells what the chunk at `chunk` holds; see
// ByteFinder::passPlain.
template <auto plainChunkOf>
std::size_t passPlainChunks(const std::uint8_t* data, std::size_t from, std::size_t end,
                            PatternEnds pattern, std::size_t stretch) {
  const std::size_t stretchBytes = stretch * kChunkBytes;
  std::size_t base = from;
  while (base + kChunkBytes <= end) {
    // The last stretch before `end` may be cut short; it passes without a line byte.
    const std::size_t stretchEnd = end - base >= stretchBytes ? base + stretchBytes : end;
    bool lineByte = false;
    std::size_t at = base;
    for (; at + kChunkBytes <= stretchEnd; at += kChunkBytes) {
      const PlainChunk chunk = plainChunkOf(data + at, pattern);
      if (chunk.stops) return at;
      lineByte = lineByte || chunk.hasLineByte;
    }
    if (stretchEnd - base < stretchBytes) return at;
    if (!lineByte) return base;
    base = stretchEnd;
  }
  return base;
}

}  // namespace korvelt
