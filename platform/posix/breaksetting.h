#pragma once
// The break-check setting of DOS over SIGINT: with the check off Ctrl-C is ignored and cannot
// interrupt the run; with it on SIGINT has the disposition it had when this was made (which,
// made after the terminal is taken, restores the terminal before the default action).

#include <signal.h>

namespace korvelt {

class BreakSetting {
 public:
  BreakSetting();
  ~BreakSetting();  // the disposition found at the start again
  BreakSetting(const BreakSetting&) = delete;
  BreakSetting& operator=(const BreakSetting&) = delete;

  bool on() const { return on_; }
  void set(bool on);

 private:
  bool on_ = true;
  struct sigaction found_{};
};

}  // namespace korvelt
