/*
 * Checks the translation of Win32 error codes from two sides: a list of code, operation and
 * expected reason is run through reasonForWin32Error, and the codes that may end a write short are
 * put to meansDiskFull. Both functions depend on their arguments alone, so the tests need no file,
 * no failing call and no set order. The two meet at a full disk during a write, which has no
 * reason of its own in the table and is told apart by meansDiskFull instead.
 */
#include "platform/windows/win32reasons.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace korvelt {
namespace {

// One call and the answer wanted from it. The expected reasons are written out here, not read from
// the table under test, so a changed mapping has to be changed in both places.
struct Row {
  DWORD error;
  // Always one definite operation, where the table may leave it empty for any. A general row is
  // therefore sampled with one or two operations, not proved for all seven.
  FileOperation operation;
  DosReason reason;
};

// Every row of the table, the codes bound to one operation on both sides of it, and codes
// the table leaves to `other`.
constexpr Row kRows[] = {
    {ERROR_FILE_NOT_FOUND, FileOperation::open, DosReason::fileNotFound},
    {ERROR_PATH_NOT_FOUND, FileOperation::open, DosReason::pathNotFound},
    {ERROR_INVALID_DRIVE, FileOperation::open, DosReason::pathNotFound},
    {ERROR_BAD_NETPATH, FileOperation::create, DosReason::pathNotFound},
    {ERROR_BAD_NET_NAME, FileOperation::open, DosReason::pathNotFound},
    {ERROR_INVALID_NAME, FileOperation::open, DosReason::pathNotFound},
    {ERROR_BAD_PATHNAME, FileOperation::open, DosReason::pathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, FileOperation::create, DosReason::pathNotFound},
    {ERROR_DIRECTORY, FileOperation::directory, DosReason::pathNotFound},
    {ERROR_ACCESS_DENIED, FileOperation::open, DosReason::accessDenied},
    {ERROR_ACCESS_DENIED, FileOperation::write, DosReason::accessDenied},
    {ERROR_NETWORK_ACCESS_DENIED, FileOperation::open, DosReason::accessDenied},
    {ERROR_INVALID_PASSWORD, FileOperation::open, DosReason::accessDenied},
    {ERROR_SHARING_VIOLATION, FileOperation::open, DosReason::sharingViolation},
    {ERROR_SHARING_BUFFER_EXCEEDED, FileOperation::open, DosReason::sharingViolation},
    {ERROR_USER_MAPPED_FILE, FileOperation::write, DosReason::sharingViolation},
    {ERROR_LOCK_VIOLATION, FileOperation::read, DosReason::lockViolation},
    {ERROR_LOCK_VIOLATION, FileOperation::write, DosReason::lockViolation},
    {ERROR_TOO_MANY_OPEN_FILES, FileOperation::open, DosReason::noFreeHandle},
    {ERROR_OUT_OF_STRUCTURES, FileOperation::create, DosReason::noFreeHandle},
    {ERROR_FILE_EXISTS, FileOperation::create, DosReason::fileExists},
    {ERROR_ALREADY_EXISTS, FileOperation::create, DosReason::fileExists},
    {ERROR_CANNOT_MAKE, FileOperation::create, DosReason::directoryFull},
    {ERROR_HANDLE_DISK_FULL, FileOperation::create, DosReason::directoryFull},
    {ERROR_DISK_FULL, FileOperation::create, DosReason::directoryFull},
    {ERROR_DISK_FULL, FileOperation::close, DosReason::diskFull},
    {ERROR_HANDLE_DISK_FULL, FileOperation::close, DosReason::diskFull},
    {ERROR_DISK_FULL, FileOperation::write, DosReason::other},
    {ERROR_HANDLE_DISK_FULL, FileOperation::open, DosReason::other},
    {ERROR_WRITE_PROTECT, FileOperation::write, DosReason::writeProtected},
    {ERROR_BAD_UNIT, FileOperation::open, DosReason::noSuchUnit},
    {ERROR_DEV_NOT_EXIST, FileOperation::directory, DosReason::noSuchUnit},
    {ERROR_NOT_READY, FileOperation::read, DosReason::driveNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, FileOperation::open, DosReason::driveNotReady},
    {ERROR_NOT_DOS_DISK, FileOperation::open, DosReason::unknownMedia},
    {ERROR_UNRECOGNIZED_MEDIA, FileOperation::read, DosReason::unknownMedia},
    {ERROR_WRITE_FAULT, FileOperation::write, DosReason::writeFault},
    {ERROR_NET_WRITE_FAULT, FileOperation::close, DosReason::writeFault},
    {ERROR_BAD_COMMAND, FileOperation::read, DosReason::deviceFailure},
    {ERROR_CRC, FileOperation::read, DosReason::deviceFailure},
    {ERROR_BAD_LENGTH, FileOperation::write, DosReason::deviceFailure},
    {ERROR_SEEK, FileOperation::seek, DosReason::deviceFailure},
    {ERROR_SECTOR_NOT_FOUND, FileOperation::read, DosReason::deviceFailure},
    {ERROR_OUT_OF_PAPER, FileOperation::write, DosReason::deviceFailure},
    {ERROR_READ_FAULT, FileOperation::read, DosReason::deviceFailure},
    {ERROR_GEN_FAILURE, FileOperation::close, DosReason::deviceFailure},
    {ERROR_WRONG_DISK, FileOperation::read, DosReason::deviceFailure},
    {ERROR_FAIL_I24, FileOperation::write, DosReason::deviceFailure},
    {ERROR_UNEXP_NET_ERR, FileOperation::read, DosReason::deviceFailure},
    {ERROR_NETNAME_DELETED, FileOperation::read, DosReason::deviceFailure},
    {ERROR_IO_DEVICE, FileOperation::write, DosReason::deviceFailure},
    {ERROR_FILE_CORRUPT, FileOperation::read, DosReason::deviceFailure},
    {ERROR_FILE_INVALID, FileOperation::read, DosReason::deviceFailure},
    {ERROR_INVALID_FUNCTION, FileOperation::read, DosReason::other},
    {ERROR_INVALID_HANDLE, FileOperation::close, DosReason::other},
    {ERROR_NOT_ENOUGH_MEMORY, FileOperation::open, DosReason::other},
    {ERROR_INVALID_PARAMETER, FileOperation::seek, DosReason::other},
    {ERROR_NEGATIVE_SEEK, FileOperation::seek, DosReason::other},
};

// The operation decides for a full disk: ERROR_DISK_FULL (112) with `close` passes over the row
// bound to `create` and stops at the one bound to `close`, giving diskFull; with `write` it
// matches neither, and the search runs out to `other`.
TEST(Win32Reasons, EachCodeGivesItsReason) {
  for (const Row& row : kRows) {
    // EXPECT lets the loop go on after a mismatch, so one run lists all wrong rows. The cast
    // prints the operation as its place in the enum: a wrong answer for the case above reads
    // "error 112, operation 5".
    EXPECT_EQ(reasonForWin32Error(row.error, row.operation), row.reason)
        << "error " << row.error << ", operation " << static_cast<int>(row.operation);
  }
}

// The reason for a full disk on a write is `other`, so a caller has to ask meansDiskFull to know
// that the count written so far is the result.
TEST(Win32Reasons, OnlyAFullDiskEndsAWriteShort) {
  EXPECT_TRUE(meansDiskFull(ERROR_DISK_FULL));
  EXPECT_TRUE(meansDiskFull(ERROR_HANDLE_DISK_FULL));
  // These can also refuse a write, or lie close to a full disk: ERROR_CANNOT_MAKE gives
  // directoryFull, as a full disk does under `create`, yet must not pass for a short write.
  for (DWORD other : std::initializer_list<DWORD>{ERROR_WRITE_FAULT, ERROR_ACCESS_DENIED,
                                                  ERROR_LOCK_VIOLATION, ERROR_CANNOT_MAKE}) {
    EXPECT_FALSE(meansDiskFull(other)) << other;
  }
}

}  // namespace
}  // namespace korvelt
