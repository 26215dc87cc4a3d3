#pragma once
// The bytes of a stretch that a line keeps: all but byte 0, which the line rule drops. The
// line scanner's own helpers for lines with zeros.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/linerule.h"

namespace korvelt {

// Past the dropped bytes from `at` on, before `end`: eight at a time through a long run. A
// damaged log has one in front of every line, so a single one is passed in line.
[[gnu::always_inline]] inline const std::uint8_t* pastDropped(const std::uint8_t* at,
                                                              const std::uint8_t* end) {
  static_assert(kDroppedByte == 0);
  if (end - at >= 2 && at[1] != kDroppedByte && lineRole(at[0]) == ByteRole::dropped) {
    return at + 1;
  }
  for (std::uint64_t word; end - at >= 8 && (std::memcpy(&word, at, 8), word == 0);) at += 8;
  while (at < end && lineRole(*at) == ByteRole::dropped) ++at;
  return at;
}

// Calls `keep` with each stretch of [begin, end) that holds no dropped byte, in order; the
// stretches are found by memchr, the runs between them by pastDropped.
template <class Keep>
void forEachKeptStretch(const std::uint8_t* begin, const std::uint8_t* end, Keep keep) {
  while (begin < end) {
    const void* dropped = std::memchr(begin, kDroppedByte, static_cast<std::size_t>(end - begin));
    const std::uint8_t* stop = dropped != nullptr ? static_cast<const std::uint8_t*>(dropped) : end;
    if (stop > begin) keep(begin, static_cast<std::size_t>(stop - begin));
    begin = pastDropped(stop, end);
  }
}

inline std::size_t keptBytes(const std::uint8_t* begin, const std::uint8_t* end) {
  std::size_t kept = 0;
  forEachKeptStretch(begin, end, [&](const std::uint8_t*, std::size_t count) { kept += count; });
  return kept;
}

}  // namespace korvelt
