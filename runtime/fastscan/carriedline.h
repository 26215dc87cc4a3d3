#pragma once
// The line that goes on from one block into the next: its bytes so far, kept up to the longest
// text a value can hold, so that memory stays the same for any line; and where it ends in the
// next block.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/fastscan/blockscan.h"
#include "runtime/fastscan/bytefinder.h"

namespace korvelt {

class CarriedLine {
 public:
  CarriedLine();
  CarriedLine(const CarriedLine&) = delete;
  CarriedLine& operator=(const CarriedLine&) = delete;

  // Whether a line is unfinished, and its bytes so far, byte 0 dropped.
  bool inProgress() const { return raw_ > 0 || heldEnd_ > heldBegin_ || endWaits_; }
  std::size_t gatheredLength() const { return gathered_ + heldGathered_; }

  // The start of a line at the end of a block, from `begin` to `end`: taken in by takeHeld,
  // once the lines of the block's batch, among them the line carried before, have been used.
  void hold(const std::uint8_t* begin, const std::uint8_t* end);
  // The line held has ended at the block's last byte, `ending`, which the next one may join.
  void waitForEnd(std::uint8_t ending) {
    endWaits_ = true;
    waitingEnd_ = ending;
  }
  // Before the bytes held go.
  void takeHeld();

  // Where the line carried so far goes on in `block`: it takes the block's bytes up to its
  // end, or all of them; `blockStart` is where the block's own lines start, and `ended` tells
  // whether the line has ended (its bytes are then to be given, and forgotten).
  struct Continuation {
    std::size_t blockStart;
    bool ended;
  };
  Continuation continueIn(ScanBlock& block, const ByteFinder& finder);

  // The line's bytes (the first kMaxTextLength of a longer one) and its length.
  std::span<const std::uint8_t> text() const { return {carry_.data(), kept_}; }
  std::size_t length() const { return gathered_; }
  // The bytes a line's text may stand in.
  std::span<const std::uint8_t> buffer() const { return carry_; }
  void forget();

 private:
  void append(const std::uint8_t* bytes, std::size_t count, bool hasZero);

  std::vector<std::uint8_t> carry_;
  std::size_t kept_ = 0;      // bytes kept in carry_
  std::size_t gathered_ = 0;  // bytes of the line so far, byte 0 dropped
  std::size_t raw_ = 0;       // bytes of the line so far, byte 0 included
  const std::uint8_t* heldBegin_ = nullptr;
  const std::uint8_t* heldEnd_ = nullptr;
  std::size_t heldGathered_ = 0;
  bool endWaits_ = false;
  std::uint8_t waitingEnd_ = 0;
};

}  // namespace korvelt
