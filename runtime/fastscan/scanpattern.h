#pragma once
// The fixed pattern a line scanner looks for (1 to kLongestPattern bytes): its bytes, what a
// byte finder knows of it, and whether it starts at a place or where it first stands in a text.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "runtime/fastscan/bytefinder.h"

namespace korvelt {

class ScanPattern {
 public:
  explicit ScanPattern(std::string_view pattern);

  std::size_t size() const { return text_.size(); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(text_.data()); }
  PatternEnds ends() const { return {bytes()[0], bytes()[size() - 1], size() - 1}; }

  // Whether the pattern starts at `at`, which has the pattern's length readable behind it.
  bool startsAt(const std::uint8_t* at) const {
    const std::size_t length = size();
    if (length < sizeof(std::uint64_t)) return std::memcmp(at, bytes(), length) == 0;
    // Two words cover a pattern of up to sixteen bytes.
    const bool ends = wordAt(at) == head_ && wordAt(at + length - sizeof(std::uint64_t)) == tail_;
    if (!ends || length <= 2 * sizeof(std::uint64_t)) return ends;
    return std::memcmp(at, bytes(), length) == 0;
  }
  // The 1-based place of the pattern's first occurrence in `text`; 0: none.
  std::size_t firstIn(std::span<const std::uint8_t> text) const;

 private:
  static std::uint64_t wordAt(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
  }

  std::string text_;
  std::uint64_t head_ = 0;  // the first and the last eight bytes of a long pattern
  std::uint64_t tail_ = 0;
};

}  // namespace korvelt
