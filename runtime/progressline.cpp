#include "runtime/progressline.h"

#include <algorithm>

#include "platform/textdisplay.h"
#include "runtime/runstate.h"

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

ProgressLine::~ProgressLine() {
  if (std::uncaught_exceptions() > uncaught_) settle();
}

void ProgressLine::redrawAnother(std::size_t count, std::uint64_t times) {
  if (owed_ && !covers(count, owed_->count)) apply(*owed_);
  owed_ = Redraw{count, times};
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
  const std::uint64_t needed = redrawsToSettle(redraw.count);
  const std::uint64_t done = appliedCount_ == redraw.count ? appliedTimes_ : 0;
  const std::uint64_t todo = done >= needed ? 0 : std::min(redraw.times, needed - done);
  for (std::uint64_t i = 0; i < todo; ++i) {
    redrawRepeatedLine(place_.row, place_.column, redraw.count, mark_, site_);
  }
  appliedCount_ = redraw.count;
  appliedTimes_ = std::min(needed, done + redraw.times);
}

// A later redraw covers an earlier one when the state after both is the state after the
// later one alone: always on the stream, where only the line held last counts; on the screen
// when the later one leaves nothing of what the rows showed before, or when the earlier one
// scrolls nothing and writes only cells that the later one writes again.
bool ProgressLine::covers(std::size_t later, std::size_t earlier) const {
  if (stream_) return true;
  if (erasesWhatWasThere(later)) return true;
  const LineLanding before = lineLanding(place_, earlier);
  if (before.scrollsFirst + before.scrolls != 0 ||
      before.start.row == currentRun().console.screenRows) {
    return false;
  }
  if (earlier == 0) return true;
  // Both start at the same cell and the later one is at least as long: its bytes go over
  // every cell the earlier one wrote before any scroll could move them.
  const LineLanding after = lineLanding(place_, later);
  return after.start == before.start && later >= earlier;
}

// Rows 1 up to the first row of marks scroll out of view and every row left is marks or came
// in blank, so the rows show the same whatever they showed before.
bool ProgressLine::erasesWhatWasThere(std::size_t count) const {
  const LineLanding landing = lineLanding(place_, count);
  if (landing.start.row == currentRun().console.screenRows) return false;
  return landing.scrolls >= std::max<int>(landing.start.row, 2);
}

// A redraw that does not scroll writes the same cells again. One that scrolls by s moves what
// the rows showed s rows up, and brings in only marks and blank rows; after enough redraws in
// a row nothing of the rows before is left, and the rows stay as they are from then on.
std::uint64_t ProgressLine::redrawsToSettle(std::size_t count) const {
  if (stream_) return 1;
  const LineLanding landing = lineLanding(place_, count);
  const int scrolls = landing.scrollsFirst + landing.scrolls;
  if (scrolls == 0 || erasesWhatWasThere(count)) return 1;
  const int area = currentRun().console.screenRows - 1;
  return static_cast<std::uint64_t>((area + scrolls - 1) / scrolls) + 1;
}

}  // namespace korvelt
