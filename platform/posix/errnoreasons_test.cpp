/*
 * Holds reasonForErrno to a list of errno and operation pairs, each with the reason it must give.
 * Several errnos appear under more than one operation, because the lookup takes the first matching
 * row and its answer can depend on the call that failed.
 */
#include "platform/posix/errnoreasons.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace korvelt {
namespace {

struct ErrnoCase {
  int error;
  FileOperation operation;
  DosReason expected;
};

TEST(ErrnoReasons, EachErrnoGivesItsReasonForTheCallThatFailed) {
  // EIO shows why row order matters: write and close must give writeFault, while read and open
  // fall through to the general row and give deviceFailure. EEXIST and ENOSPC have no general row,
  // so EEXIST on open and ENOSPC on read end as other, like the unlisted EINVAL and EBADF.
  const ErrnoCase cases[] = {
      {ENOENT, FileOperation::open, DosReason::fileNotFound},
      {ENOTDIR, FileOperation::open, DosReason::pathNotFound},
      {ELOOP, FileOperation::open, DosReason::pathNotFound},
      {ENAMETOOLONG, FileOperation::create, DosReason::pathNotFound},
      {EACCES, FileOperation::open, DosReason::accessDenied},
      {EPERM, FileOperation::create, DosReason::accessDenied},
      {EISDIR, FileOperation::open, DosReason::accessDenied},
      {ETXTBSY, FileOperation::open, DosReason::sharingViolation},
      {EBUSY, FileOperation::open, DosReason::sharingViolation},
      {EAGAIN, FileOperation::read, DosReason::lockViolation},
      {EMFILE, FileOperation::open, DosReason::noFreeHandle},
      {ENFILE, FileOperation::create, DosReason::noFreeHandle},
      {EEXIST, FileOperation::create, DosReason::fileExists},
      {EEXIST, FileOperation::open, DosReason::other},
      {ENOSPC, FileOperation::create, DosReason::directoryFull},
      {EDQUOT, FileOperation::create, DosReason::directoryFull},
      {ENOSPC, FileOperation::close, DosReason::diskFull},
      {EDQUOT, FileOperation::close, DosReason::diskFull},
      {ENOSPC, FileOperation::read, DosReason::other},
      {EROFS, FileOperation::create, DosReason::writeProtected},
      {ENXIO, FileOperation::open, DosReason::noSuchUnit},
      {ENODEV, FileOperation::open, DosReason::noSuchUnit},
      {EIO, FileOperation::write, DosReason::writeFault},
      {EIO, FileOperation::close, DosReason::writeFault},
      {EIO, FileOperation::read, DosReason::deviceFailure},
      {EIO, FileOperation::open, DosReason::deviceFailure},
      {ENOMEDIUM, FileOperation::open, DosReason::driveNotReady},
      {EMEDIUMTYPE, FileOperation::read, DosReason::unknownMedia},
      {EINVAL, FileOperation::seek, DosReason::other},
      {EBADF, FileOperation::read, DosReason::other},
  };
  for (const ErrnoCase& row : cases) {
    // EXPECT rather than ASSERT, so one wrong row does not hide the rest. The message gives the
    // operation as its position in the enum counted from 0, so read prints as 2.
    EXPECT_EQ(reasonForErrno(row.error, row.operation), row.expected)
        << "errno " << row.error << " on operation " << static_cast<int>(row.operation);
  }
}

}  // namespace
}  // namespace korvelt
