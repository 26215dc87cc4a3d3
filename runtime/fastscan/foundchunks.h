#pragma once
// The chunks of a block that hold a byte sought, in order, asked of a byte finder a few at a
// time: the line scanner's queue of found chunks.

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

#include "runtime/fastscan/bytefinder.h"

namespace korvelt {

// The chunks asked of the finder at a time.
inline constexpr std::size_t kChunksPerFind = 32;

class FoundChunks {
 public:
  // The chunks from `from` on that start before `end`. `perFind` (1 to kChunksPerFind) bounds
  // the chunks asked for at a time: a reader that stops at its first line end asks for few,
  // lest the finder look far past it.
  FoundChunks(const ByteFinder& finder, const std::uint8_t* data, std::size_t from, std::size_t end,
              PatternEnds pattern, std::size_t perFind = kChunksPerFind)
      : finder_(finder), data_(data), next_(from), end_(end), pattern_(pattern), perFind_(perFind) {
    assert(perFind >= 1 && perFind <= kChunksPerFind);
  }

  // The next one, or none after the last.
  const FoundChunk* next() {
    if (at_ == count_) {
      if (next_ >= end_) return nullptr;
      count_ = finder_.find(data_, next_, end_, pattern_, found_.data(),
                            std::min(perFind_, nextFind_), next_);
      nextFind_ = kChunksPerFind;
      at_ = 0;
      if (count_ == 0) return nullptr;
    }
    return &found_[at_++];
  }
  // Goes on at the chunk at `from`, forgetting any found before it.
  void restartAt(std::size_t from) {
    next_ = from;
    count_ = at_ = 0;
  }
  // The next find asks for at most `chunks` chunks.
  void askNextFor(std::size_t chunks) { nextFind_ = chunks; }

 private:
  const ByteFinder& finder_;
  const std::uint8_t* data_;
  std::size_t next_;
  std::size_t end_;
  PatternEnds pattern_;
  std::size_t perFind_;
  std::array<FoundChunk, kChunksPerFind> found_;
  std::size_t nextFind_ = kChunksPerFind;
  std::size_t count_ = 0;
  std::size_t at_ = 0;
};

}  // namespace korvelt
