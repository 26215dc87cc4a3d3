#pragma once
// Arithmetic on the bit masks of a chunk, for the scanner and the finders. Each is static:
// every file has its own copy, so that a finder's instructions never stand in for another's.
// (The chunk loops that call them are instantiated with each finder's own steps and so have
// internal linkage too: each file's loop calls its own copy.)

#include <cstdint>

namespace korvelt {

// The bits set in a mask, in plain arithmetic: a build for the baseline processor would
// otherwise call a library routine for std::popcount on every chunk that asks.
static constexpr std::uint32_t bitCount(std::uint64_t bits) {
  bits -= bits >> 1 & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::uint32_t>((bits * 0x0101010101010101) >> 56);
}

// The runs of `bits` that begin at a bit of `starts`.
static constexpr std::uint64_t leadingRuns(std::uint64_t bits, std::uint64_t starts) {
  return bits & ~(bits + (bits & starts));
}

}  // namespace korvelt
