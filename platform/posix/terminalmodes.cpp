#include "platform/posix/terminalmodes.h"

#include <poll.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <string_view>

#include "platform/posix/hangup.h"

namespace korvelt {

namespace {

constexpr std::size_t kKeyBytes = 64;
// After the key, input quiet this long is taken to have ended: a paste comes faster, and so
// does a held key's repeat.
constexpr int kQuietMilliseconds = 150;
// A source that never falls quiet is let go of after this long; what it sends is discarded.
constexpr auto kLongestDrain = std::chrono::seconds(5);

// What the fatal-signal handler restores. Filled before the handlers go in and read only by
// them; the one piece of process-wide state of the real system that a signal needs.
struct EmergencyRestore {
  volatile std::sig_atomic_t armed = 0;
  int inputFd = -1;
  bool restoreTermios = false;
  termios found{};
  int outputFd = -1;
  bool resetScreen = false;
  // The settings in force when a stop gave the terminal back, to take again after it.
  termios atStop{};
  volatile std::sig_atomic_t givenBackForStop = 0;
};

EmergencyRestore emergency;

// Set by a continue or a resize; cleared by takeScreenLost.
volatile std::sig_atomic_t screenLostFlag = 0;

// CAN first: it ends any escape sequence that the signal cut in half.
constexpr std::string_view kEmergencyReset = "\x18\x1b[0m\x1b[?25h";

void writeEmergencyReset() {
  std::string_view rest = kEmergencyReset;
  while (!rest.empty()) {
    ssize_t count = write(emergency.outputFd, rest.data(), rest.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(count));
  }
}

void restoreThenDie(int signalNumber) {
  const int savedErrno = errno;
  if (emergency.armed != 0) {
    if (emergency.resetScreen) writeEmergencyReset();
    if (emergency.restoreTermios) tcsetattr(emergency.inputFd, TCSANOW, &emergency.found);
    emergency.armed = 0;
  }
  // SA_RESETHAND has put back the default action; the signal, blocked while this handler
  // runs, takes it as soon as the handler returns.
  raise(signalNumber);
  errno = savedErrno;
}

// Only the foreground may change the terminal: from the background a change would either stop
// the process (SIGTTOU) or, with that signal blocked here, go through under the shell's feet.
bool inForegroundOf(int fd) {
  pid_t foreground = tcgetpgrp(fd);
  return foreground < 0 || foreground == getpgrp();
}

// The terminal as the run found it, then the stop that SIGTSTP asked for; the handler is put
// back once the process is continued.
void giveBackThenStop(int) {
  const int savedErrno = errno;
  if (emergency.armed != 0 && inForegroundOf(emergency.inputFd)) {
    if (emergency.resetScreen) writeEmergencyReset();
    if (emergency.restoreTermios && tcgetattr(emergency.inputFd, &emergency.atStop) == 0 &&
        tcsetattr(emergency.inputFd, TCSANOW, &emergency.found) == 0) {
      emergency.givenBackForStop = 1;
    }
  }
  struct sigaction own{};
  sigaction(SIGTSTP, nullptr, &own);
  struct sigaction stop{};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
  sigset_t stopOnly;
  sigemptyset(&stopOnly);
  sigaddset(&stopOnly, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stopOnly, nullptr);
  raise(SIGTSTP);
  sigaction(SIGTSTP, &own, nullptr);
  errno = savedErrno;
}

// Continued in the foreground, the run takes its settings again; continued in the background
// (`bg`), it waits for the continue that brings it to the foreground.
void takeBackAfterContinue(int) {
  const int savedErrno = errno;
  if (emergency.armed != 0 && emergency.givenBackForStop != 0 &&
      inForegroundOf(emergency.inputFd) &&
      tcsetattr(emergency.inputFd, TCSANOW, &emergency.atStop) == 0) {
    emergency.givenBackForStop = 0;
  }
  screenLostFlag = 1;
  errno = savedErrno;
}

void noteResize(int) { screenLostFlag = 1; }

using Handler = void (*)(int);

// Installs `handler` for `signalNumber` unless the signal is ignored or someone else's handler
// has it; gives the disposition it replaced.
std::optional<struct sigaction> takeSignal(int signalNumber, Handler handler, int flags) {
  struct sigaction current{};
  sigaction(signalNumber, nullptr, &current);
  // An ignored signal (nohup, a shell's background job) stays ignored; a handler of
  // someone else's stays theirs.
  if (current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0) return std::nullopt;
  struct sigaction action{};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigfillset(&action.sa_mask);
  sigaction(signalNumber, &action, nullptr);
  return current;
}

// Waits until `fd` has input, or until the screen is lost (true then) or the terminal hung
// up. The signals that end the wait are let in only inside it, so that none slips in between
// the look and the wait.
bool waitForInputOrLostScreen(int fd) {
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGCONT);
  sigaddset(&ending, SIGWINCH);
  sigaddset(&ending, SIGHUP);
  sigset_t during;
  sigprocmask(SIG_BLOCK, &ending, &during);
  sigset_t waiting = during;
  sigdelset(&waiting, SIGCONT);
  sigdelset(&waiting, SIGWINCH);
  sigdelset(&waiting, SIGHUP);
  bool lost = false;
  for (;;) {
    if (screenLostFlag != 0) {
      lost = true;
      break;
    }
    if (hungUp()) break;
    pollfd input{fd, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &waiting) >= 0 || errno != EINTR) break;
  }
  sigprocmask(SIG_SETMASK, &during, nullptr);
  return lost;
}

// Reads what follows the key until the input has been quiet for a while, then discards what
// the terminal still holds.
void drainTypeAhead(int fd) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kLongestDrain;
  unsigned char bytes[4096];
  while (std::chrono::steady_clock::now() < giveUpAt) {
    pollfd input{fd, POLLIN, 0};
    const int ready = poll(&input, 1, kQuietMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (input.revents & POLLIN) == 0) break;
    const ssize_t count = read(fd, bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
  }
  tcflush(fd, TCIFLUSH);
}

}  // namespace

bool ownsTerminalForeground(int fd) {
  const pid_t foreground = tcgetpgrp(fd);
  return foreground >= 0 && foreground == getpgrp();
}

TerminalModes::TerminalModes(int inputFd, int outputFd, std::optional<TerminalControl> output)
    : inputFd_(inputFd) {
  assert(emergency.armed == 0 && "one TerminalModes at a time");
  // Elsewhere no typed key reaches the run, so there is nothing to keep from echoing, and the
  // terminal is someone else's.
  if (ownsTerminalForeground(inputFd) && tcgetattr(inputFd, &found_) == 0) {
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
  emergency.givenBackForStop = 0;
  screenLostFlag = 0;
  emergency.armed = 1;
  installFatalHandlers();
  installJobHandlers();
}

TerminalModes::~TerminalModes() {
  giveBack();
  restoreSignals();
}

void TerminalModes::installFatalHandlers() {
  for (std::size_t index = 0; index < kFatalSignals.size(); ++index) {
    previous_[index] = takeSignal(kFatalSignals[index], restoreThenDie, SA_RESETHAND);
  }
}

// SA_RESTART: no system call of the run fails for a stop or a resize.
void TerminalModes::installJobHandlers() {
  static_assert(kJobSignals[0] == SIGTSTP && kJobSignals[1] == SIGCONT &&
                kJobSignals[2] == SIGWINCH);
  constexpr std::array<Handler, kJobSignals.size()> kHandlers = {giveBackThenStop,
                                                                 takeBackAfterContinue, noteResize};
  for (std::size_t index = 0; index < kJobSignals.size(); ++index) {
    previousJob_[index] = takeSignal(kJobSignals[index], kHandlers[index], SA_RESTART);
  }
}

void TerminalModes::restoreSignals() {
  for (std::size_t index = 0; index < kFatalSignals.size(); ++index) {
    if (previous_[index]) sigaction(kFatalSignals[index], &*previous_[index], nullptr);
    previous_[index].reset();
  }
  for (std::size_t index = 0; index < kJobSignals.size(); ++index) {
    if (previousJob_[index]) sigaction(kJobSignals[index], &*previousJob_[index], nullptr);
    previousJob_[index].reset();
  }
}

KeyWait TerminalModes::readKey() {
  if (termiosTaken_) {
    termios raw = runMode_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(inputFd_, TCSANOW, &raw);
  }
  tcflush(inputFd_, TCIFLUSH);
  const bool lost = waitForInputOrLostScreen(inputFd_);
  if (!lost && !hungUp()) {
    unsigned char key[kKeyBytes];
    while (read(inputFd_, key, sizeof key) < 0 && errno == EINTR) {
    }
    drainTypeAhead(inputFd_);
  }
  if (termiosTaken_) tcsetattr(inputFd_, TCSANOW, &runMode_);
  return lost ? KeyWait::screenLost : KeyWait::keyRead;
}

bool TerminalModes::takeScreenLost() {
  if (screenLostFlag == 0) return false;
  screenLostFlag = 0;
  return true;
}

// Stopped and continued in the background, the terminal has the settings found at start
// already, and changing it from there would stop the process.
void TerminalModes::giveBack() {
  if (termiosTaken_) {
    if (emergency.givenBackForStop == 0 && inForegroundOf(inputFd_)) {
      tcsetattr(inputFd_, TCSANOW, &found_);
    }
    termiosTaken_ = false;
  }
  emergency.armed = 0;
  restoreSignals();
}

}  // namespace korvelt
