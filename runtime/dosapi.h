#pragma once
// The seam between the run-time services and the system under them: the DOS services, the
// video BIOS and the text display memory. PosixDos carries them out over POSIX and a terminal,
// WindowsDos over Win32; FakeDos keeps them in memory for tests. No call raises a RunError: a
// refused file call hands back the DosReason, which the calling service turns into its
// RunError. The one exception a call may throw is std::bad_alloc, when the system's own memory
// runs out.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvelt {

class TextDisplay;

// Why the system refused a call. The critical errors are the hardware-level failures that
// DOS would have asked abort, retry or ignore about; they are returned like any other.
enum class DosReason : std::uint8_t {
  fileNotFound,
  pathNotFound,
  accessDenied,
  sharingViolation,
  lockViolation,
  directoryFull,  // a directory entry cannot be made
  fileExists,     // a file to be made anew is there already
  noFreeHandle,
  diskFull,  // the bytes written did not all reach the disk by the close
  other,
  // critical errors
  writeProtected,
  noSuchUnit,
  writeFault,
  driveNotReady,
  unknownMedia,
  deviceFailure,  // bad data, seek or sector error, read fault, general failure
};

// A value, or the reason the system refused the call.
template <class T>
class DosResult {
 public:
  DosResult(T value) : content_(std::move(value)) {}
  DosResult(DosReason reason) : content_(reason) {}
  bool ok() const { return content_.index() == 0; }
  const T& value() const { return std::get<0>(content_); }
  DosReason reason() const { return std::get<1>(content_); }

 private:
  std::variant<T, DosReason> content_;
};

struct Done {};

using FileHandle = std::int32_t;

enum class FileAccess : std::uint8_t { read = 0, write = 1, readWrite = 2 };
enum class SeekFrom : std::uint8_t { start, end };
enum class StandardHandle : std::uint8_t { input = 0, output = 1 };

struct DosVersion {
  std::uint8_t major;
  std::uint8_t minor;
};

// When the services hand the display to the system for showing. A system that paces its
// frames keeps a change it did not show yet owed, shows it at its first call once a frame is
// due, and shows what is owed before any call that may wait (an open, a read of anything but
// a regular file, the key wait).
enum class Presentation : std::uint8_t {
  changed,  // the cells changed; the system shows them now or as soon as a frame is due
  now,      // show the cells as they stand, before a wait or at the end
};

// What a reader of viewFile's bytes may read past their end: vector compares load whole
// words beyond the last byte they look at.
inline constexpr std::size_t kViewSlack = 128;

class DosApi {
 public:
  virtual ~DosApi() = default;

  // Process (functions 30h, 33h, 4400h, the environment block, 4Ch).
  virtual DosVersion version() = 0;
  virtual std::vector<std::string> environment() = 0;  // "NAME=value" strings, in order
  virtual bool isConsole(StandardHandle handle) = 0;
  virtual bool breakCheck() = 0;
  virtual void setBreakCheck(bool on) = 0;
  // Flushes what waits for standard output, shows the display a last time and gives the
  // terminal back; the caller then ends the process with `exitStatus`.
  virtual void endProcess(int exitStatus) = 0;

  // Characters (functions 40h on handle 1, 06h, 0Ch with 07h).
  virtual void writeStandardOutput(std::span<const std::uint8_t> bytes) = 0;  // failures ignored
  virtual void directConsoleOutput(std::uint8_t byte) = 0;  // at the cursor, or to the stream
  virtual void flushAndReadKey() = 0;

  // Standard error, for the diagnostic line of a run that nobody watches (failures ignored);
  // whether it is the terminal that standard output is on, where the report is seen already;
  // and the board directory as the system names it, "" when that cannot be told.
  virtual void writeStandardError(std::span<const std::uint8_t> bytes) = 0;
  virtual bool standardErrorShowsOutput() = 0;
  virtual std::string boardDirectory() = 0;

  // The video BIOS and display memory, and their presentation.
  virtual TextDisplay& display() = 0;
  virtual void presentDisplay(Presentation when) = 0;

  // Files (functions 19h/47h, 3Dh, 3Ch, 3Fh, 40h, 42h, 3Eh). Names are plain file names,
  // looked up in the current directory.
  virtual DosResult<std::string> currentDirectory() = 0;
  // A read/write opening holds a regular file locked against every other read/write opening
  // until it is closed: a file held so is refused as a sharing violation, at once. A file
  // that may not be written (no write permission for anyone, append-only) is access denied
  // to a writing opening whoever runs the program. A name that leads through a link the
  // program may not follow is access denied, before anything is opened.
  virtual DosResult<FileHandle> openFile(std::string_view name, FileAccess access) = 0;
  // Makes `name` anew (function 5Bh) and opens it for reading and writing, held as a
  // read/write opening holds a file; refused with fileExists when the name is there already
  // (another program made it first), so nothing that is there is ever opened by it.
  virtual DosResult<FileHandle> createFile(std::string_view name) = 0;
  virtual DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into) = 0;
  // Reads as readFile does, at most `count` bytes, none at the end, but may hand back the
  // file's bytes where the system holds them instead of a copy. They stay readable, with
  // kViewSlack more bytes behind them (their values mean nothing), until the next file call
  // on the handle.
  virtual DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle,
                                                            std::size_t count) = 0;
  // A count below the size of `bytes` means the disk is full.
  virtual DosResult<std::size_t> writeFile(FileHandle handle,
                                           std::span<const std::uint8_t> bytes) = 0;
  virtual DosResult<std::int64_t> seekFile(FileHandle handle, std::int64_t offset,
                                           SeekFrom from) = 0;
  // Bytes written through the handle reach the disk before it is closed; the disk filling up
  // on the way is refused as diskFull, any other failure as a write's would be. The handle is
  // let go of even when the close is refused.
  virtual DosResult<Done> closeFile(FileHandle handle) = 0;
};

}  // namespace korvelt
