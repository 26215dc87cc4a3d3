/*
 * Writes buffered output to a descriptor with SIGPIPE ignored, so a reader that went away is just
 * a failed write that ends the loop.
 */
#include "platform/posix/standardoutput.h"

#include <unistd.h>

#include <cerrno>

namespace korvelt {

StandardOutput::StandardOutput(int fd) : fd_(fd) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe_);
}

StandardOutput::~StandardOutput() {
  // Must come before the restore: this write too may meet a closed pipe.
  flush();
  sigaction(SIGPIPE, &previousPipe_, nullptr);
}

void writeWholly(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(fd, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes = bytes.subspan(static_cast<std::size_t>(count));
  }
}

}  // namespace korvelt
