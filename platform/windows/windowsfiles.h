#pragma once
// The file calls of the DOS services over Win32 file handles in the current directory: names
// matched case-blind by the file system itself, no call that waits for another program,
// no open that empties a file, 64-bit offsets. Each refusal comes back as the DosReason of
// reasonForWin32Error.
//
// Sharing follows what a board expects of its files: a file opened for reading (the log,
// the configuration) lets others read and write it, so a board that keeps its log open for
// writing does not stop the run; a file opened for writing (a report) lets others only read
// it, so a caller can still be shown a report while a second run gets a sharing violation
// instead of interleaving its lines.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/win32reasons.h"
#include "runtime/dosapi.h"

namespace korvelt {

// One WriteFile call: how many bytes it took, or the Win32 error it failed with.
struct WriteStep {
  bool done;
  std::uint32_t written;
  std::uint32_t error;
};
using WriteCall = std::function<WriteStep(std::span<const std::uint8_t> bytes)>;

// Writes `bytes` through `call` until all are taken: a call that takes none, or fails for a
// full disk, ends it with the count written so far; any other failure is a refusal.
DosResult<std::size_t> writeThrough(std::span<const std::uint8_t> bytes, const WriteCall& call);

class WindowsFiles {
 public:
  WindowsFiles() = default;
  ~WindowsFiles();  // closes what is still open
  WindowsFiles(const WindowsFiles&) = delete;
  WindowsFiles& operator=(const WindowsFiles&) = delete;

  // The working directory as DOS function 47h gives it: without the drive and the leading
  // "\", so the root is "". Refused when the directory cannot be read.
  DosResult<std::string> currentDirectory();
  // The working directory as the system names it ("C:\BBS\NODE1"); "" when it cannot be told.
  std::string systemDirectory();
  // Opens an existing file; a directory is access denied.
  DosResult<FileHandle> openFile(std::string_view name, FileAccess access);
  // Makes `name` anew for reading and writing; a name that is there already is fileExists.
  DosResult<FileHandle> createFile(std::string_view name);
  DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into);
  // A read into a buffer of the system's own, with kViewSlack bytes behind it. The log is
  // never mapped: Windows refuses to shorten a file under a mapped view, and a board that
  // rotates its log during a run would fail.
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count);
  DosResult<std::size_t> writeFile(FileHandle handle, std::span<const std::uint8_t> bytes);
  DosResult<std::int64_t> seekFile(FileHandle handle, std::int64_t offset, SeekFrom from);
  // Bytes written to a file on a disk are flushed to it first: an exit status of 0 is to
  // mean the reports are on the disk, not only in its cache.
  DosResult<Done> closeFile(FileHandle handle);
  // A file on a disk, whose reads never wait for another program (not a pipe or a device).
  bool onDisk(FileHandle handle) const;
  // Whether this run made the file open on `handle` (by createFile, with DELETE access, so
  // the handle itself can remove it).
  bool created(FileHandle handle) const;
  void* systemHandle(FileHandle handle) const;

 private:
  DosResult<FileHandle> adopt(void* systemHandle, FileOperation operation);

  std::map<FileHandle, void*> handles_;
  std::set<FileHandle> written_;  // open handles that bytes were written through
  std::set<FileHandle> created_;  // open handles of files this run made
  FileHandle nextHandle_ = 5;     // after the five handles DOS opens for every program
  std::vector<std::uint8_t> view_;
};

}  // namespace korvelt
