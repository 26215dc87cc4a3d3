#include "platform/posix/errnoreasons.h"

#include <cerrno>
#include <optional>

namespace korvelt {

namespace {

struct ErrnoReason {
  int error;
  std::optional<FileOperation> onlyFor;  // empty: any operation
  DosReason reason;
};

// Searched from the top; a row bound to one operation stands before the general row for the
// same errno. Not listed, and so `other`: EINVAL, ESPIPE, EBADF, EOVERFLOW, ENOMEM and the
// rest. EINTR never arrives here: every call is retried after it. ENOSPC, EDQUOT and EFBIG
// on a write are not refusals at all: writeFile reports them as a short count (disk full).
// The flush to the disk before a close counts as the close.
constexpr ErrnoReason kErrnoReasons[] = {
    {ENOENT, std::nullopt, DosReason::fileNotFound},
    // A component of the path is missing as a directory, loops, or is too long to follow.
    {ENOTDIR, std::nullopt, DosReason::pathNotFound},
    {ELOOP, std::nullopt, DosReason::pathNotFound},
    {ENAMETOOLONG, std::nullopt, DosReason::pathNotFound},
    // Permission bits, immutable files and directories opened as files.
    {EACCES, std::nullopt, DosReason::accessDenied},
    {EPERM, std::nullopt, DosReason::accessDenied},
    {EISDIR, std::nullopt, DosReason::accessDenied},
    // In use by another program: a running executable, a device held exclusively.
    {ETXTBSY, std::nullopt, DosReason::sharingViolation},
    {EBUSY, std::nullopt, DosReason::sharingViolation},
    // A mandatory record lock that another program holds over the bytes read or written.
    {EAGAIN, std::nullopt, DosReason::lockViolation},
    {EMFILE, std::nullopt, DosReason::noFreeHandle},
    {ENFILE, std::nullopt, DosReason::noFreeHandle},
    // A file to be made anew is there already: another program made it first.
    {EEXIST, FileOperation::create, DosReason::fileExists},
    // No room for a new directory entry (or for its inode) when a file is created.
    {ENOSPC, FileOperation::create, DosReason::directoryFull},
    {EDQUOT, FileOperation::create, DosReason::directoryFull},
    // A file system that takes the bytes at once and finds out later (NFS, a quota) says so
    // when they are flushed to the disk or at the close.
    {ENOSPC, FileOperation::close, DosReason::diskFull},
    {EDQUOT, FileOperation::close, DosReason::diskFull},
    // The critical errors.
    {EROFS, std::nullopt, DosReason::writeProtected},
    {ENXIO, std::nullopt, DosReason::noSuchUnit},
    {ENODEV, std::nullopt, DosReason::noSuchUnit},
    // An I/O error while data goes out (close writes back on some file systems) is a write
    // fault; on the way in or anywhere else it is a failure of the device.
    {EIO, FileOperation::write, DosReason::writeFault},
    {EIO, FileOperation::close, DosReason::writeFault},
    {EIO, std::nullopt, DosReason::deviceFailure},
    {ENOMEDIUM, std::nullopt, DosReason::driveNotReady},
    {EMEDIUMTYPE, std::nullopt, DosReason::unknownMedia},
};

}  // namespace

DosReason reasonForErrno(int error, FileOperation operation) {
  for (const ErrnoReason& row : kErrnoReasons) {
    if (row.error == error && (!row.onlyFor || *row.onlyFor == operation)) return row.reason;
  }
  return DosReason::other;
}

}  // namespace korvelt
