// Signals held while the reports are open wait for the release and then take their course.

#include "platform/posix/signalhold.h"

#include <gtest/gtest.h>

#include <csignal>

namespace korvelt {
namespace {

volatile std::sig_atomic_t arrivals = 0;

void countArrival(int) { arrivals = arrivals + 1; }

bool blocked(int signalNumber) {
  sigset_t mask;
  // With a null set the first argument is ignored, so the mask is only read.
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signalNumber) == 1;
}

TEST(SignalHold, ASignalSentWhileHeldArrivesAtTheReleaseAndFaultsAreNeverHeld) {
  struct sigaction counting{};
  counting.sa_handler = countArrival;
  sigemptyset(&counting.sa_mask);
  struct sigaction previous{};
  sigaction(SIGUSR1, &counting, &previous);
  arrivals = 0;
  {
    SignalHold hold;
    hold.hold();
    // Were this second hold to save the mask again, release would put back a blocked one and the
    // last SIGTERM check would fail.
    hold.hold();
    EXPECT_TRUE(blocked(SIGTERM));
    EXPECT_TRUE(blocked(SIGHUP));
    EXPECT_TRUE(blocked(SIGINT));
    EXPECT_FALSE(blocked(SIGSEGV));
    EXPECT_FALSE(blocked(SIGBUS));
    raise(SIGUSR1);
    EXPECT_EQ(arrivals, 0);
    // sigprocmask delivers a pending signal it unblocks before it returns, so the count is already
    // 1 on the next line.
    hold.release();
    EXPECT_EQ(arrivals, 1);
    EXPECT_FALSE(blocked(SIGTERM));
  }
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
}  // namespace korvelt
