#include "platform/windows/windowsdos.h"

#include <windows.h>

#include <new>
#include <optional>

#include "platform/realdos.h"
#include "platform/terminal/framepacer.h"
#include "platform/terminal/pacedfilecalls.h"
#include "platform/windows/consolemodes.h"
#include "platform/windows/consolescreen.h"
#include "platform/windows/handleoutput.h"
#include "platform/windows/keyreach.h"
#include "platform/windows/tickclock.h"
#include "platform/windows/widetext.h"
#include "platform/windows/windowsfiles.h"
#include "runtime/textdisplay.h"

namespace korvelt {

namespace {

// Passes the 2.10 check and has the extended error of DOS 3 and later.
constexpr DosVersion kReportedVersion{5, 0};
constexpr std::uint16_t kStartCursorShape = 0x0607;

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
class WindowsDos final : public PacedFileCalls<WindowsFiles> {
 public:
  explicit WindowsDos(StandardHandles handles)
      : handles_(handles),
        modes_(handles.input, handles.output),
        display_(startMode(handles.output), kStartCursorShape),
        output_(handles.output) {
    if (!modes_.outputIsConsole()) return;
    screen_.emplace(handles.output, modes_.virtualTerminal());
    frames_.emplace(display_, clock_, [this] {
      flushStandardOutput();
      screen_->showFrame(display_);
    });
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

  // Input from a console that no keyboard reaches is no console: the key wait would never end.
  bool isConsole(StandardHandle handle) override {
    if (handle == StandardHandle::output) return isConsoleHandle(handles_.output);
    return keysReach_ && isConsoleHandle(handles_.input);
  }

  bool breakCheck() override { return modes_.breakCheck(); }
  void setBreakCheck(bool on) override { modes_.setBreakCheck(on); }
  void holdSignals() override { modes_.holdEvents(); }
  void releaseSignals() override { modes_.releaseEvents(); }

  void endProcess(int) override {
    if (ended_) return;
    ended_ = true;
    flushStandardOutput();
    if (screen_) screen_->finish(display_);
    frames_.reset();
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
    if (frames_) frames_->beforeWait();
    if (keysReach_) modes_.readKey();
  }

  // What standard output holds goes out first, so that a log that takes both keeps their order.
  void writeStandardError(std::span<const std::uint8_t> bytes) override {
    flushStandardOutput();
    if (handles_.error != nullptr && handles_.error != INVALID_HANDLE_VALUE) {
      writeWholly(handles_.error, bytes);
    }
  }

  // A process has one console: two handles of it show on the same screen.
  bool standardErrorShowsOutput() override {
    return isConsoleHandle(handles_.output) && handles_.error != nullptr &&
           isConsoleHandle(handles_.error);
  }

  std::string boardDirectory() override { return files_.systemDirectory(); }

  TextDisplay& display() override { return display_; }

  void presentDisplay(Presentation when) override {
    if (frames_) frames_->present(when);
  }

 private:
  FramePacer* framePacer() override { return frames_ ? &*frames_ : nullptr; }
  // What the run sent to a redirected stream before it starts on a file is in the stream by
  // then: a job log shows how far a run got that is stopped while it scans.
  void beforeOpening() override { flushStandardOutput(); }

  // Stream bytes go out ahead of any frame, so that the order of the run is kept. In the
  // console they land behind the screen's back, and the next frame draws it all.
  void flushStandardOutput() {
    if (!output_.flush() || !screen_) return;
    screen_->forget();
    if (frames_) frames_->forget();
  }

  StandardHandles handles_;
  ConsoleModes modes_;  // first: the screen below is drawn in the modes it sets
  TextDisplay display_;
  HandleOutput output_;
  std::optional<ConsoleScreen> screen_;
  TickClock clock_;
  std::optional<FramePacer> frames_;  // with the console on standard output
  bool keysReach_ = processTakesKeys();
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<DosApi> makeWindowsDos(StandardHandles handles) {
  return std::make_unique<WindowsDos>(handles);
}

std::unique_ptr<DosApi> makeWindowsDos() {
  try {
    return makeWindowsDos(StandardHandles{GetStdHandle(STD_INPUT_HANDLE),
                                          GetStdHandle(STD_OUTPUT_HANDLE),
                                          GetStdHandle(STD_ERROR_HANDLE)});
  } catch (const std::bad_alloc&) {
    // No system to report through yet: the message goes out as it stands, and the process
    // ends with the code of the failure.
    writeStandardOutputDirectly("Out of memory\r\n");
    ExitProcess(kOutOfMemoryBeforeTheSystemStatus);
  }
}

std::unique_ptr<DosApi> makeRealDos() { return makeWindowsDos(); }

// WriteFile translates nothing, where the C run time's text mode would make CR LF of a LF.
void writeStandardOutputDirectly(std::string_view text) {
  writeWholly(GetStdHandle(STD_OUTPUT_HANDLE),
              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void writeStandardErrorDirectly(std::string_view text) {
  writeWholly(GetStdHandle(STD_ERROR_HANDLE),
              {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace korvelt
