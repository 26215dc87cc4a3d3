#pragma once
// The terminal settings of the run: keys typed are not echoed while it lasts, the key wait
// reads one key raw, and the settings found at start come back on every way out: giveBack, or
// a fatal signal (SIGTERM, SIGQUIT, SIGINT, SIGABRT) whose async-signal-safe handler
// also shows the cursor and resets the rendition before the signal takes its default course.
// A stop (SIGTSTP) gives the terminal back the same way before the process stops; once
// continued in the foreground the run's settings are taken again. A continue or a resize
// (SIGWINCH) marks the terminal's screen lost, for the presenter to draw again. A hang-up is no
// way out (see hangup.h); it ends a key wait.

#include <signal.h>
#include <termios.h>

#include <array>
#include <optional>

#include "platform/posix/terminal.h"

namespace korvelt {

// True when `fd` is the controlling terminal of the process and the process's group is its
// foreground: only there can a key typed reach the run, and only there are the terminal's
// settings the run's to change. A terminal that tcgetpgrp refuses (not the controlling one,
// or none at all) is not the foreground.
bool ownsTerminalForeground(int fd);

// How a key wait ended.
enum class KeyWait { keyRead, screenLost };

// Only one may exist at a time: the signal handler restores the settings of that one.
class TerminalModes {
 public:
  // `output` is what the output terminal can do, or nothing when output is not a terminal.
  TerminalModes(int inputFd, int outputFd, std::optional<TerminalControl> output);
  ~TerminalModes();
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  // Drops the keys typed ahead and waits for one key, read raw and unechoed: Ctrl-C and
  // Ctrl-Z are keys like any other here. The bytes that one key sends (an arrow key sends
  // several) are taken together, and what follows them is read until the input has been
  // quiet for a while (a paste may still be arriving), then the rest discarded: none of it
  // reaches the shell. The wait ends without a key when the screen is lost (or was before
  // it began), so that the caller can draw it again and wait anew, and without a key on a
  // hang-up.
  KeyWait readKey();
  // True once after the process was continued or the terminal resized since the last ask.
  bool takeScreenLost();
  // The settings found at start again, and the signals back to their dispositions.
  void giveBack();

 private:
  static constexpr std::array<int, 4> kFatalSignals = {SIGTERM, SIGQUIT, SIGINT, SIGABRT};
  static constexpr std::array<int, 3> kJobSignals = {SIGTSTP, SIGCONT, SIGWINCH};

  void installFatalHandlers();
  void installJobHandlers();
  void restoreSignals();

  int inputFd_;
  bool termiosTaken_ = false;
  termios found_{};
  termios runMode_{};
  std::array<std::optional<struct sigaction>, kFatalSignals.size()> previous_{};
  std::array<std::optional<struct sigaction>, kJobSignals.size()> previousJob_{};
};

}  // namespace korvelt
