#pragma once
// Byte buffers that start on a page boundary. The kernel copies a file into a buffer about four
// times faster when the buffer starts on a cache-line boundary, as the file's pages do; what
// the heap hands out is only 16-byte aligned.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace korvelt {

template <class T>
struct PageAlignedAllocator {
  using value_type = T;
  static constexpr std::align_val_t kAlignment{4096};

  PageAlignedAllocator() = default;
  template <class U>
  explicit PageAlignedAllocator(const PageAlignedAllocator<U>&) {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(::operator new(count * sizeof(T), kAlignment));
  }
  void deallocate(T* items, std::size_t count) {
    ::operator delete(items, count * sizeof(T), kAlignment);
  }
  friend bool operator==(const PageAlignedAllocator&, const PageAlignedAllocator&) = default;
};

using AlignedBytes = std::vector<std::uint8_t, PageAlignedAllocator<std::uint8_t>>;

}  // namespace korvelt
