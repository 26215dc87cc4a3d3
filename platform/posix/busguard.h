#pragma once
// A page of a mapped file that can no longer be read (the file was cut short under the
// reader, or the disk failed) raises SIGBUS where a read would have returned an error. The
// guard turns that into an answer the reader can act on: the window reads as zeros from then
// on and says it broke, and the program goes on.

#include <cstddef>
#include <cstdint>

namespace korvelt {

// A mapped window watched for faults while it lives.
class GuardedWindow {
 public:
  GuardedWindow() = default;
  GuardedWindow(const std::uint8_t* begin, std::size_t length);
  ~GuardedWindow();
  GuardedWindow(const GuardedWindow&) = delete;
  GuardedWindow& operator=(const GuardedWindow&) = delete;

  // Whether faults in it are caught; not when every slot is taken.
  bool watched() const { return slot_ >= 0; }
  // A read of the window faulted: its pages have been replaced by zeros.
  bool broken() const;

 private:
  int slot_ = -1;
};

}  // namespace korvelt
