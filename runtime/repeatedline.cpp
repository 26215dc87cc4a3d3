#include "runtime/repeatedline.h"

#include <algorithm>
#include <cassert>
#include <exception>
#include <new>

#include "runtime/consoleparts.h"
#include "runtime/runstate.h"
#include "runtime/textdisplay.h"

namespace korvelt {

namespace {

// A line leaves nothing of what rows 1 to R-1 showed before it when the rows above its first
// row of bytes scroll out of view, and that row too (its columns before the start keep what
// they showed), and its last row of bytes, which need not be full, lies on a row that a wrap
// brought in blank: at least two scrolls after the first byte.
bool leavesNothingBefore(const ScreenGeometry& screen, const LineLanding& landing) {
  return landing.start.row != screen.bottomRow() &&
         landing.scrolls >= std::max<int>(landing.start.row, 2);
}

// How many times in a row a line can be written before writing it again changes nothing. A
// line that scrolls nothing writes the same cells again. One that scrolls by s moves what the
// rows showed s rows up and brings in only its own bytes and blank rows, so after enough writes
// nothing of the rows before is left.
std::uint64_t writesToSettle(const ScreenGeometry& screen, const LineLanding& landing) {
  const int scrolls = landing.scrollsInAll();
  if (scrolls == 0 || leavesNothingBefore(screen, landing)) return 1;
  const int area = screen.lastScrollRow();
  const auto writes = static_cast<std::uint64_t>((area + scrolls - 1) / scrolls) + 1;
  assert(writes <= RepeatedLine::kRedrawsThatShow);
  return writes;
}

}  // namespace

RepeatedLine::RepeatedLine(ScreenPlace place, std::uint8_t byte, const CallSite& site)
    : place_(place),
      byte_(byte),
      stream_(currentRun().console.stdoutRedirected),
      uncaught_(std::uncaught_exceptions()),
      presentedChanges_(currentRun().dos.display().changes()) {
  checkPlace(currentRun().console, place.row, place.column, site);
}

// Unwinding for a failure already: a redraw that fails in turn (no memory left for it) is
// dropped, as the stop reports the first failure.
RepeatedLine::~RepeatedLine() {
  if (std::uncaught_exceptions() <= uncaught_) return;
  try {
    settle();
  } catch (const std::bad_alloc&) {
  } catch (const RunError&) {
  }
}

void RepeatedLine::redrawAnother(std::size_t count, std::uint64_t times) {
  Redraw redraw{count, times, {}};
  if (!stream_) redraw.landing = landingOf(currentRun().console.geometry(), place_, count);
  if (owed_ && !covers(redraw, *owed_)) apply(*owed_);
  owed_ = redraw;
}

void RepeatedLine::present() {
  if (stream_) return;
  settle();
}

void RepeatedLine::settle() {
  RunState& run = currentRun();
  if (owed_) {
    apply(*owed_);
    owed_.reset();
  }
  const std::uint64_t changes = run.dos.display().changes();
  if (changes == presentedChanges_) return;
  presentedChanges_ = changes;
  run.dos.presentDisplay(Presentation::changed);
}

void RepeatedLine::apply(const Redraw& redraw) {
  RunState& run = currentRun();
  // On the stream only the line held last counts.
  const std::uint64_t needed = stream_ ? 1 : writesToSettle(run.console.geometry(), redraw.landing);
  const std::uint64_t done = appliedCount_ == redraw.count ? appliedTimes_ : 0;
  const std::uint64_t todo = done >= needed ? 0 : std::min(redraw.times, needed - done);
  for (std::uint64_t i = 0; i < todo; ++i) writeRepeatedLine(run, place_, redraw.count, byte_);
  appliedCount_ = redraw.count;
  appliedTimes_ = std::min(needed, done + redraw.times);
  appliedSettled_ = appliedTimes_ == needed;
}

bool RepeatedLine::showsNoMoreOf(std::size_t count) const {
  if (owed_ && owed_->count != count) return false;
  // On the stream only the line held last counts.
  if (stream_) return owed_ || appliedCount_ == count;
  return appliedCount_ == count && appliedSettled_;
}

// A later redraw covers an earlier one when the state after both is the state after the
// later one alone: always on the stream, where only the line held last counts; on the screen
// when the later one leaves nothing of what the rows showed before, or when the earlier one
// scrolls nothing and writes only cells that the later one writes again: it only moved the
// output position, or both start at the same cell and the later one is at least as long, so
// that its bytes go over every cell the earlier one wrote before any scroll could move them.
bool RepeatedLine::covers(const Redraw& later, const Redraw& earlier) const {
  if (stream_ || leavesNothingBefore(currentRun().console.geometry(), later.landing)) return true;
  if (earlier.landing.scrollsInAll() != 0) return false;
  if (earlier.count == 0) return true;
  return later.landing.start == earlier.landing.start && later.count >= earlier.count;
}

}  // namespace korvelt
