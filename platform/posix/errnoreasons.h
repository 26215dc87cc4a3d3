#pragma once
// The one table that turns a POSIX errno into the DOS reason the services understand. Every
// refused system call of the real system passes through reasonForErrno; nothing else in the
// program looks at errno values.

#include "runtime/dosapi.h"

namespace korvelt {

// The kind of call that failed: some errno values mean different things to different calls.
// A close includes the flush of the file's bytes to the disk before it.
enum class FileOperation : std::uint8_t { open, create, read, write, seek, close, directory };

// The reason for `error` (an errno value) raised by `operation`; `DosReason::other` for any
// value the table does not name.
DosReason reasonForErrno(int error, FileOperation operation);

}  // namespace korvelt
