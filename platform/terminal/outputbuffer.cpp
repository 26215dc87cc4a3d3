/*
 * Gathers bytes up to a fixed limit and hands them to writeAll in order: whatever waits goes out
 * before a piece that would overflow, and a piece as large as the limit skips the buffer.
 */
#include "platform/terminal/outputbuffer.h"

namespace korvelt {

OutputBuffer::OutputBuffer() { buffer_.reserve(kStandardOutputBytes); }

void OutputBuffer::write(std::span<const std::uint8_t> bytes) {
  if (buffer_.size() + bytes.size() > kStandardOutputBytes) {
    flush();
    if (bytes.size() >= kStandardOutputBytes) {
      writeAll(bytes);
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void OutputBuffer::put(std::uint8_t byte) {
  if (buffer_.size() == kStandardOutputBytes) flush();
  buffer_.push_back(byte);
}

bool OutputBuffer::flush() {
  if (buffer_.empty()) return false;
  writeAll(buffer_);
  buffer_.clear();
  return true;
}

}  // namespace korvelt
