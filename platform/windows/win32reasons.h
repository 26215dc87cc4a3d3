#pragma once
// The one table that turns a Win32 error code into the DOS reason the services understand.
// Every refused call of the Windows system passes through reasonForWin32Error; nothing else
// in the program looks at GetLastError values.

#include <cstdint>

#include "runtime/dosapi.h"

namespace korvelt {

// The kind of call that failed: some codes mean different things to different calls.
enum class FileOperation : std::uint8_t { open, create, read, write, seek, close, directory };

// The reason for `error` (a GetLastError value) raised by `operation`; `DosReason::other`
// for any code the table does not name.
DosReason reasonForWin32Error(std::uint32_t error, FileOperation operation);

// A write refused with `error` took what the disk had room for: the caller reports the count
// written so far (disk full) instead of a refusal.
bool meansDiskFull(std::uint32_t error);

}  // namespace korvelt
