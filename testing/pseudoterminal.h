#pragma once
// For the tests of the real system: a pseudo-terminal of a chosen size, whose slave side is
// handed to the system as its standard handles while the test reads from the master what
// reached the terminal.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace korvelt {

class PseudoTerminal {
 public:
  PseudoTerminal(int columns, int rows) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY | O_CLOEXEC);
    resize(columns, rows);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  bool ready() const { return slave_ >= 0; }
  // The terminal takes a new size; no signal is sent, since it is no one's controlling one.
  void resize(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(slave_, TIOCSWINSZ, &size);
  }
  // Keys typed at the terminal; false when they did not all reach it.
  bool type(const std::string& keys) {
    return write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }
  int slave() const { return slave_; }
  tcflag_t localModes() const {
    termios modes{};
    tcgetattr(slave_, &modes);
    return modes.c_lflag;
  }
  // What reached the terminal so far.
  std::string sent() {
    std::string bytes;
    char block[4096];
    for (ssize_t count; (count = read(master_, block, sizeof block)) > 0;) {
      bytes.append(block, static_cast<std::size_t>(count));
    }
    return bytes;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

namespace ownedterminal {

inline volatile sig_atomic_t owner = 0;

inline void passOn(int signalNumber) {
  if (owner > 0) kill(owner, signalNumber);
}

// The stand-in's life: it mirrors the owner's stops, passes on what it is sent, and ends as
// the owner ends.
[[noreturn]] inline void mirror(pid_t ownerPid) {
  owner = ownerPid;
  struct sigaction forward{};
  forward.sa_handler = passOn;
  sigemptyset(&forward.sa_mask);
  for (int signalNumber : {SIGWINCH, SIGHUP, SIGTERM, SIGINT}) {
    sigaction(signalNumber, &forward, nullptr);
  }
  for (;;) {
    int status = 0;
    if (waitpid(ownerPid, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      _exit(125);
    }
    if (WIFSTOPPED(status)) {
      raise(SIGSTOP);
      kill(ownerPid, SIGCONT);
      continue;
    }
    if (WIFEXITED(status)) _exit(WEXITSTATUS(status));
    signal(WTERMSIG(status), SIG_DFL);
    raise(WTERMSIG(status));
    _exit(125);
  }
}

}  // namespace ownedterminal

// Forks a process whose controlling terminal is the one of `slave`, in its foreground: a
// process group of its own in a session that its parent leads, so that the group is not
// orphaned and a stop signal stops it. Gives 0 in that process. In the test it gives the pid
// of the parent, a stand-in that stops when the process stops and passes the continue on,
// passes on SIGWINCH, SIGHUP, SIGTERM and SIGINT, and ends as the process ends.
inline pid_t forkOwningTerminal(int slave) {
  const pid_t standIn = fork();
  if (standIn != 0) return standIn;
  if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0) _exit(125);
  const pid_t owner = fork();
  if (owner < 0) _exit(125);
  if (owner == 0) {
    setpgid(0, 0);
    while (tcgetpgrp(slave) != getpgrp()) usleep(1000);
    return 0;
  }
  setpgid(owner, owner);
  if (tcsetpgrp(slave, owner) != 0) _exit(125);
  ownedterminal::mirror(owner);
}

}  // namespace korvelt
