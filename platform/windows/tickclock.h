#pragma once
// The frame clock of the Windows console: a frame is due once a period has passed since the
// last, read from the tick count, which costs next to nothing, so asking after every line of
// a long log does not slow the scan.

#include <windows.h>

#include "platform/terminal/framepacer.h"

namespace korvelt {

class TickClock final : public FrameTimer {
 public:
  static constexpr ULONGLONG kPeriodMilliseconds = 33;  // about 30 frames a second

  bool due() const override { return GetTickCount64() - shownAt_ >= kPeriodMilliseconds; }
  void restart() override { shownAt_ = GetTickCount64(); }

 private:
  ULONGLONG shownAt_ = 0;
};

}  // namespace korvelt
