#pragma once
// When the next frame may be shown: at most one per period (about 30 a second). A one-shot
// interval timer raises SIGALRM a period after each frame, and its handler, installed with
// SA_RESTART so that no system call of the run fails on it, only sets a flag; asking whether
// a frame is due costs one read of that flag.

#include <signal.h>

#include <chrono>
#include <csignal>

#include "platform/terminal/framepacer.h"

namespace korvelt {

inline constexpr std::chrono::microseconds kFramePeriod{33'333};

// Set by the SIGALRM handler; cleared when a frame is shown.
inline volatile std::sig_atomic_t frameDueFlag = 1;

class FrameClock final : public FrameTimer {
 public:
  explicit FrameClock(std::chrono::microseconds period = kFramePeriod);
  ~FrameClock() override;  // stops the timer and gives SIGALRM back
  FrameClock(const FrameClock&) = delete;
  FrameClock& operator=(const FrameClock&) = delete;

  bool due() const override { return frameDueFlag != 0; }
  void restart() override;

 private:
  std::chrono::microseconds period_;
  struct sigaction previous_{};
};

}  // namespace korvelt
