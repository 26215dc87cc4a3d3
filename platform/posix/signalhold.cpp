#include "platform/posix/signalhold.h"

namespace korvelt {

namespace {

// A fault of the process's own code: blocked, the kernel would end the process all the same.
constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

}  // namespace

void SignalHold::hold() {
  if (held_) return;
  sigset_t all;
  sigfillset(&all);
  for (int fault : kFaults) sigdelset(&all, fault);
  sigprocmask(SIG_BLOCK, &all, &found_);
  held_ = true;
}

void SignalHold::release() {
  if (!held_) return;
  held_ = false;
  sigprocmask(SIG_SETMASK, &found_, nullptr);
}

}  // namespace korvelt
