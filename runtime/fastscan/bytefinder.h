#pragma once
// The seam between the fast scan and the instructions that find its bytes. A byte finder looks
// at a block 64 bytes (a chunk) at a time and hands back, for every chunk that holds a byte
// sought, one bit per byte for each kind sought: the line bytes of runtime/linerule.h and the
// places where a pattern may start; its passPatterns also compares the whole pattern at each
// such place. It says nothing of what the bytes mean to the lines: that is the line rule's
// business. All implementations give the same bits, each in a file of its own:
// bytefinder_portable.cpp (every build), bytefinder_sse2.cpp and bytefinder_avx2.cpp (x86-64),
// bytefinder_neon.cpp (aarch64).
//
// The interface, which a new implementation fills in and nothing else: ChunkBits, FoundChunk,
// PatternEnds, ByteFinder (a name, `find`, `passPlain` and `passPatterns`), and one function
// returning the finder, declared below with the others; byteFinders() in bytefinder.cpp lists it
// when the build and the processor can run it.

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvelt {

inline constexpr std::size_t kChunkBytes = 64;
// The longest pattern a finder looks for.
inline constexpr std::size_t kLongestPattern = 64;
// How far past the start of its last chunk a finder reads: the chunk, then the pattern's last
// byte as far on as the pattern is long.
inline constexpr std::size_t kFinderReach = kChunkBytes + kLongestPattern;

// The places of one chunk, bit i for byte i of the chunk.
struct ChunkBits {
  std::uint64_t carriageReturns;
  std::uint64_t lineFeeds;
  std::uint64_t candidates;  // the pattern's first byte, with its last byte where it belongs
  std::uint64_t rare;        // bytes 0 and 26 together: rareBitsOf tells them apart
};

struct RareBits {
  std::uint64_t zeros;
  std::uint64_t endMarkers;
};

// What a finder knows of the pattern: its first and last byte and how far apart they stand.
struct PatternEnds {
  std::uint8_t first;
  std::uint8_t last;
  std::size_t lastOffset;  // below kLongestPattern
};

struct FoundChunk {
  std::size_t base;  // the chunk's offset in the data
  ChunkBits bits;
};

struct ByteFinder {
  const char* name;
  // Looks at the chunks of `data` that start at `from`, `from` + 64, ... before `end`, and puts
  // each one whose ChunkBits are not all 0 into `found`, in order, until `room` are there.
  // Gives how many it put and sets `next` to the start of the first chunk it did not look at.
  // Each chunk is read whole, with its pattern bytes: `data` must be readable to kFinderReach
  // bytes past the start of the last chunk. Bits for bytes at `end` or after it mean nothing
  // but are the same in every finder.
  std::size_t (*find)(const std::uint8_t* data, std::size_t from, std::size_t end,
                      PatternEnds pattern, FoundChunk* found, std::size_t room, std::size_t& next);
  // Passes over the whole chunks of `data` from `from` on, `from` + 64, ..., that end by `end`
  // and hold neither a candidate nor a rare byte, as long as every `stretch` chunks in a row
  // from `from` on hold a CR or a LF (fewer left before `end` need none): gives the start of
  // the first chunk not passed over (one with such a byte, or the first of `stretch` chunks
  // without a line byte), or of the first that would reach past `end`. So each line byte passed
  // over, and the place given, stands fewer than `2 * stretch` chunks' bytes after the line byte
  // before it or after `from`. The same reach as `find`.
  std::size_t (*passPlain)(const std::uint8_t* data, std::size_t from, std::size_t end,
                           PatternEnds pattern, std::size_t stretch);
  // Passes over chunks as passPlain does, save that neither candidates nor zeros that follow
  // a CR or a LF (or such a zero; `lineByteBefore` tells whether the byte before `from` is a CR
  // or a LF) stop the pass. In a chunk with candidates, each place where the whole `pattern`
  // (`patternLength` bytes) starts with no other such place between it and the CR or LF before
  // it (or `from`) is put into `starts`, in order; `count` tells how many. A chunk that would
  // leave fewer than 64 places of `room` stops the pass. Reads the same as `find`.
  std::size_t (*passPatterns)(const std::uint8_t* data, std::size_t from, std::size_t end,
                              PatternEnds ends, const std::uint8_t* pattern,
                              std::size_t patternLength, std::size_t stretch, bool lineByteBefore,
                              std::size_t* starts, std::size_t room, std::size_t& count);
};

// The finders this build and this processor can run, chosen once: the best first, the
// portable one last.
std::span<const ByteFinder* const> byteFinders();
inline const ByteFinder& bestByteFinder() { return *byteFinders().front(); }

// The zeros and the end markers among the 64 bytes at `chunk`, for a chunk with rare bits;
// eight bytes at a time, or, given the chunk's `rare` bits, by those bits when they are few.
RareBits rareBitsOf(const std::uint8_t* chunk);
RareBits rareBitsOf(const std::uint8_t* chunk, std::uint64_t rare);

// The implementations; use byteFinders() rather than these.
const ByteFinder& portableByteFinder();
const ByteFinder& sse2ByteFinder();
const ByteFinder& avx2ByteFinder();
const ByteFinder& neonByteFinder();

}  // namespace korvelt
