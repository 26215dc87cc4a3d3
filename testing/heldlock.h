#pragma once
// For tests: a write lock on a stretch of a file, held through an open file description of the
// test's own, as another program on the board holds one; it goes when the descriptor is closed.

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace korvelt {

// A descriptor of `path` holding a write lock from `start` for `length` bytes (0: to the end,
// however far the file grows), or -1 when the file cannot be opened or locked.
inline int holdWriteLock(const std::string& path, off_t start = 0, off_t length = 0) {
  const int holder = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (holder < 0) return -1;
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  if (fcntl(holder, F_OFD_SETLK, &lock) != 0) {
    close(holder);
    return -1;
  }
  return holder;
}

}  // namespace korvelt
