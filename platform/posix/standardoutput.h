#pragma once
// Standard output as DOS handle 1: raw bytes, no translation, gathered in a 64 KB buffer and
// written when it fills or when flushed. Failures are ignored (the bytes are lost), and a
// reader that went away does not end the run: SIGPIPE is ignored while this exists.

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvelt {

inline constexpr std::size_t kStandardOutputBytes = 64 * 1024;

// Writes all of `bytes` to `fd`, through interruptions; stops at the first failure.
void writeWholly(int fd, std::span<const std::uint8_t> bytes);

class StandardOutput {
 public:
  explicit StandardOutput(int fd);
  ~StandardOutput();  // flushes
  StandardOutput(const StandardOutput&) = delete;
  StandardOutput& operator=(const StandardOutput&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void put(std::uint8_t byte);
  // Writes what waits; true when there was anything to write.
  bool flush();

 private:
  int fd_;
  std::vector<std::uint8_t> buffer_;
  struct sigaction previousPipe_ {};
};

}  // namespace korvelt
