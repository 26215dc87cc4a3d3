#include "platform/posix/posixfiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <variant>

#include "platform/posix/descriptorread.h"
#include "platform/posix/errnoreasons.h"
#include "platform/posix/linkwalk.h"
#include "platform/posix/namelookup.h"

namespace korvelt {

static_assert(sizeof(off_t) >= 8, "files over 2 GB need 64-bit offsets");

namespace {

constexpr mode_t kNewFileMode = 0666;  // before the umask

DosReason lastReason(FileOperation operation) { return reasonForErrno(errno, operation); }

// An fsync of `fd`; one that cannot be made (a device or pipe, EINVAL) or has nothing to
// make (a read-only file system) is no failure.
bool syncedToDisk(int fd) {
  int result;
  do {
    result = fsync(fd);
  } while (result < 0 && errno == EINTR);
  return result == 0 || errno == EINVAL || errno == EROFS;
}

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

// Every name is opened as it stands in its directory: a link there is never followed by
// the open itself.
int openRetrying(int directory, const std::string& name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = openat(directory, name.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool isLinkEntry(int directory, const std::string& name) {
  struct stat status{};
  return fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISLNK(status.st_mode);
}

// Whether the name `leaf` of `directory` still holds the file open on `fd`.
bool nameHolds(int directory, const std::string& leaf, int fd) {
  struct stat opened{};
  struct stat named{};
  return fstat(fd, &opened) == 0 &&
         fstatat(directory, leaf.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         sameFile(opened, named);
}

// How many times an opening is made again when the name it opened no longer holds the file
// (another program removed or replaced it meanwhile).
constexpr int kOpeningAttempts = 8;

// One try of an opening: the descriptor and where its name stands, the reason it was
// refused, or nothing when the name changed under it and the try is to be made again.
struct Opened {
  int fd;
  PosixFiles::OpenedName name;
};
using OpeningTry = std::variant<Opened, DosReason, std::monostate>;

DosReason walkRefusal(const WalkFailure& failure, FileOperation operation) {
  if (failure.throughForeignLink) return DosReason::accessDenied;
  return reasonForErrno(failure.error, operation);
}

// The file at the end of the link `leaf`, opened with `flags` once the chain has passed,
// and only when it is still the file checked.
OpeningTry openThroughLink(const std::string& leaf, int flags) {
  std::variant<LinkEnd, WalkFailure> walked = walkLink(leaf);
  if (const WalkFailure* failure = std::get_if<WalkFailure>(&walked)) {
    return walkRefusal(*failure, FileOperation::open);
  }
  LinkEnd& end = std::get<LinkEnd>(walked);
  if (!mayFollow(end)) return DosReason::accessDenied;
  if (!end.entry) return DosReason::fileNotFound;
  const int fd = openRetrying(end.directory.get(), end.leaf, flags);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOENT) return std::monostate{};
    return lastReason(FileOperation::open);
  }
  struct stat opened{};
  if (fstat(fd, &opened) != 0 || !sameFile(opened, *end.entry)) {
    close(fd);
    return std::monostate{};
  }
  return Opened{fd, PosixFiles::OpenedName{std::move(end.directory), end.leaf, false}};
}

OpeningTry openName(const std::string& leaf, int flags) {
  const int fd = openRetrying(AT_FDCWD, leaf, flags);
  if (fd >= 0) return Opened{fd, PosixFiles::OpenedName{HeldDescriptor(), leaf, false}};
  if (errno != ELOOP) return lastReason(FileOperation::open);
  return openThroughLink(leaf, flags);
}

// Another program's fcntl record lock that conflicts with `access` over `length` bytes from
// the start: the bytes a read will take, or (with a length of 0) the whole file however far it
// grows, which is where a report is written. An open-file-description test also sees the
// classic locks of this very process, which another open of the same file would run into;
// kernels without it fall back to F_GETLK.
bool conflictingRecordLock(int fd, FileAccess access, off_t length) {
  struct flock probe{};
  probe.l_type = access == FileAccess::read ? F_RDLCK : F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = length;
  int result = fcntl(fd, F_OFD_GETLK, &probe);
  if (result < 0 && errno == EINVAL) {
    probe.l_type = access == FileAccess::read ? F_RDLCK : F_WRLCK;
    result = fcntl(fd, F_GETLK, &probe);
  }
  return result == 0 && probe.l_type != F_UNLCK;
}

// A lock matters to a file that is read only over the bytes there are at the opening (a
// board guards its append point with a lock just past the end); an empty file has none to
// probe, and a length of 0 would mean the whole file.
bool conflictingLockOverWhatIsRead(int fd, FileAccess access, const struct stat& status) {
  if (access != FileAccess::read || !S_ISREG(status.st_mode)) {
    return conflictingRecordLock(fd, access, 0);
  }
  return status.st_size > 0 && conflictingRecordLock(fd, access, status.st_size);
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

// A file no one may write, as the read-only attribute of DOS: root is refused too.
bool readOnlyForAll(const struct stat& status) {
  return S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::optional<DosReason> refusalAfterOpen(int fd, FileAccess access) {
  struct stat status{};
  if (fstat(fd, &status) != 0) return lastReason(FileOperation::open);
  if (S_ISDIR(status.st_mode)) return DosReason::accessDenied;
  if (access != FileAccess::read && readOnlyForAll(status)) return DosReason::accessDenied;
  if (conflictingLockOverWhatIsRead(fd, access, status)) return DosReason::lockViolation;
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
  struct sigaction ignore{};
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

std::string PosixFiles::systemDirectory() { return workingDirectory().value_or(""); }

DosResult<FileHandle> PosixFiles::openFile(std::string_view name, FileAccess access) {
  DosResult<std::string> systemName = matchFileName(AT_FDCWD, name);
  if (!systemName.ok()) return systemName.reason();
  for (int attempt = 0; attempt < kOpeningAttempts; ++attempt) {
    OpeningTry opening = openName(systemName.value(), openFlags(access));
    if (const DosReason* refusal = std::get_if<DosReason>(&opening)) return *refusal;
    Opened* opened = std::get_if<Opened>(&opening);
    if (opened == nullptr) continue;
    if (std::optional<DosReason> refusal = refusalAfterOpen(opened->fd, access)) {
      close(opened->fd);
      return *refusal;
    }
    // The lock is taken on what was opened; a file removed or replaced before that is not
    // the one the name now stands for.
    if (!nameHolds(opened->name.directory.get(), opened->name.leaf, opened->fd)) {
      close(opened->fd);
      continue;
    }
    names_[opened->fd] = std::move(opened->name);
    return opened->fd;
  }
  return DosReason::sharingViolation;
}

namespace {

// A new report the next run cannot append to is of no use: the umask may take the group's
// and others' write bits, never the owner's. A file system that keeps no modes refuses the
// change, which leaves the file as it was made.
void keepOwnersWriteBit(int fd) {
  struct stat status{};
  if (fstat(fd, &status) == 0 && (status.st_mode & S_IWUSR) == 0) {
    fchmod(fd, (status.st_mode & 07777) | S_IWUSR);
  }
}

constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL;

// Where a missing name is to be made: in the current directory, or at the end of a dangling
// chain of links that are all the running user's or root's. Refused with fileExists when
// something is there.
std::variant<Opened, DosReason> makeName(const std::string& leaf) {
  const int fd = openRetrying(AT_FDCWD, leaf, kCreateFlags, kNewFileMode);
  if (fd >= 0) return Opened{fd, PosixFiles::OpenedName{HeldDescriptor(), leaf, true}};
  if (errno != EEXIST || !isLinkEntry(AT_FDCWD, leaf)) return lastReason(FileOperation::create);
  std::variant<LinkEnd, WalkFailure> walked = walkLink(leaf);
  if (const WalkFailure* failure = std::get_if<WalkFailure>(&walked)) {
    return walkRefusal(*failure, FileOperation::create);
  }
  LinkEnd& end = std::get<LinkEnd>(walked);
  if (end.entry) return DosReason::fileExists;
  if (!mayFollow(end)) return DosReason::accessDenied;
  const int madeFd = openRetrying(end.directory.get(), end.leaf, kCreateFlags, kNewFileMode);
  if (madeFd < 0) return lastReason(FileOperation::create);
  return Opened{madeFd, PosixFiles::OpenedName{std::move(end.directory), end.leaf, true}};
}

}  // namespace

DosResult<FileHandle> PosixFiles::createFile(std::string_view name) {
  DosResult<std::string> systemName = matchFileName(AT_FDCWD, name);
  if (!systemName.ok()) return systemName.reason();
  std::variant<Opened, DosReason> made = makeName(systemName.value());
  if (const DosReason* refusal = std::get_if<DosReason>(&made)) return *refusal;
  Opened& opened = std::get<Opened>(made);
  keepOwnersWriteBit(opened.fd);
  // Another run that opened the new file before this one locked it holds it now; one that
  // removed it has left the name to the next try.
  if (!lockedForAppending(opened.fd)) {
    close(opened.fd);
    return DosReason::sharingViolation;
  }
  if (!nameHolds(opened.name.directory.get(), opened.name.leaf, opened.fd)) {
    close(opened.fd);
    return DosReason::fileExists;
  }
  names_[opened.fd] = std::move(opened.name);
  return opened.fd;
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
  if (written_.erase(handle) != 0 && !syncedToDisk(handle)) {
    return lastReason(FileOperation::close);
  }
  // A file this run made is not on the disk until its directory entry is.
  auto name = names_.find(handle);
  if (name == names_.end() || !name->second.created) return std::nullopt;
  const int directory = openRetrying(name->second.directory.get(), ".", O_RDONLY | O_DIRECTORY);
  // A directory the user may only search cannot be opened to be synced.
  if (directory < 0) return std::nullopt;
  const bool synced = syncedToDisk(directory);
  const std::optional<DosReason> reason =
      synced ? std::nullopt : std::optional(lastReason(FileOperation::close));
  close(directory);
  return reason;
}

const PosixFiles::OpenedName* PosixFiles::openedName(FileHandle handle) const {
  auto name = names_.find(handle);
  return name == names_.end() ? nullptr : &name->second;
}

bool PosixFiles::onDisk(FileHandle handle) const {
  struct stat status{};
  return fstat(handle, &status) == 0 && S_ISREG(status.st_mode);
}

DosResult<Done> PosixFiles::closeFile(FileHandle handle) {
  viewed_.erase(handle);
  const std::optional<DosReason> unsynced = syncWritten(handle);
  // After EINTR the descriptor is gone all the same on Linux; closing again could hit
  // another file's descriptor.
  names_.erase(handle);
  if (close(handle) != 0 && errno != EINTR) return lastReason(FileOperation::close);
  if (unsynced) return *unsynced;
  return Done{};
}

}  // namespace korvelt
