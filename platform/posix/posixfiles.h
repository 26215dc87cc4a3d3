#pragma once
// The file calls of the DOS services over POSIX descriptors in the current directory: names
// matched case-blind, no call that waits for another program's lock, no open that empties a
// file, 64-bit offsets. Each refusal comes back as the DosReason of reasonForErrno.

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/posix/linkwalk.h"
#include "platform/posix/mappedreader.h"
#include "runtime/dosapi.h"

namespace korvelt {

class PosixFiles {
 public:
  // A write over the file-size limit is a short write, as on a full disk, not the end of the
  // process: SIGXFSZ is ignored while this exists.
  PosixFiles();
  ~PosixFiles();
  PosixFiles(const PosixFiles&) = delete;
  PosixFiles& operator=(const PosixFiles&) = delete;

  // The working directory as DOS function 47h gives it: without the leading "\" and with
  // "\" between the names, so the root is "". The directory need not be readable; one that
  // was removed is refused.
  DosResult<std::string> currentDirectory();
  // The working directory as the system names it ("/srv/bbs/node1"); "" when it is gone.
  std::string systemDirectory();
  // Opens an existing file. A directory is access denied; a file that another program holds
  // under a conflicting flock is a sharing violation, under a conflicting fcntl record lock
  // a lock violation. A regular file opened for reading and writing keeps an exclusive flock
  // (advisory: it holds off another korvelt and whatever takes the same lock) until closed;
  // once it is held, the name must still hold that file, or the opening is made again (a
  // few times, then a sharing violation). A writing opening of a regular file with no write
  // permission bit for anyone is access denied, for root too. A symbolic link is followed
  // only as linkwalk.h says, else the opening is access denied; the file opened at the end
  // must be the one checked there.
  DosResult<FileHandle> openFile(std::string_view name, FileAccess access);
  // Makes `name` anew (O_CREAT | O_EXCL | O_NOFOLLOW) for reading and writing, held as a
  // read/write opening holds a file: mode 0666 less the umask, with the owner's write bit
  // kept. A dangling link is made at its end when every link on the way is the running
  // user's or root's, else access denied; an entry that is there already is fileExists.
  // The directory that holds it is synced with the file at the close.
  DosResult<FileHandle> createFile(std::string_view name);
  DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into);
  // Reads as readFile does, mapping a regular file rather than copying it where it can (see
  // MappedReader); any other call on the handle goes on from where the views left it.
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count);
  // Writes all it can; a full disk or quota gives the count written so far.
  DosResult<std::size_t> writeFile(FileHandle handle, std::span<const std::uint8_t> bytes);
  DosResult<std::int64_t> seekFile(FileHandle handle, std::int64_t offset, SeekFrom from);
  // Flushes what was written through the handle to the disk (fsync) before it is closed.
  DosResult<Done> closeFile(FileHandle handle);
  // Whether `handle` is a regular file, whose reads never wait for another program.
  bool onDisk(FileHandle handle) const;

  // Where the file open on a handle stands: the directory that holds its name (AT_FDCWD, or
  // a descriptor held until the handle is closed) and the name there, and whether this
  // opening made the file. The name held the file when it was opened and locked.
  struct OpenedName {
    HeldDescriptor directory;
    std::string leaf;
    bool created = false;
  };
  // The name of an open handle; null for a handle not open.
  const OpenedName* openedName(FileHandle handle) const;

 private:
  // Puts the descriptor's offset where the views of `handle` have got to and ends them.
  void endViews(FileHandle handle);
  // Gets the bytes written through `handle` to the disk; the reason when that failed.
  std::optional<DosReason> syncWritten(FileHandle handle);

  std::map<FileHandle, std::unique_ptr<MappedReader>> viewed_;
  std::set<FileHandle> written_;  // handles that have had a write since they were opened
  std::map<FileHandle, OpenedName> names_;
  struct sigaction previousFileSize_{};
};

}  // namespace korvelt
