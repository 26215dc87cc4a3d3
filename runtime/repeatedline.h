#pragma once
// A part of the console (runtime/console.h, which includes this): the progress line, redrawn
// at one place after every step of a loop at a cost set by the rows that change.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "runtime/linelanding.h"
#include "runtime/runerror.h"

namespace korvelt {

// A line of copies of one byte that a long loop redraws at one place after each of its steps,
// as placeCursor and writeScreenLine of it would, at a cost that grows with the rows the
// redraws change, not with the copies: redraws that a later one covers are folded into it,
// and those that provably change nothing (the same count again once the screen has settled)
// are left out. Nothing else may use the console while the line is being redrawn.
class RepeatedLine {
 public:
  // Raises 5 as placeCursor does for a place outside the screen.
  RepeatedLine(ScreenPlace place, std::uint8_t byte, const CallSite& site);
  // When a RunError leaves the loop, the redraws made before it reach the console first, so
  // that the error stop finds the console as they left it.
  ~RepeatedLine();
  RepeatedLine(const RepeatedLine&) = delete;
  RepeatedLine& operator=(const RepeatedLine&) = delete;

  // Redraws of one line in a row beyond this many change nothing: the rows of the tallest
  // screen.
  static constexpr std::uint64_t kRedrawsThatShow = 50;

  // `times` redraws of `count` copies, one after another.
  void redraw(std::size_t count, std::uint64_t times = 1) {
    if (owed_ && owed_->count == count) {
      owed_->times += times;
    } else if (times != 0) {
      redrawAnother(count, times);
    }
  }
  // Whether more redraws of `count` would change nothing, on the console and on the stream.
  bool showsNoMoreOf(std::size_t count) const;
  // The end of a batch: on the screen, every redraw so far is shown and presented. A
  // redirected standard output receives nothing yet, since the stream holds a line redrawn
  // at one place until other output comes.
  void present();
  // Every redraw so far reaches the console, the stream included.
  void settle();

 private:
  struct Redraw {
    std::size_t count;
    std::uint64_t times;
    LineLanding landing;
  };

  void redrawAnother(std::size_t count, std::uint64_t times);
  void apply(const Redraw& redraw);
  bool covers(const Redraw& later, const Redraw& earlier) const;

  ScreenPlace place_;
  std::uint8_t byte_;
  bool stream_;
  int uncaught_;
  std::optional<Redraw> owed_;  // recorded, not yet on the console
  std::optional<std::size_t> appliedCount_;
  std::uint64_t appliedTimes_ = 0;  // redraws of appliedCount_ in a row, up to the settling count
  bool appliedSettled_ = false;     // appliedTimes_ has reached the settling count
  std::uint64_t presentedChanges_;  // the display as last handed to the system for showing
};

}  // namespace korvelt
