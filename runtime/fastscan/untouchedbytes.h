#pragma once
// Bytes that are always written before they are read, taken from the system untouched: pages
// that a run never writes never count towards its memory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace korvelt {

class UntouchedBytes {
 public:
  explicit UntouchedBytes(std::size_t size)
      : bytes_(std::make_unique_for_overwrite<std::uint8_t[]>(size)), size_(size) {}
  std::span<std::uint8_t> bytes() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_;
};

}  // namespace korvelt
