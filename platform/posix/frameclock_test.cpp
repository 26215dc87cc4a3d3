#include "platform/posix/frameclock.h"

#include <gtest/gtest.h>

namespace korvelt {
namespace {

TEST(FrameClock, TheFirstFrameIsDueAndTheNextOnlyAfterThePeriod) {
  FrameClock clock(std::chrono::hours(1));
  EXPECT_TRUE(clock.due());
  clock.restart();
  EXPECT_FALSE(clock.due());
}

TEST(FrameClock, ItsSignalRestartsInterruptedSystemCallsAndIsGivenBack) {
  struct sigaction before {};
  sigaction(SIGALRM, nullptr, &before);
  {
    FrameClock clock;
    struct sigaction during {};
    sigaction(SIGALRM, nullptr, &during);
    EXPECT_NE(during.sa_flags & SA_RESTART, 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  sigaction(SIGALRM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(FrameClock, ATimerThatFiresMarksTheFrameDue) {
  FrameClock clock(std::chrono::microseconds(1000));
  clock.restart();
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigset_t previous;
  // Waits for the signal itself, not for a time: block it, then sleep until it comes.
  sigprocmask(SIG_BLOCK, &alarmOnly, &previous);
  sigset_t allButAlarm;
  sigfillset(&allButAlarm);
  sigdelset(&allButAlarm, SIGALRM);
  while (!clock.due()) sigsuspend(&allButAlarm);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_TRUE(clock.due());
}

}  // namespace
}  // namespace korvelt
