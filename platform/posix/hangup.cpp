#include "platform/posix/hangup.h"

#include <csignal>

namespace korvelt {

namespace {

volatile std::sig_atomic_t hangUpFlag = 0;

void noteHangUp(int) { hangUpFlag = 1; }

}  // namespace

bool hungUp() { return hangUpFlag != 0; }

// SA_RESTART: the opening or read under way when the terminal goes goes on.
HangUp::HangUp() {
  hangUpFlag = 0;
  struct sigaction current{};
  sigaction(SIGHUP, nullptr, &current);
  const bool ours = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == noteHangUp;
  const bool free = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
  if (ours || !free) return;
  struct sigaction action{};
  action.sa_handler = noteHangUp;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
}

}  // namespace korvelt
