#include "platform/posix/terminalmodes.h"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <csignal>
#include <string_view>

namespace korvelt {

namespace {

constexpr std::size_t kKeyBytes = 64;

// What the fatal-signal handler restores. Filled before the handlers go in and read only by
// them; the one piece of process-wide state of the real system that a signal needs.
struct EmergencyRestore {
  volatile std::sig_atomic_t armed = 0;
  int inputFd = -1;
  bool restoreTermios = false;
  termios found{};
  int outputFd = -1;
  bool resetScreen = false;
};

EmergencyRestore emergency;

// CAN first: it ends any escape sequence that the signal cut in half.
constexpr std::string_view kEmergencyReset = "\x18\x1b[0m\x1b[?25h";

void restoreThenDie(int signalNumber) {
  const int savedErrno = errno;
  if (emergency.armed != 0) {
    if (emergency.resetScreen) {
      std::string_view rest = kEmergencyReset;
      while (!rest.empty()) {
        ssize_t count = write(emergency.outputFd, rest.data(), rest.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(count));
      }
    }
    if (emergency.restoreTermios) tcsetattr(emergency.inputFd, TCSANOW, &emergency.found);
    emergency.armed = 0;
  }
  // SA_RESETHAND has put back the default action; the signal, blocked while this handler
  // runs, takes it as soon as the handler returns.
  raise(signalNumber);
  errno = savedErrno;
}

}  // namespace

bool inTerminalBackground(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground >= 0 && foreground != getpgrp();
}

TerminalModes::TerminalModes(int inputFd, int outputFd, std::optional<TerminalControl> output)
    : inputFd_(inputFd) {
  assert(emergency.armed == 0 && "one TerminalModes at a time");
  // In the background no typed key reaches the run, so there is nothing to keep from echoing.
  if (isatty(inputFd) && !inTerminalBackground(inputFd) && tcgetattr(inputFd, &found_) == 0) {
    runMode_ = found_;
    runMode_.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    termiosTaken_ = tcsetattr(inputFd, TCSANOW, &runMode_) == 0;
  }
  const bool resetScreen = output == TerminalControl::cursorAddressing;
  if (!termiosTaken_ && !resetScreen) return;
  emergency.inputFd = inputFd;
  emergency.restoreTermios = termiosTaken_;
  emergency.found = found_;
  emergency.outputFd = outputFd;
  emergency.resetScreen = resetScreen;
  emergency.armed = 1;
  installFatalHandlers();
}

TerminalModes::~TerminalModes() {
  giveBack();
  restoreSignals();
}

void TerminalModes::installFatalHandlers() {
  for (std::size_t index = 0; index < kFatalSignals.size(); ++index) {
    struct sigaction current {};
    sigaction(kFatalSignals[index], nullptr, &current);
    // An ignored signal (nohup, a shell's background job) stays ignored; a handler of
    // someone else's stays theirs.
    if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) continue;
    struct sigaction action {};
    action.sa_handler = restoreThenDie;
    action.sa_flags = SA_RESETHAND;
    sigfillset(&action.sa_mask);
    sigaction(kFatalSignals[index], &action, nullptr);
    previous_[index] = current;
  }
}

void TerminalModes::restoreSignals() {
  for (std::size_t index = 0; index < kFatalSignals.size(); ++index) {
    if (previous_[index]) sigaction(kFatalSignals[index], &*previous_[index], nullptr);
  }
}

void TerminalModes::readKey() {
  if (termiosTaken_) {
    termios raw = runMode_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(inputFd_, TCSANOW, &raw);
  }
  tcflush(inputFd_, TCIFLUSH);
  unsigned char key[kKeyBytes];
  while (read(inputFd_, key, sizeof key) < 0 && errno == EINTR) {
  }
  if (termiosTaken_) tcsetattr(inputFd_, TCSANOW, &runMode_);
}

void TerminalModes::giveBack() {
  if (termiosTaken_) {
    tcsetattr(inputFd_, TCSANOW, &found_);
    termiosTaken_ = false;
  }
  emergency.armed = 0;
  restoreSignals();
}

}  // namespace korvelt
