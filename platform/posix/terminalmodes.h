#pragma once
// The terminal settings of the run and their return on every way out. While the run lasts,
// keys typed on the terminal are not echoed (the program reads none but the key of the key
// wait, and the screen is to show the display only); the key wait reads one key raw. giveBack,
// and the fatal signals SIGTERM, SIGHUP, SIGQUIT, SIGINT and SIGABRT through a handler that
// is async-signal-safe, restore the settings found at start and, on a terminal that places
// its cursor, the normal rendition and a visible cursor; the signal then takes its default
// course. Only one TerminalModes may exist at a time.

#include <signal.h>
#include <termios.h>

#include <array>
#include <optional>

#include "platform/posix/terminal.h"

namespace korvelt {

class TerminalModes {
 public:
  // `output` is what the output terminal can do, or nothing when output is not a terminal.
  TerminalModes(int inputFd, int outputFd, std::optional<TerminalControl> output);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Drops the keys typed ahead and waits for one key, read raw and unechoed: Ctrl-C and
  // Ctrl-Z are keys like any other here. The bytes that one key sends (an arrow key sends
  // several) are taken together.
  void readKey();
  // The settings found at start again, and the fatal signals back to their dispositions.
  void giveBack();

 private:
  static constexpr std::array<int, 5> kFatalSignals = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT};

  void installFatalHandlers();
  void restoreSignals();

  int inputFd_;
  bool termiosTaken_ = false;
  termios found_{};
  termios runMode_{};
  std::array<std::optional<struct sigaction>, kFatalSignals.size()> previous_{};
};

}  // namespace korvelt
