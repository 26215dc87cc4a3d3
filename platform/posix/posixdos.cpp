#include "platform/posix/posixdos.h"

#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/posix/breaksetting.h"
#include "platform/posix/frameclock.h"
#include "platform/posix/posixfiles.h"
#include "platform/posix/standardoutput.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminalmodes.h"
#include "platform/realdos.h"
#include "runtime/textdisplay.h"

extern char** environ;

namespace korvelt {

namespace {

// Passes the 2.10 check and has the extended error of DOS 3 and later.
constexpr DosVersion kReportedVersion{5, 0};
constexpr std::uint16_t kStartCursorShape = 0x0607;

// The terminal on standard output, when there is one: what it can do and how big it is.
struct OutputTerminal {
  TerminalControl control;
  TerminalSize size;
};

std::optional<OutputTerminal> outputTerminal(int fd) {
  if (!isatty(fd)) return std::nullopt;
  return OutputTerminal{terminalControlFor(std::getenv("TERM")), terminalSize(fd)};
}

std::optional<TerminalControl> controlOf(const std::optional<OutputTerminal>& terminal) {
  if (!terminal) return std::nullopt;
  return terminal->control;
}

DisplayMode startMode(const std::optional<OutputTerminal>& terminal) {
  TerminalSize size = terminal ? terminal->size : TerminalSize{80, 25};
  return DisplayMode{size.columns, size.rows, true, false};
}

// The display is shown only on a terminal on standard output; with standard output
// redirected it is kept in memory alone, as the screen that a redirected DOS run leaves
// behind is of no use to the file or pipe that takes the output.
class PosixDos final : public DosApi {
 public:
  explicit PosixDos(StandardDescriptors descriptors)
      : descriptors_(descriptors),
        terminal_(outputTerminal(descriptors.output)),
        display_(startMode(terminal_), kStartCursorShape),
        output_(descriptors.output),
        modes_(descriptors.input, descriptors.output, controlOf(terminal_)),
        sink_(descriptors.output) {
    if (!terminal_) return;
    screen_.emplace(sink_, terminal_->size, terminal_->control, glyphSetOfLocale());
    if (terminal_->control == TerminalControl::cursorAddressing) clock_.emplace();
  }

  ~PosixDos() override { endProcess(0); }

  DosVersion version() override { return kReportedVersion; }

  std::vector<std::string> environment() override {
    std::vector<std::string> strings;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      strings.emplace_back(*entry);
    }
    return strings;
  }

  bool isConsole(StandardHandle handle) override {
    return isatty(handle == StandardHandle::output ? descriptors_.output : descriptors_.input);
  }

  bool breakCheck() override { return breaks_.on(); }
  void setBreakCheck(bool on) override { breaks_.set(on); }

  void endProcess(int) override {
    if (ended_) return;
    ended_ = true;
    flushStandardOutput();
    if (screen_) screen_->finish(display_);
    clock_.reset();
    modes_.giveBack();
  }

  void writeStandardOutput(std::span<const std::uint8_t> bytes) override { output_.write(bytes); }

  void directConsoleOutput(std::uint8_t byte) override {
    if (terminal_) {
      display_.teletype(byte);
      presentDisplay(Presentation::changed);
    } else {
      output_.put(byte);
    }
  }

  // Waiting stream bytes go out before the frame, so that the frame is what stays on the
  // terminal while the key is awaited.
  void flushAndReadKey() override {
    flushStandardOutput();
    if (screen_) screen_->showStill(display_);
    modes_.readKey();
  }

  TextDisplay& display() override { return display_; }

  void presentDisplay(Presentation when) override {
    if (!clock_ || (when == Presentation::changed && !clock_->due())) return;
    flushStandardOutput();
    screen_->showFrame(display_);
    clock_->restart();
  }

  DosResult<std::string> currentDirectory() override { return files_.currentDirectory(); }
  DosResult<FileHandle> openFile(std::string_view name, FileAccess access) override {
    return files_.openFile(name, access);
  }
  DosResult<FileHandle> createFile(std::string_view name) override {
    return files_.createFile(name);
  }
  DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into) override {
    return files_.readFile(handle, into);
  }
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override {
    return files_.viewFile(handle, count);
  }
  DosResult<std::size_t> writeFile(FileHandle handle,
                                   std::span<const std::uint8_t> bytes) override {
    return files_.writeFile(handle, bytes);
  }
  DosResult<std::int64_t> seekFile(FileHandle handle, std::int64_t offset, SeekFrom from) override {
    return files_.seekFile(handle, offset, from);
  }
  DosResult<Done> closeFile(FileHandle handle) override { return files_.closeFile(handle); }

 private:
  // Stream bytes go out ahead of any frame, so that the order of the run is kept. On the
  // terminal they land behind the presenter's back, and the next frame redraws it all.
  void flushStandardOutput() {
    if (output_.flush() && screen_) screen_->forget();
  }

  StandardDescriptors descriptors_;
  std::optional<OutputTerminal> terminal_;
  TextDisplay display_;
  StandardOutput output_;
  PosixFiles files_;
  TerminalModes modes_;
  BreakSetting breaks_;  // after modes_: "on" is SIGINT as the terminal take-over left it
  DescriptorSink sink_;
  std::optional<TerminalScreen> screen_;
  std::optional<FrameClock> clock_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<DosApi> makePosixDos(StandardDescriptors descriptors) {
  return std::make_unique<PosixDos>(descriptors);
}

std::unique_ptr<DosApi> makePosixDos() { return makePosixDos(StandardDescriptors{}); }

std::unique_ptr<DosApi> makeRealDos() { return makePosixDos(); }

}  // namespace korvelt
