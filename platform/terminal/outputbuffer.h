#pragma once
// Standard output as DOS handle 1, as every real system keeps it: raw bytes, no translation,
// gathered in a 64 KB buffer and handed to the system's own write when it fills or when
// flushed. Failures are ignored: the bytes are lost.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvelt {

inline constexpr std::size_t kStandardOutputBytes = 64 * 1024;

class OutputBuffer {
 public:
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void write(std::span<const std::uint8_t> bytes);
  void put(std::uint8_t byte);
  // Writes what waits; true when there was anything to write.
  bool flush();

 protected:
  OutputBuffer();
  // The system's own class flushes in its destructor, while its write still exists.
  ~OutputBuffer() = default;

 private:
  // Writes all of `bytes` that the system takes.
  virtual void writeAll(std::span<const std::uint8_t> bytes) = 0;

  std::vector<std::uint8_t> buffer_;
};

}  // namespace korvelt
