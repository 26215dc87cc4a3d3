#pragma once
// For the tests of the real system: a pseudo-terminal of a chosen size, whose slave side is
// handed to the system as its standard handles while the test reads from the master what
// reached the terminal.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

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

}  // namespace korvelt
