#pragma once
// The line scanner's arithmetic on the bit masks of one chunk (bit i for byte i), and the
// chunk seam: what the byte before the next chunk was, which the line rule needs for its
// first byte. For the scanner's own files; the finders keep to bitcount.h.

#include <bit>
#include <cstddef>
#include <cstdint>

#include "runtime/fastscan/bytefinder.h"
#include "runtime/linerule.h"

namespace korvelt {

using ChunkLineBytes = LineBytes<std::uint64_t>;
using ChunkLineRoles = LineRoles<std::uint64_t>;

// Bits from `from` (0 to 64) on.
inline std::uint64_t bitsFrom(std::size_t from) {
  return from >= kChunkBytes ? 0 : ~std::uint64_t{0} << from;
}
// Bits below `to` (0 to 64).
inline std::uint64_t bitsBelow(std::size_t to) {
  return to >= kChunkBytes ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
}
// Whether the bit after `bit` is set; the one after the chunk's last bit is the next chunk's.
inline std::uint64_t nextBit(std::uint64_t bits, std::size_t bit) { return bits >> bit >> 1 & 1; }
// One past the highest bit of a non-zero mask.
inline std::size_t pastHighest(std::uint64_t bits) {
  return kChunkBytes - static_cast<std::size_t>(std::countl_zero(bits));
}
// Whether a mask has at most one bit.
inline bool singleBit(std::uint64_t bits) { return (bits & (bits - 1)) == 0; }
// The chunk's last bit, as bit 0.
inline std::uint64_t lastBit(std::uint64_t bits) { return bits >> (kChunkBytes - 1); }

// The line bytes of the chunk at `bytes`, from the finder's bits: zeros and end markers are
// told apart only in a chunk that has one. Bytes outside `valid` count as text.
inline ChunkLineBytes chunkLineBytes(const std::uint8_t* bytes, const ChunkBits& bits,
                                     std::uint64_t valid) {
  ChunkLineBytes kinds{bits.carriageReturns & valid, bits.lineFeeds & valid, 0, 0};
  if ((bits.rare & valid) != 0) {
    const RareBits rare = rareBitsOf(bytes, bits.rare);
    kinds.dropped = rare.zeros & valid;
    kinds.endMarker = rare.endMarkers & valid;
  }
  return kinds;
}
// The line bytes of a chunk whose bits show neither byte 0 nor byte 26.
inline ChunkLineBytes lineEndBytes(const ChunkBits& bits) {
  return {bits.carriageReturns, bits.lineFeeds, 0, 0};
}

// What the byte before the next chunk was: the kinds of the last byte of the chunk scanned
// last, and whether it ended a line or was a zero in front of a line's text (the lead-in). A
// chunk that does not follow that one right after comes after a chunk the finder passed by,
// whose last byte is text.
class ChunkSeam {
 public:
  // The seam before the chunk at `base`, which is scanned next.
  void continueAt(std::size_t base) {
    if (base != nextBase_) {
      lastBefore_ = {};
      leadIn_ = 0;
    }
    nextBase_ = base + kChunkBytes;
  }
  // The seam before `base`, after a pass that ended there and whose last byte is `before`.
  void resumeAt(std::size_t base, std::uint8_t before) {
    const LineBytes<bool> kinds = lineBytesOf(before);
    lastBefore_ = {kinds.carriageReturn, kinds.lineFeed, kinds.dropped, kinds.endMarker};
    leadIn_ = lastBefore_.carriageReturn | lastBefore_.lineFeed;
    nextBase_ = base;
  }

  // The kinds of the byte before each of `bytes`: the same lanes one byte on.
  ChunkLineBytes before(const ChunkLineBytes& bytes) const {
    return {bytes.carriageReturn << 1 | lastBefore_.carriageReturn,
            bytes.lineFeed << 1 | lastBefore_.lineFeed, bytes.dropped << 1 | lastBefore_.dropped,
            bytes.endMarker << 1 | lastBefore_.endMarker};
  }
  // Bit 0: whether the chunk's first byte starts a line's text or its zeros in front.
  std::uint64_t leadIn() const { return leadIn_; }

  // The chunk of `bytes` is scanned; `leadIns` are those of its bytes after which a line's
  // text or zeros in front of it may start.
  void leave(const ChunkLineBytes& bytes, std::uint64_t leadIns) {
    lastBefore_ = {lastBit(bytes.carriageReturn), lastBit(bytes.lineFeed), lastBit(bytes.dropped),
                   lastBit(bytes.endMarker)};
    leadIn_ = lastBit(leadIns) & 1;
  }

 private:
  ChunkLineBytes lastBefore_{};
  std::uint64_t leadIn_ = 0;
  std::size_t nextBase_ = 0;
};

}  // namespace korvelt
