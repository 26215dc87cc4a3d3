/*
 * Gathers output bytes and hands them to WriteFile in order, through writeWholly, when the buffer
 * would overflow, on flush, or at destruction.
 */
#include "platform/windows/handleoutput.h"

#include <windows.h>

#include <algorithm>

namespace korvelt {

HandleOutput::HandleOutput(void* handle) : handle_(handle) {
  buffer_.reserve(kStandardOutputBytes);
}

HandleOutput::~HandleOutput() { flush(); }

void HandleOutput::write(std::span<const std::uint8_t> bytes) {
  // 65,000 waiting bytes and 1,000 new ones pass 65,536, so the old go out first and the new are
  // buffered; a block of 65,536 or more skips the buffer.
  if (buffer_.size() + bytes.size() > kStandardOutputBytes) {
    flush();
    if (bytes.size() >= kStandardOutputBytes) {
      writeWholly(handle_, bytes);
      return;
    }
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void HandleOutput::put(std::uint8_t byte) {
  if (buffer_.size() == kStandardOutputBytes) flush();
  buffer_.push_back(byte);
}

bool HandleOutput::flush() {
  if (buffer_.empty()) return false;
  writeWholly(handle_, buffer_);
  buffer_.clear();
  // Means that bytes were waiting, not that they arrived.
  return true;
}

void writeWholly(void* handle, std::span<const std::uint8_t> bytes) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD count = 0;
    // WriteFile counts in 32 bits, so larger spans go in 1 GiB pieces.
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), piece, &count, nullptr) || count == 0) return;
    bytes = bytes.subspan(count);
  }
}

}  // namespace korvelt
