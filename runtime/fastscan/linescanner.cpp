#include "runtime/fastscan/linescanner.h"

#include <cassert>

#include "runtime/textfile.h"

namespace korvelt {

namespace {

// A finder reads a chunk and a pattern's length past the start of the last chunk it looks at.
static_assert(kFinderReach <= kViewSlack);
// The places where a pattern starts that a pass of matches only collects at most: a pass
// stops, and the scan looks at the line ends there, after about this many matching lines.
constexpr std::size_t kPatternStartsAtATime = 512;

}  // namespace

LineScanner::LineScanner(int channelNumber, std::string_view pattern, std::size_t plainBound,
                         std::size_t previousLength, std::size_t blockBytes,
                         const ByteFinder& finder)
    : channel_(channelNumber),
      pattern_(pattern),
      finder_(finder),
      spare_(blockBytes + kViewSlack),
      records_(plainBound, previousLength, blockBytes, pattern.size()) {
  assert(blockBytes > 0);
}

bool LineScanner::nextBatch(const CallSite& betweenLines, const CallSite& withinLine) {
  if (finished_) return false;
  // The bytes of the carry, the block (the next view ends it) and the scratch that the next
  // block's lines are gathered into are about to go.
  records_.keepLastText(carried_.buffer(), view_);
  carried_.takeHeld();
  if (block_.ended) {
    finished_ = true;
    return false;
  }
  records_.startBatch();
  view_ = viewBlock(channel_, spare_.bytes(), carried_.inProgress() ? withinLine : betweenLines);
  block_ = {view_.data(), view_.size()};
  if (view_.empty()) {
    // The physical end ends a line in progress.
    block_.ended = true;
    if (!carried_.inProgress()) {
      finished_ = true;
      return false;
    }
    giveCarriedLine();
  } else {
    scanBlock();
    if (block_.ended) endInputData(channel_);
  }
  records_.finishBatch();
  return true;
}

// The line carried from the block before ends in the block, or takes all of it; the block's
// own lines follow.
void LineScanner::scanBlock() {
  const CarriedLine::Continuation carried = carried_.continueIn(block_, finder_);
  if (carried.ended) giveCarriedLine();
  BlockScan scan(block_, carried.blockStart, pattern_, finder_, records_, patternStarts_);
  const BlockTail tail = scan.scan();
  if (tail.endWaits || tail.begin < tail.end) {
    carried_.hold(block_.data + tail.begin, block_.data + tail.end);
  }
  if (tail.endWaits) carried_.waitForEnd(block_.data[block_.length - 1]);
}

void LineScanner::giveCarriedLine() {
  const std::span<const std::uint8_t> text = carried_.text();
  records_.record(text, carried_.length(), pattern_.firstIn(text));
  carried_.forget();
}

void LineScanner::giveMatchesOnly(std::size_t bytesAfter) {
  patternStarts_.resize(kPatternStartsAtATime);
  records_.giveMatchesOnly(bytesAfter);
}

}  // namespace korvelt
