#pragma once
// The file calls of the DOS services over POSIX descriptors in the current directory: names
// matched case-blind, no call that waits for another program's lock, no open that empties a
// file, 64-bit offsets. Each refusal comes back as the DosReason of reasonForErrno.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/mappedreader.h"
#include "runtime/dosapi.h"

namespace korvelt {

class PosixFiles {
 public:
  // The working directory as DOS function 47h gives it: without the leading "\" and with
  // "\" between the names, so the root is "". Refused when the directory cannot be listed.
  DosResult<std::string> currentDirectory();
  // Opens an existing file. A directory is access denied; a file that another program holds
  // under a conflicting flock is a sharing violation, under a conflicting fcntl record lock
  // a lock violation.
  DosResult<FileHandle> openFile(std::string_view name, FileAccess access);
  // Opens `name` for reading and writing, creating it (mode 0666 before the umask) when no
  // entry matches it; an existing file keeps its bytes.
  DosResult<FileHandle> createFile(std::string_view name);
  DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into);
  // Reads as readFile does, mapping a regular file rather than copying it where it can (see
  // MappedReader); any other call on the handle goes on from where the views left it.
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count);
  // Writes all it can; a full disk or quota gives the count written so far.
  DosResult<std::size_t> writeFile(FileHandle handle, std::span<const std::uint8_t> bytes);
  DosResult<std::int64_t> seekFile(FileHandle handle, std::int64_t offset, SeekFrom from);
  DosResult<Done> closeFile(FileHandle handle);

 private:
  // Puts the descriptor's offset where the views of `handle` have got to and ends them.
  void endViews(FileHandle handle);

  std::map<FileHandle, std::unique_ptr<MappedReader>> viewed_;
};

}  // namespace korvelt
