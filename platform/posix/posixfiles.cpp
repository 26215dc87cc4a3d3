#include "platform/posix/posixfiles.h"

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

int flockRetrying(int fd, int operation) {
  int result;
  do {
    result = flock(fd, operation);
  } while (result < 0 && errno == EINTR);
  return result;
}

// Another open of the file holding a conflicting flock: probe with a lock of our own that
// never waits, and let go of it at once.
bool conflictingFileLock(int fd, FileAccess access) {
  const int kind = access == FileAccess::read ? LOCK_SH : LOCK_EX;
  if (flockRetrying(fd, kind | LOCK_NB) == 0) {
    flockRetrying(fd, LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

// A report's append opening: the write position is found at the opening and the bytes go
// there later, so the file stays locked until it is closed, or two runs would write over
// each other. A file system without flock leaves it unlocked.
bool lockedForAppending(int fd) {
  return flockRetrying(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

std::optional<DosReason> refusalAfterOpen(int fd, FileAccess access) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return lastReason(FileOperation::open);
  if (S_ISDIR(status.st_mode)) return DosReason::accessDenied;
  if (conflictingRecordLock(fd, access)) return DosReason::lockViolation;
  // A device or pipe is never locked, nor probed for writing: two runs whose reports are
  // both linked to /dev/null must not refuse each other.
  if (!S_ISREG(status.st_mode)) {
    if (access == FileAccess::read && conflictingFileLock(fd, access)) {
      return DosReason::sharingViolation;
    }
    return std::nullopt;
  }
  if (access == FileAccess::readWrite) {
    if (!lockedForAppending(fd)) return DosReason::sharingViolation;
    return std::nullopt;
  }
  if (conflictingFileLock(fd, access)) return DosReason::sharingViolation;
  return std::nullopt;
}

int syncRetrying(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result;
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

PosixFiles::PosixFiles() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGXFSZ, &ignore, &previousFileSize_);
}

PosixFiles::~PosixFiles() { sigaction(SIGXFSZ, &previousFileSize_, nullptr); }

DosResult<std::string> PosixFiles::currentDirectory() {
  std::optional<std::string> path = workingDirectory();
  if (!path) return lastReason(FileOperation::directory);
  return dosDirectoryPath(*path);
}

DosResult<FileHandle> PosixFiles::openFile(std::string_view name, FileAccess access) {
  DosResult<std::string> systemName = matchFileName(AT_FDCWD, name);
  if (!systemName.ok()) return systemName.reason();
  int fd = openRetrying(systemName.value(), openFlags(access));
  if (fd < 0) return lastReason(FileOperation::open);
  if (std::optional<DosReason> refusal = refusalAfterOpen(fd, access)) {
    close(fd);
    return *refusal;
  }
  if (access == FileAccess::readWrite) namesOpened_[fd] = systemName.value();
  return fd;
}

DosResult<FileHandle> PosixFiles::createFile(std::string_view name) {
  // No O_TRUNC: a file that appeared since the open that failed keeps its bytes.
  DosResult<std::string> systemName = matchFileName(AT_FDCWD, name);
  if (!systemName.ok()) return systemName.reason();
  int fd = openRetrying(systemName.value(), O_RDWR | O_CREAT, kNewFileMode);
  if (fd < 0) return lastReason(FileOperation::create);
  // Written through this very descriptor, so it holds the file locked as an opening does.
  if (std::optional<DosReason> refusal = refusalAfterOpen(fd, FileAccess::readWrite)) {
    close(fd);
    return *refusal;
  }
  namesOpened_[fd] = systemName.value();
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
  written_.insert(handle);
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

// An exit status of 0 is to mean the reports are on the disk, not only in its cache. A device
// or pipe cannot be synced (EINVAL) and a read-only file system holds nothing unwritten.
std::optional<DosReason> PosixFiles::syncWritten(FileHandle handle) {
  if (written_.erase(handle) == 0) return std::nullopt;
  if (syncRetrying(handle) == 0 || errno == EINVAL || errno == EROFS) return std::nullopt;
  return lastReason(FileOperation::close);
}

bool PosixFiles::onDisk(FileHandle handle) const {
  struct stat status {};
  return fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
}

DosResult<Done> PosixFiles::syncFile(FileHandle handle) {
  if (const std::optional<DosReason> unsynced = syncWritten(handle)) return *unsynced;
  return Done{};
}

namespace {

// Whether `name` still leads to `file`, not to a file put in its place.
bool nameHoldsFile(const std::string& name, const struct stat& file) {
  struct stat named {};
  return fstatat(AT_FDCWD, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == file.st_dev && named.st_ino == file.st_ino;
}

std::optional<DosReason> writeWhollyAt(int fd, std::span<const std::uint8_t> bytes, off_t offset) {
  while (!bytes.empty()) {
    ssize_t count = pwrite(fd, bytes.data(), bytes.size(), offset);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0) return DosReason::diskFull;
    if (count < 0) return lastReason(FileOperation::write);
    bytes = bytes.subspan(static_cast<std::size_t>(count));
    offset += count;
  }
  return std::nullopt;
}

}  // namespace

DosResult<Done> PosixFiles::restoreFile(FileHandle handle, const FileRestore& restore) {
  struct stat status {};
  if (fstat(handle, &status) != 0) return lastReason(FileOperation::write);
  if (!S_ISREG(status.st_mode)) return Done{};
  auto named = namesOpened_.find(handle);
  if (restore.created && named != namesOpened_.end() && nameHoldsFile(named->second, status)) {
    if (unlink(named->second.c_str()) != 0) return lastReason(FileOperation::write);
    written_.erase(handle);
    return Done{};
  }
  const off_t length = restore.created ? 0 : static_cast<off_t>(restore.length);
  if (status.st_size > length && ftruncate(handle, length) != 0) {
    return lastReason(FileOperation::write);
  }
  if (!restore.created) {
    if (std::optional<DosReason> refused =
            writeWhollyAt(handle, restore.tail, static_cast<off_t>(restore.tailOffset))) {
      return *refused;
    }
  }
  if (syncRetrying(handle) != 0 && errno != EINVAL && errno != EROFS) {
    return lastReason(FileOperation::close);
  }
  written_.erase(handle);
  return Done{};
}

DosResult<Done> PosixFiles::closeFile(FileHandle handle) {
  viewed_.erase(handle);
  namesOpened_.erase(handle);
  const std::optional<DosReason> unsynced = syncWritten(handle);
  // After EINTR the descriptor is gone all the same on Linux; closing again could hit
  // another file's descriptor.
  if (close(handle) != 0 && errno != EINTR) return lastReason(FileOperation::close);
  if (unsynced) return *unsynced;
  return Done{};
}

}  // namespace korvelt
