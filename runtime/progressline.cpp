#include "runtime/progressline.h"

#include <algorithm>
#include <new>

#include "runtime/runstate.h"
#include "runtime/textdisplay.h"

namespace korvelt {

namespace {

std::uint64_t changesOfDisplay() { return currentRun().dos.display().changes(); }

}  // namespace

ProgressLine::ProgressLine(ScreenPlace place, std::uint8_t mark, const CallSite& site)
    : place_(place),
      mark_(mark),
      site_(site),
      stream_(currentRun().console.stdoutRedirected),
      uncaught_(std::uncaught_exceptions()),
      presentedChanges_(changesOfDisplay()) {
  const ConsoleState& console = currentRun().console;
  if (place.row < 1 || place.row > console.screenRows || place.column < 1 ||
      place.column > console.screenColumns) {
    raiseRunError(ErrorCode::illegalFunctionCall, site);
  }
}

// Unwinding for a failure already: a redraw that fails in turn (no memory left for it) is
// dropped, as the stop reports the first failure.
ProgressLine::~ProgressLine() {
  if (std::uncaught_exceptions() <= uncaught_) return;
  try {
    settle();
  } catch (const std::bad_alloc&) {
  } catch (const RunError&) {
  }
}

void ProgressLine::redrawAnother(std::size_t count, std::uint64_t times) {
  const Shape shape = shapeOf(count);
  if (owed_ && !covers(count, shape, *owed_)) apply(*owed_);
  owed_ = Redraw{count, times, shape};
}

void ProgressLine::present() {
  if (stream_) return;
  settle();
}

void ProgressLine::settle() {
  if (owed_) {
    apply(*owed_);
    owed_.reset();
  }
  const std::uint64_t changes = changesOfDisplay();
  if (changes == presentedChanges_) return;
  presentedChanges_ = changes;
  currentRun().dos.presentDisplay(Presentation::changed);
}

void ProgressLine::apply(const Redraw& redraw) {
  const std::uint64_t needed = redraw.shape.redrawsToSettle;
  const std::uint64_t done = appliedCount_ == redraw.count ? appliedTimes_ : 0;
  const std::uint64_t todo = done >= needed ? 0 : std::min(redraw.times, needed - done);
  for (std::uint64_t i = 0; i < todo; ++i) {
    redrawRepeatedLine(place_.row, place_.column, redraw.count, mark_, site_);
  }
  appliedCount_ = redraw.count;
  appliedTimes_ = std::min(needed, done + redraw.times);
}

// A redraw that does not scroll writes the same cells again. One that scrolls by s moves what
// the rows showed s rows up, and brings in only marks and blank rows; after enough redraws in
// a row nothing of the rows before is left, and the rows stay as they are from then on. One
// erases what the rows showed when rows 1 up to its first row of marks scroll out of view and
// every row left is marks or came in blank.
ProgressLine::Shape ProgressLine::shapeOf(std::size_t count) const {
  if (stream_) return Shape{};
  Shape shape;
  shape.landing = lineLanding(place_, count);
  const int screenRows = currentRun().console.screenRows;
  const bool fromBottom = shape.landing.start.row == screenRows;
  const int scrolls = shape.landing.scrollsFirst + shape.landing.scrolls;
  shape.stays = scrolls == 0 && !fromBottom;
  shape.erases = !fromBottom && shape.landing.scrolls >= std::max<int>(shape.landing.start.row, 2);
  if (!shape.stays && !shape.erases) {
    const int area = screenRows - 1;
    shape.redrawsToSettle = static_cast<std::uint64_t>((area + scrolls - 1) / scrolls) + 1;
  }
  return shape;
}

// A later redraw covers an earlier one when the state after both is the state after the
// later one alone: always on the stream, where only the line held last counts; on the screen
// when the later one leaves nothing of what the rows showed before, or when the earlier one
// scrolls nothing and writes only cells that the later one writes again: it only moved the
// output position, or both start at the same cell and the later one is at least as long, so
// that its bytes go over every cell the earlier one wrote before any scroll could move them.
bool ProgressLine::covers(std::size_t later, const Shape& laterShape, const Redraw& earlier) const {
  if (stream_ || laterShape.erases) return true;
  if (!earlier.shape.stays) return false;
  if (earlier.count == 0) return true;
  return laterShape.landing.start == earlier.shape.landing.start && later >= earlier.count;
}

}  // namespace korvelt
