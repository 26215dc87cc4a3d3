/*
 * Runs the clock on the real timer and signal, with periods chosen so that the results do not hang
 * on the machine's speed.
 */
#include "platform/posix/frameclock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace korvelt {
namespace {

TEST(FrameClock, TheFirstFrameIsDueAndTheNextOnlyAfterThePeriod) {
  // With an hour's period the timer cannot fire between the restart and the check after it.
  FrameClock clock(std::chrono::hours(1));
  EXPECT_TRUE(clock.due());
  clock.restart();
  EXPECT_FALSE(clock.due());
}

TEST(FrameClock, ItsSignalRestartsInterruptedSystemCallsAndIsGivenBack) {
  struct sigaction before{};
  sigaction(SIGALRM, nullptr, &before);
  {
    FrameClock clock;
    struct sigaction during{};
    sigaction(SIGALRM, nullptr, &during);
    EXPECT_NE(during.sa_flags & SA_RESTART, 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  // The clock's scope has closed, so this query sees what its destructor put back.
  struct sigaction after{};
  sigaction(SIGALRM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(FrameClock, ATimerThatFiresMarksTheFrameDue) {
  FrameClock clock(std::chrono::microseconds(1000));
  clock.restart();
  // A deadline far beyond the period: only a timer that never fires runs into it.
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polled, because the handler does nothing but set the flag.
  while (!clock.due() && std::chrono::steady_clock::now() < giveUpAt) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_TRUE(clock.due());
}

}  // namespace
}  // namespace korvelt
