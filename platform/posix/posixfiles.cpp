#include "platform/posix/posixfiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/posix/descriptorread.h"
#include "platform/posix/errnoreasons.h"
#include "platform/posix/namelookup.h"

namespace korvelt {

static_assert(sizeof(off_t) >= 8, "files over 2 GB need 64-bit offsets");

namespace {

constexpr mode_t kNewFileMode = 0666;  // before the umask

DosReason lastReason(FileOperation operation) { return reasonForErrno(errno, operation); }

int openFlags(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return O_RDONLY;
    case FileAccess::write:
      return O_WRONLY;
    case FileAccess::readWrite:
      break;
  }
  return O_RDWR;
}

int openRetrying(const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(name.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Another program's fcntl record lock anywhere in the file that conflicts with `access`.
// An open-file-description test also sees the classic locks of this very process, which
// another open of the same file would run into; kernels without it fall back to F_GETLK.
bool conflictingRecordLock(int fd, FileAccess access) {
  struct flock probe {};
  probe.l_type = access == FileAccess::read ? F_RDLCK : F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // to the end of the file, however far it grows
  int result = fcntl(fd, F_OFD_GETLK, &probe);
  if (result < 0 && errno == EINVAL) {
    probe.l_type = access == FileAccess::read ? F_RDLCK : F_WRLCK;
    result = fcntl(fd, F_GETLK, &probe);
  }
  return result == 0 && probe.l_type != F_UNLCK;
}

// Another open of the file holding a conflicting flock: probe with a lock of our own that
// never waits, and let go of it at once.
bool conflictingFileLock(int fd, FileAccess access) {
  int kind = access == FileAccess::read ? LOCK_SH : LOCK_EX;
  int result;
  do {
    result = flock(fd, kind | LOCK_NB);
  } while (result < 0 && errno == EINTR);
  if (result == 0) {
    flock(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

std::optional<DosReason> refusalAfterOpen(int fd, FileAccess access) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return lastReason(FileOperation::open);
  if (S_ISDIR(status.st_mode)) return DosReason::accessDenied;
  if (conflictingRecordLock(fd, access)) return DosReason::lockViolation;
  if (conflictingFileLock(fd, access)) return DosReason::sharingViolation;
  return std::nullopt;
}

std::optional<std::string> workingDirectory() {
  std::string path(256, '\0');
  while (getcwd(path.data(), path.size()) == nullptr) {
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
  path.resize(path.find('\0'));
  return path;
}

std::string dosDirectoryPath(std::string_view posixPath) {
  std::size_t start = posixPath.find_first_not_of('/');
  std::string path = start == std::string_view::npos ? "" : std::string(posixPath.substr(start));
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace

DosResult<std::string> PosixFiles::currentDirectory() {
  DIR* directory = opendir(".");
  if (directory == nullptr) return lastReason(FileOperation::directory);
  closedir(directory);
  std::optional<std::string> path = workingDirectory();
  if (!path) return lastReason(FileOperation::directory);
  return dosDirectoryPath(*path);
}

DosResult<FileHandle> PosixFiles::openFile(std::string_view name, FileAccess access) {
  int fd = openRetrying(matchFileName(AT_FDCWD, name), openFlags(access));
  if (fd < 0) return lastReason(FileOperation::open);
  if (std::optional<DosReason> refusal = refusalAfterOpen(fd, access)) {
    close(fd);
    return *refusal;
  }
  return fd;
}

DosResult<FileHandle> PosixFiles::createFile(std::string_view name) {
  // No O_TRUNC: a file that appeared since the open that failed keeps its bytes.
  int fd = openRetrying(matchFileName(AT_FDCWD, name), O_RDWR | O_CREAT, kNewFileMode);
  if (fd < 0) return lastReason(FileOperation::create);
  return fd;
}

void PosixFiles::endViews(FileHandle handle) {
  auto viewed = viewed_.find(handle);
  if (viewed == viewed_.end()) return;
  viewed->second->settle();
  viewed_.erase(viewed);
}

DosResult<std::span<const std::uint8_t>> PosixFiles::viewFile(FileHandle handle,
                                                              std::size_t count) {
  std::unique_ptr<MappedReader>& reader = viewed_[handle];
  if (!reader) reader = std::make_unique<MappedReader>(handle);
  return reader->next(count);
}

DosResult<std::size_t> PosixFiles::readFile(FileHandle handle, std::span<std::uint8_t> into) {
  endViews(handle);
  return readDescriptor(handle, into);
}

DosResult<std::size_t> PosixFiles::writeFile(FileHandle handle,
                                             std::span<const std::uint8_t> bytes) {
  endViews(handle);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t count = write(handle, bytes.data() + written, bytes.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
      continue;
    }
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
    return lastReason(FileOperation::write);
  }
  return written;
}

DosResult<std::int64_t> PosixFiles::seekFile(FileHandle handle, std::int64_t offset,
                                             SeekFrom from) {
  endViews(handle);
  off_t position =
      lseek(handle, static_cast<off_t>(offset), from == SeekFrom::end ? SEEK_END : SEEK_SET);
  if (position < 0) return lastReason(FileOperation::seek);
  return static_cast<std::int64_t>(position);
}

DosResult<Done> PosixFiles::closeFile(FileHandle handle) {
  viewed_.erase(handle);
  // After EINTR the descriptor is gone all the same on Linux; closing again could hit
  // another file's descriptor.
  if (close(handle) != 0 && errno != EINTR) return lastReason(FileOperation::close);
  return Done{};
}

}  // namespace korvelt
