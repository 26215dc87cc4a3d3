#pragma once
// The bits set in a mask, in plain arithmetic: a build for the baseline processor would
// otherwise call a library routine for std::popcount on every chunk that asks.

#include <cstdint>

namespace korvelt {

constexpr std::uint32_t bitCount(std::uint64_t bits) {
  bits -= bits >> 1 & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + (bits >> 2 & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<std::uint32_t>((bits * 0x0101010101010101) >> 56);
}

}  // namespace korvelt
