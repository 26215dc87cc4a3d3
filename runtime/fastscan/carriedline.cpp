#include "runtime/fastscan/carriedline.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/fastscan/chunkbits.h"
#include "runtime/fastscan/foundchunks.h"
#include "runtime/fastscan/keptbytes.h"
#include "runtime/linerule.h"
#include "runtime/textvalue.h"

namespace korvelt {

namespace {

// A carried line is kept up to the longest text; readLine refuses any longer line anyway.
constexpr std::size_t kCarryBytes = kMaxTextLength;

struct LineStop {
  std::size_t at;      // the block's length when there is none
  bool droppedBefore;  // a zero stands before it
};

// The first line end or end of the data in the block, and whether a dropped byte stands
// before it. The carried line's last byte is no line end that the first byte could join.
LineStop firstStop(const ScanBlock& block, const ByteFinder& finder) {
  // A pattern of byte 0 adds nothing to what the finder looks for anyway.
  FoundChunks chunks(finder, block.data, 0, block.length, PatternEnds{0, 0, 0}, 1);
  bool droppedBefore = false;
  ChunkSeam seam;
  for (const FoundChunk* chunk; (chunk = chunks.next()) != nullptr;) {
    seam.continueAt(chunk->base);
    const ChunkLineBytes bytes = chunkLineBytes(block.data + chunk->base, chunk->bits,
                                                bitsBelow(block.length - chunk->base));
    const ChunkLineRoles roles = lineRoles(bytes, seam.before(bytes));
    seam.leave(bytes, 0);
    if (const std::uint64_t found = roles.endsLine | roles.endsData; found != 0) {
      const std::size_t at = chunk->base + static_cast<std::size_t>(std::countr_zero(found));
      return {at, droppedBefore || (roles.dropped & bitsBelow(at - chunk->base)) != 0};
    }
    droppedBefore = droppedBefore || roles.dropped != 0;
  }
  return {block.length, droppedBefore};
}

}  // namespace

CarriedLine::CarriedLine() : carry_(kCarryBytes) {}

// The tail's zeros are counted here, once a block: the block scan does not flag those in front
// of its text.
void CarriedLine::hold(const std::uint8_t* begin, const std::uint8_t* end) {
  heldBegin_ = begin;
  heldEnd_ = end;
  heldGathered_ = keptBytes(begin, end);
}

void CarriedLine::takeHeld() {
  if (heldEnd_ > heldBegin_) {
    const auto count = static_cast<std::size_t>(heldEnd_ - heldBegin_);
    append(heldBegin_, count, heldGathered_ < count);
  }
  heldBegin_ = heldEnd_ = nullptr;
  heldGathered_ = 0;
}

CarriedLine::Continuation CarriedLine::continueIn(ScanBlock& block, const ByteFinder& finder) {
  const std::uint8_t* data = block.data;
  if (endWaits_) {
    endWaits_ = false;
    return {lineRole(data[0], waitingEnd_) == ByteRole::joinsLineEnd ? 1u : 0u, true};
  }
  if (raw_ == 0) return {0, false};
  const LineStop stop = firstStop(block, finder);
  if (stop.at < block.length && lineRole(data[stop.at]) == ByteRole::endsData) {
    block.endDataAt(stop.at);
  }
  append(data, stop.at, stop.droppedBefore);
  if (stop.at == block.length) return {block.length, block.ended};
  if (!lineEndMayGoOn(data[stop.at])) return {stop.at + 1, true};
  if (stop.at + 1 == block.length) {
    waitForEnd(data[stop.at]);  // the line end is the block's last byte
    return {block.length, false};
  }
  const bool joined = lineRole(data[stop.at + 1], data[stop.at]) == ByteRole::joinsLineEnd;
  return {stop.at + (joined ? 2 : 1), true};
}

void CarriedLine::append(const std::uint8_t* bytes, std::size_t count, bool hasZero) {
  raw_ += count;
  const auto keep = [&](const std::uint8_t* stretch, std::size_t length) {
    const std::size_t kept = std::min(length, kCarryBytes - kept_);
    std::memcpy(carry_.data() + kept_, stretch, kept);
    kept_ += kept;
    gathered_ += length;
  };
  if (hasZero) {
    forEachKeptStretch(bytes, bytes + count, keep);
  } else {
    keep(bytes, count);
  }
}

void CarriedLine::forget() {
  kept_ = 0;
  gathered_ = 0;
  raw_ = 0;
  endWaits_ = false;
}

}  // namespace korvelt
