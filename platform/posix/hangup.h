#pragma once
// A hang-up (SIGHUP) is the terminal going away, over SSH or tmux, or a shell passing it on to
// its jobs as it exits: not the end of the run. The run goes on to write its reports and ends
// with its usual status; it only stops drawing and does not wait for a key. A SIGHUP that is
// ignored when the run starts (nohup) stays ignored, and a handler of someone else's stays
// theirs.

#include <signal.h>

#include <optional>

namespace korvelt {

// True once a SIGHUP has come since a HangUp took the signal.
bool hungUp();

// Only one may exist at a time.
class HangUp {
 public:
  HangUp();
  ~HangUp();  // the disposition found at the start again
  HangUp(const HangUp&) = delete;
  HangUp& operator=(const HangUp&) = delete;

 private:
  std::optional<struct sigaction> previous_;
};

}  // namespace korvelt
