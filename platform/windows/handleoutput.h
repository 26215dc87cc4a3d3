#pragma once
// Standard output as DOS handle 1 on Windows: raw bytes through WriteFile, which translates
// nothing (the C run time's text mode would turn every CR LF into CR CR LF), gathered in a
// 64 KB buffer and written when it fills or when flushed. Failures are ignored: the bytes
// are lost, and a reader that went away does not end the run.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvelt {

inline constexpr std::size_t kStandardOutputBytes = 64 * 1024;

// Writes all of `bytes` through `handle`; stops at the first failure, and does nothing
// without a handle (a process started with none for standard output).
void writeWholly(void* handle, std::span<const std::uint8_t> bytes);

class HandleOutput {
 public:
  explicit HandleOutput(void* handle);
  ~HandleOutput();  // flushes
  HandleOutput(const HandleOutput&) = delete;
  HandleOutput& operator=(const HandleOutput&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void put(std::uint8_t byte);
  // Writes what waits; true when there was anything to write.
  bool flush();

 private:
  void* handle_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace korvelt
