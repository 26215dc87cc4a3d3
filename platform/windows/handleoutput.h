#pragma once
// Standard output on Windows: the buffer of every real system over WriteFile, which translates
// nothing (the C run time's text mode would turn every CR LF into CR CR LF). A reader that went
// away does not end the run.

#include <cstdint>
#include <span>

#include "platform/terminal/outputbuffer.h"

namespace korvelt {

// Writes all of `bytes` through `handle`; stops at the first failure, and does nothing
// without a handle (a process started with none for standard output).
void writeWholly(void* handle, std::span<const std::uint8_t> bytes);

class HandleOutput final : public OutputBuffer {
 public:
  explicit HandleOutput(void* handle) : handle_(handle) {}
  ~HandleOutput() { flush(); }

 private:
  void writeAll(std::span<const std::uint8_t> bytes) override { writeWholly(handle_, bytes); }

  void* handle_;
};

}  // namespace korvelt
