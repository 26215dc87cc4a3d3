#pragma once
// Signals held while the reports are open: every signal that can be blocked waits, but those
// that cannot (SIGKILL, SIGSTOP) and the faults of the process itself, which the kernel would
// deliver all the same. Released, a signal that came meanwhile takes its usual effect at once.

#include <signal.h>

namespace korvelt {

class SignalHold {
 public:
  SignalHold() = default;
  ~SignalHold() { release(); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

  // Holding twice is holding once; the mask found at the first hold comes back at release.
  void hold();
  void release();

 private:
  bool held_ = false;
  sigset_t found_{};
};

}  // namespace korvelt
