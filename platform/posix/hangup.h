#pragma once
// A hang-up (SIGHUP) is the terminal going away, over SSH or tmux, or a shell passing it on to
// its jobs as it exits: not the end of the run. The run goes on to write its reports and ends
// with its usual status; it only stops drawing and does not wait for a key. A SIGHUP that is
// ignored when the run starts (nohup) stays ignored, and a handler of someone else's stays
// theirs.

namespace korvelt {

// True once a SIGHUP has come since the last HangUp was made.
bool hungUp();

// Takes SIGHUP for the rest of the process: a hang-up that comes while the process ends, after
// the run, must not make its status a signal's. A second one finds the signal taken already.
class HangUp {
 public:
  HangUp();
  HangUp(const HangUp&) = delete;
  HangUp& operator=(const HangUp&) = delete;
};

}  // namespace korvelt
