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
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) return;
  struct sigaction action{};
  action.sa_handler = noteHangUp;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  sigaction(SIGHUP, &action, nullptr);
  previous_ = current;
}

HangUp::~HangUp() {
  if (previous_) sigaction(SIGHUP, &*previous_, nullptr);
}

}  // namespace korvelt
