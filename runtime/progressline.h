#pragma once
// A line of marks that a long loop redraws at one place after each of its steps, as
// placeCursor and writeScreenLine of the marks would. The console is brought to the state
// those redraws give by work that grows with the rows they change, not with the marks: redraws
// that a later one covers are folded into it, and those that provably change nothing (the
// same count again once the screen has settled) are left out. The screen is presented once
// per batch. Nothing else may use the console while the line is being redrawn.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#include "runtime/console.h"
#include "runtime/runerror.h"

namespace korvelt {

class ProgressLine {
 public:
  // Raises 5 as placeCursor does for a place outside the screen.
  ProgressLine(ScreenPlace place, std::uint8_t mark, const CallSite& site);
  // When a RunError leaves the loop, the redraws made before it reach the console first, so
  // that the error stop finds the console as they left it.
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // `times` redraws of `count` marks, one after another.
  void redraw(std::size_t count, std::uint64_t times = 1) {
    if (owed_ && owed_->count == count) {
      owed_->times += times;
    } else if (times != 0) {
      redrawAnother(count, times);
    }
  }
  // The end of a batch: on the screen, every redraw so far is shown and presented. A
  // redirected standard output receives nothing yet, since the stream holds a line redrawn
  // at one place until other output comes.
  void present();
  // Every redraw so far reaches the console, the stream included.
  void settle();

 private:
  // What a redraw of a count does on the screen.
  struct Shape {
    LineLanding landing;
    bool stays = true;                  // it scrolls nothing
    bool erases = false;                // it leaves nothing of what the rows showed before
    std::uint64_t redrawsToSettle = 1;  // in a row, after which more change nothing
  };
  struct Redraw {
    std::size_t count;
    std::uint64_t times;
    Shape shape;
  };

  void redrawAnother(std::size_t count, std::uint64_t times);
  void apply(const Redraw& redraw);
  Shape shapeOf(std::size_t count) const;
  bool covers(std::size_t later, const Shape& laterShape, const Redraw& earlier) const;

  ScreenPlace place_;
  std::uint8_t mark_;
  CallSite site_;
  bool stream_;
  int uncaught_;
  std::optional<Redraw> owed_;  // recorded, not yet on the console
  std::optional<std::size_t> appliedCount_;
  std::uint64_t appliedTimes_ = 0;  // redraws of appliedCount_ in a row, up to the settling count
  std::uint64_t presentedChanges_;
};

}  // namespace korvelt
