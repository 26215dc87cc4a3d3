#pragma once
// The system in memory, for tests: a directory of files held as bytes, in which any file
// call can be refused with any reason and the disk can fill up; a display whose cells a test
// reads, and, when a test paces them with a clock of its own, the frames a terminal would
// have shown of it; standard output caught as bytes; a keyboard fed by the test.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/framepacer.h"
#include "runtime/dosapi.h"
#include "runtime/textdisplay.h"

namespace korvelt {

enum class FileCall : std::uint8_t { currentDirectory, open, create, read, write, seek, close };

// How long a fault set by failCall lasts: for its one call, or for every file call from it on.
enum class FaultSpan : std::uint8_t { once, fromThenOn };

struct FakeFile {
  std::string bytes;
  bool readOnly = false;
  bool directory = false;
  bool locked = false;  // held by another program under a sharing or lock restriction
  // A named pipe: a read of it may wait for the program that writes it, and gives at most
  // `pipeBytesPerRead` bytes (all that are left when 0).
  bool pipe = false;
  std::size_t pipeBytesPerRead = 0;
};

// A frame clock that the test ticks.
class ScriptedClock final : public FrameTimer {
 public:
  bool due() const override { return due_; }
  void restart() override { due_ = false; }
  void tick() { due_ = true; }

 private:
  bool due_ = false;
};

class FakeDos : public DosApi {
 public:
  explicit FakeDos(DisplayMode mode = DisplayMode{80, 25, true, false});

  // --- what a test sets up and reads back ---
  std::map<std::string, FakeFile> files;  // by name as stored; looked up case-blind
  void putFile(std::string name, std::string bytes) {
    files[std::move(name)].bytes = std::move(bytes);
  }
  std::optional<std::string> fileBytes(const std::string& name) const;

  // Refuses the `skip`+1-th call of that kind from now on (one whose file, where it has one,
  // is named `name` ignoring case; any file when `name` is empty) with `reason`.
  void refuse(FileCall call, DosReason reason, std::string name = "", int skip = 0);
  // Refuses the `n`-th file call (of any kind, counted from 1 since the fake was made) with
  // `reason`, and with FaultSpan::fromThenOn every file call after it as well.
  void failCall(int n, DosReason reason, FaultSpan span);
  int fileCalls() const { return fileCalls_; }
  // How many more bytes the disk takes; a write beyond that is taken in part.
  std::optional<std::size_t> freeBytes;

  DosVersion dosVersion{6, 22};
  std::vector<std::string> environmentStrings;
  bool stdoutIsConsole = true;
  bool stdinIsConsole = true;
  bool breakCheckOn = true;
  std::string standardOutput;      // every byte sent to standard output, in order
  std::string standardError;       // every byte sent to standard error, in order
  bool stderrShowsOutput = false;  // standard error is the terminal standard output is on
  std::deque<std::uint8_t> keys;   // keys waiting to be pressed after the flush
  int keyWaits = 0;
  int presentationsNow = 0;
  std::optional<int> endedWith;
  std::vector<std::string> callLog;        // "open KORVELT.CFG", "close 3", ... in order
  std::vector<std::size_t> writeSizes;     // the byte count handed to each file write, in order
  std::string workingDirectory = "BOARD";  // what currentDirectory gives
  std::string nativeDirectory = "/srv/bbs/node1";  // what boardDirectory gives
  TextDisplay screen;

  // From now on the display is shown in frames paced by `clock`, by the rules a real system
  // follows; each frame is kept as the rows' texts.
  void paceFrames(FrameTimer& clock);
  std::vector<std::vector<std::string>> frames;
  std::vector<std::size_t> framesBeforePipeReads;  // frames shown when each pipe read was made

  // The text of row `row` as its character bytes.
  std::string rowText(int row) const;
  int openHandles() const { return static_cast<int>(handles_.size()); }

  // --- DosApi ---
  DosVersion version() override { return dosVersion; }
  std::vector<std::string> environment() override { return environmentStrings; }
  bool isConsole(StandardHandle handle) override;
  bool breakCheck() override { return breakCheckOn; }
  void setBreakCheck(bool on) override { breakCheckOn = on; }
  void endProcess(int exitStatus) override;
  void writeStandardOutput(std::span<const std::uint8_t> bytes) override;
  void directConsoleOutput(std::uint8_t byte) override;
  void flushAndReadKey() override;
  void writeStandardError(std::span<const std::uint8_t> bytes) override;
  bool standardErrorShowsOutput() override { return stderrShowsOutput; }
  std::string boardDirectory() override { return nativeDirectory; }
  TextDisplay& display() override { return screen; }
  void presentDisplay(Presentation when) override;
  DosResult<std::string> currentDirectory() override;
  DosResult<FileHandle> openFile(std::string_view name, FileAccess access) override;
  DosResult<FileHandle> createFile(std::string_view name) override;
  DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into) override;
  // A read into a buffer of the fake's own: refused as a read is.
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override;
  DosResult<std::size_t> writeFile(FileHandle handle, std::span<const std::uint8_t> bytes) override;
  DosResult<std::int64_t> seekFile(FileHandle handle, std::int64_t offset, SeekFrom from) override;
  DosResult<Done> closeFile(FileHandle handle) override;

 private:
  struct Refusal {
    FileCall call;
    DosReason reason;
    std::string name;
    int skip;
  };
  struct Fault {
    int call;
    DosReason reason;
    FaultSpan span;
  };
  struct OpenFile {
    std::string name;
    FileAccess access;
    std::size_t position = 0;
    bool locking = false;  // a read/write opening, which holds the file until it is closed
  };

  std::optional<DosReason> refusal(FileCall call, std::string_view name);
  void offerFrame();
  std::map<std::string, FakeFile>::iterator find(std::string_view name);
  bool heldByAnOpening(const std::string& name) const;

  std::vector<Refusal> refusals_;
  std::optional<Fault> fault_;
  int fileCalls_ = 0;
  std::map<FileHandle, OpenFile> handles_;
  FileHandle nextHandle_ = 5;
  std::vector<std::uint8_t> view_;
  std::unique_ptr<FramePacer> pacer_;
};

}  // namespace korvelt
