#include "platform/windows/windowsdos.h"

#include <windows.h>

#include <optional>

#include "platform/realdos.h"
#include "platform/windows/consolemodes.h"
#include "platform/windows/consolescreen.h"
#include "platform/windows/handleoutput.h"
#include "platform/windows/widetext.h"
#include "platform/windows/windowsfiles.h"
#include "runtime/textdisplay.h"

namespace korvelt {

namespace {

// Passes the 2.10 check and has the extended error of DOS 3 and later.
constexpr DosVersion kReportedVersion{5, 0};
constexpr std::uint16_t kStartCursorShape = 0x0607;
constexpr ULONGLONG kFramePeriodMilliseconds = 33;

// When the next frame may be shown: a read of the tick count, which costs next to nothing,
// so asking after every line of a long log does not slow the scan.
class FrameTimer {
 public:
  bool due() const { return GetTickCount64() - shownAt_ >= kFramePeriodMilliseconds; }
  void restart() { shownAt_ = GetTickCount64(); }

 private:
  ULONGLONG shownAt_ = 0;
};

bool isConsoleHandle(void* handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// The display takes the size of the visible window when standard output is a console.
DisplayMode startMode(void* output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return DisplayMode{80, 25, true, false};
  return DisplayMode{info.srWindow.Right - info.srWindow.Left + 1,
                     info.srWindow.Bottom - info.srWindow.Top + 1, true, false};
}

// The display is shown only in a console on standard output; with standard output
// redirected it is kept in memory alone, as on the other systems.
class WindowsDos final : public DosApi {
 public:
  explicit WindowsDos(StandardHandles handles)
      : handles_(handles),
        modes_(handles.input, handles.output),
        display_(startMode(handles.output), kStartCursorShape),
        output_(handles.output) {
    if (modes_.outputIsConsole()) screen_.emplace(handles.output, modes_.virtualTerminal());
  }

  ~WindowsDos() override { endProcess(0); }

  DosVersion version() override { return kReportedVersion; }

  // The hidden "=C:=C:\..." entries that keep each drive's directory are not variables.
  std::vector<std::string> environment() override {
    std::vector<std::string> strings;
    wchar_t* block = GetEnvironmentStringsW();
    if (block == nullptr) return strings;
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      if (*entry != L'=') strings.push_back(bytesFromWide(entry));
    }
    FreeEnvironmentStringsW(block);
    return strings;
  }

  bool isConsole(StandardHandle handle) override {
    return isConsoleHandle(handle == StandardHandle::output ? handles_.output : handles_.input);
  }

  bool breakCheck() override { return modes_.breakCheck(); }
  void setBreakCheck(bool on) override { modes_.setBreakCheck(on); }

  void endProcess(int) override {
    if (ended_) return;
    ended_ = true;
    flushStandardOutput();
    if (screen_) screen_->finish(display_);
    modes_.giveBack();
  }

  void writeStandardOutput(std::span<const std::uint8_t> bytes) override { output_.write(bytes); }

  void directConsoleOutput(std::uint8_t byte) override {
    if (screen_) {
      display_.teletype(byte);
      presentDisplay(Presentation::changed);
    } else {
      output_.put(byte);
    }
  }

  // Waiting stream bytes go out before the frame, so that the frame is what stays in the
  // console while the key is awaited.
  void flushAndReadKey() override {
    flushStandardOutput();
    if (screen_) screen_->showFrame(display_);
    modes_.readKey();
  }

  TextDisplay& display() override { return display_; }

  void presentDisplay(Presentation when) override {
    if (!screen_ || (when == Presentation::changed && !timer_.due())) return;
    flushStandardOutput();
    screen_->showFrame(display_);
    timer_.restart();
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
  // Stream bytes go out ahead of any frame, so that the order of the run is kept. In the
  // console they land behind the screen's back, and the next frame draws it all.
  void flushStandardOutput() {
    if (output_.flush() && screen_) screen_->forget();
  }

  StandardHandles handles_;
  ConsoleModes modes_;  // first: the screen below is drawn in the modes it sets
  TextDisplay display_;
  HandleOutput output_;
  WindowsFiles files_;
  std::optional<ConsoleScreen> screen_;
  FrameTimer timer_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<DosApi> makeWindowsDos(StandardHandles handles) {
  return std::make_unique<WindowsDos>(handles);
}

std::unique_ptr<DosApi> makeWindowsDos() {
  return makeWindowsDos(
      StandardHandles{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE)});
}

std::unique_ptr<DosApi> makeRealDos() { return makeWindowsDos(); }

}  // namespace korvelt
