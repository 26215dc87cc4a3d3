/*
 * Each restart arms a one-shot ITIMER_REAL, whose signal sets the process-wide flag that due()
 * reads.
 */
#include "platform/posix/frameclock.h"

#include <sys/time.h>

namespace korvelt {

namespace {

void markFrameDue(int) { frameDueFlag = 1; }

void setTimer(std::chrono::microseconds delay) {
  itimerval timer{};
  timer.it_value.tv_sec = static_cast<time_t>(delay.count() / 1'000'000);
  timer.it_value.tv_usec = static_cast<suseconds_t>(delay.count() % 1'000'000);
  setitimer(ITIMER_REAL, &timer, nullptr);
}

}  // namespace

FrameClock::FrameClock(std::chrono::microseconds period) : period_(period) {
  frameDueFlag = 1;
  struct sigaction action{};
  action.sa_handler = markFrameDue;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &previous_);
}

FrameClock::~FrameClock() {
  // Stopped first, since a late SIGALRM under the restored disposition could end the process.
  setTimer(std::chrono::microseconds{0});
  sigaction(SIGALRM, &previous_, nullptr);
  frameDueFlag = 1;
}

void FrameClock::restart() {
  // Cleared before arming; the other way round, a very short period could expire first and its
  // mark be lost.
  frameDueFlag = 0;
  setTimer(period_);
}

}  // namespace korvelt
