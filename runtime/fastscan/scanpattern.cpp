/*
 * Prepares a pattern for quick comparison at a place and finds where it first stands in a whole
 * text.
 */
#include "runtime/fastscan/scanpattern.h"

#include <cassert>

namespace korvelt {

ScanPattern::ScanPattern(std::string_view pattern) : text_(pattern) {
  assert(!pattern.empty() && pattern.size() <= kLongestPattern);
  if (size() >= sizeof(std::uint64_t)) {
    head_ = wordAt(bytes());
    // From 8 to 15 bytes the two words overlap; at 8 they are equal.
    tail_ = wordAt(bytes() + size() - sizeof(std::uint64_t));
  }
}

std::size_t ScanPattern::firstIn(std::span<const std::uint8_t> text) const {
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
  const std::size_t at = bytes.find(text_);
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace korvelt
