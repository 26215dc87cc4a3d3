/*
 * Makes one completed read() per call: a short count is passed on as it is, and 0, the end of the
 * file, is a success.
 */
#include "platform/posix/descriptorread.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/errnoreasons.h"

namespace korvelt {

DosResult<std::size_t> readDescriptor(int fd, std::span<std::uint8_t> into) {
  ssize_t count;
  do {
    count = read(fd, into.data(), into.size());
  } while (count < 0 && errno == EINTR);
  if (count < 0) return reasonForErrno(errno, FileOperation::read);
  return static_cast<std::size_t>(count);
}

}  // namespace korvelt
