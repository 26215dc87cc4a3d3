#include "platform/windows/win32reasons.h"

#include <windows.h>

#include <optional>

namespace korvelt {

namespace {

struct Win32Reason {
  DWORD error;
  std::optional<FileOperation> onlyFor;  // empty: any operation
  DosReason reason;
};

// Codes 1 to 88 are the DOS extended errors under their Win32 names, so most rows say what
// DOS itself would have said. Searched from the top; a row bound to one operation stands
// before the general row for the same code. Not listed, and so `other`: invalid function,
// handle or parameter, not enough memory, end of file, and the rest.
constexpr Win32Reason kWin32Reasons[] = {
    {ERROR_FILE_NOT_FOUND, std::nullopt, DosReason::fileNotFound},
    // The directory part is missing, names an unknown drive or share, or is malformed.
    {ERROR_PATH_NOT_FOUND, std::nullopt, DosReason::pathNotFound},
    {ERROR_INVALID_DRIVE, std::nullopt, DosReason::pathNotFound},
    {ERROR_BAD_NETPATH, std::nullopt, DosReason::pathNotFound},
    {ERROR_BAD_NET_NAME, std::nullopt, DosReason::pathNotFound},
    {ERROR_INVALID_NAME, std::nullopt, DosReason::pathNotFound},
    {ERROR_BAD_PATHNAME, std::nullopt, DosReason::pathNotFound},
    {ERROR_FILENAME_EXCED_RANGE, std::nullopt, DosReason::pathNotFound},
    {ERROR_DIRECTORY, std::nullopt, DosReason::pathNotFound},
    // Attributes, security and directories opened as files.
    {ERROR_ACCESS_DENIED, std::nullopt, DosReason::accessDenied},
    {ERROR_NETWORK_ACCESS_DENIED, std::nullopt, DosReason::accessDenied},
    {ERROR_INVALID_PASSWORD, std::nullopt, DosReason::accessDenied},
    {ERROR_SHARING_VIOLATION, std::nullopt, DosReason::sharingViolation},
    {ERROR_SHARING_BUFFER_EXCEEDED, std::nullopt, DosReason::sharingViolation},
    // A section of the file is mapped by another program: as good as held by it.
    {ERROR_USER_MAPPED_FILE, std::nullopt, DosReason::sharingViolation},
    {ERROR_LOCK_VIOLATION, std::nullopt, DosReason::lockViolation},
    {ERROR_TOO_MANY_OPEN_FILES, std::nullopt, DosReason::noFreeHandle},
    {ERROR_OUT_OF_STRUCTURES, std::nullopt, DosReason::noFreeHandle},
    // A file to be made anew is there already: another program made it first.
    {ERROR_FILE_EXISTS, FileOperation::create, DosReason::fileExists},
    {ERROR_ALREADY_EXISTS, FileOperation::create, DosReason::fileExists},
    // No room for a new directory entry when a file is created.
    {ERROR_CANNOT_MAKE, std::nullopt, DosReason::directoryFull},
    {ERROR_HANDLE_DISK_FULL, FileOperation::create, DosReason::directoryFull},
    {ERROR_DISK_FULL, FileOperation::create, DosReason::directoryFull},
    // The flush before a close found no room for what the cache still held.
    {ERROR_HANDLE_DISK_FULL, FileOperation::close, DosReason::diskFull},
    {ERROR_DISK_FULL, FileOperation::close, DosReason::diskFull},
    // The critical errors.
    {ERROR_WRITE_PROTECT, std::nullopt, DosReason::writeProtected},
    {ERROR_BAD_UNIT, std::nullopt, DosReason::noSuchUnit},
    {ERROR_DEV_NOT_EXIST, std::nullopt, DosReason::noSuchUnit},
    {ERROR_NOT_READY, std::nullopt, DosReason::driveNotReady},
    {ERROR_NO_MEDIA_IN_DRIVE, std::nullopt, DosReason::driveNotReady},
    {ERROR_NOT_DOS_DISK, std::nullopt, DosReason::unknownMedia},
    {ERROR_UNRECOGNIZED_MEDIA, std::nullopt, DosReason::unknownMedia},
    {ERROR_WRITE_FAULT, std::nullopt, DosReason::writeFault},
    {ERROR_NET_WRITE_FAULT, std::nullopt, DosReason::writeFault},
    {ERROR_BAD_COMMAND, std::nullopt, DosReason::deviceFailure},
    {ERROR_CRC, std::nullopt, DosReason::deviceFailure},
    {ERROR_BAD_LENGTH, std::nullopt, DosReason::deviceFailure},
    {ERROR_SEEK, std::nullopt, DosReason::deviceFailure},
    {ERROR_SECTOR_NOT_FOUND, std::nullopt, DosReason::deviceFailure},
    {ERROR_OUT_OF_PAPER, std::nullopt, DosReason::deviceFailure},
    {ERROR_READ_FAULT, std::nullopt, DosReason::deviceFailure},
    {ERROR_GEN_FAILURE, std::nullopt, DosReason::deviceFailure},
    {ERROR_WRONG_DISK, std::nullopt, DosReason::deviceFailure},
    {ERROR_FAIL_I24, std::nullopt, DosReason::deviceFailure},
    {ERROR_UNEXP_NET_ERR, std::nullopt, DosReason::deviceFailure},
    {ERROR_NETNAME_DELETED, std::nullopt, DosReason::deviceFailure},
    {ERROR_IO_DEVICE, std::nullopt, DosReason::deviceFailure},
    {ERROR_FILE_CORRUPT, std::nullopt, DosReason::deviceFailure},
    {ERROR_FILE_INVALID, std::nullopt, DosReason::deviceFailure},
};

}  // namespace

DosReason reasonForWin32Error(std::uint32_t error, FileOperation operation) {
  for (const Win32Reason& row : kWin32Reasons) {
    if (row.error == error && (!row.onlyFor || *row.onlyFor == operation)) return row.reason;
  }
  return DosReason::other;
}

bool meansDiskFull(std::uint32_t error) {
  return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
}

}  // namespace korvelt
