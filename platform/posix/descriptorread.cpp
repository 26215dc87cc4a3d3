/*
 * Both reads share one retry loop and differ only in the system call they hand it.
 */
#include "platform/posix/descriptorread.h"

#include <unistd.h>

#include <cerrno>

#include "platform/posix/errnoreasons.h"

namespace korvelt {

namespace {

template <class Read>
DosResult<std::size_t> retried(Read read) {
  ssize_t count;
  do {
    count = read();
  } while (count < 0 && errno == EINTR);
  if (count < 0) return reasonForErrno(errno, FileOperation::read);
  // A count of zero or one shorter than the buffer is a success and is passed on unchanged;
  // filling the buffer is left to the caller.
  return static_cast<std::size_t>(count);
}

}  // namespace

DosResult<std::size_t> readDescriptor(int fd, std::span<std::uint8_t> into) {
  return retried([&] { return read(fd, into.data(), into.size()); });
}

DosResult<std::size_t> readDescriptorAt(int fd, std::span<std::uint8_t> into, off_t offset) {
  return retried([&] { return pread(fd, into.data(), into.size(), offset); });
}

}  // namespace korvelt
