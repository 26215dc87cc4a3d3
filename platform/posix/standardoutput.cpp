/*
 * Bytes gather in one buffer and reach the descriptor through writeWholly when room runs out, on
 * flush and from the destructor. A block of 64 KB or more that does not fit skips the buffer, but
 * only after the waiting bytes have gone out, so the order holds.
 */
#include "platform/posix/standardoutput.h"

#include <unistd.h>

#include <cerrno>

namespace korvelt {

StandardOutput::StandardOutput(int fd) : fd_(fd) {
  buffer_.reserve(kStandardOutputBytes);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previousPipe_);
}

StandardOutput::~StandardOutput() {
  // Flushed while SIGPIPE is still ignored: after the next line a reader that went away could end
  // the process.
  flush();
  sigaction(SIGPIPE, &previousPipe_, nullptr);
}

void StandardOutput::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > kStandardOutputBytes) {
    flush();
    // With 65,000 bytes waiting, a block of 1,000 passes 65,536: the flush empties the buffer and
    // the block then waits in it.
    if (bytes.size() >= kStandardOutputBytes) {
      writeWholly(fd_, bytes);
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void StandardOutput::put(std::uint8_t byte) {
  if (buffer_.size() == kStandardOutputBytes) flush();
  buffer_.push_back(byte);
}

bool StandardOutput::flush() {
  if (buffer_.empty()) return false;
  writeWholly(fd_, buffer_);
  buffer_.clear();
  return true;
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
