#pragma once
// Standard output on POSIX: the buffer of every real system over write(2). A reader that went
// away does not end the run: SIGPIPE is ignored while this exists.

#include <signal.h>

#include <cstdint>
#include <span>

#include "platform/terminal/outputbuffer.h"

namespace korvelt {

// Writes all of `bytes` to `fd`, through interruptions; stops at the first failure.
void writeWholly(int fd, std::span<const std::uint8_t> bytes);

class StandardOutput final : public OutputBuffer {
 public:
  explicit StandardOutput(int fd);
  ~StandardOutput();  // flushes

 private:
  void writeAll(std::span<const std::uint8_t> bytes) override { writeWholly(fd_, bytes); }

  int fd_;
  struct sigaction previousPipe_{};
};

}  // namespace korvelt
