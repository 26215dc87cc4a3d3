#pragma once
// The loop of the vector byte finders, written once: a chunk that holds anything sought is
// handed back with its bits; a run of chunks that hold nothing sought is passed over by the
// finder's own quick test. Each finder's file instantiates it with its own two steps, which
// live in its anonymous namespace: the instance then has internal linkage, so the linker can
// never hand one finder's instructions to another file.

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

}  // namespace korvelt
