#include "platform/posix/posixdos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <optional>
#include <string_view>

#include "platform/posix/breaksetting.h"
#include "platform/posix/frameclock.h"
#include "platform/posix/hangup.h"
#include "platform/posix/posixfiles.h"
#include "platform/posix/signalhold.h"
#include "platform/posix/standardoutput.h"
#include "platform/posix/terminal.h"
#include "platform/posix/terminalmodes.h"
#include "platform/realdos.h"
#include "platform/terminal/framepacer.h"
#include "platform/terminal/pacedfilecalls.h"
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

// Both descriptors on one terminal device: what goes to either lands on the same screen.
bool sameTerminal(int a, int b) {
  struct stat first{};
  struct stat second{};
  return isatty(a) && isatty(b) && fstat(a, &first) == 0 && fstat(b, &second) == 0 &&
         first.st_rdev == second.st_rdev;
}

DisplayMode startMode(const std::optional<OutputTerminal>& terminal) {
  TerminalSize size = terminal ? terminal->size : TerminalSize{80, 25};
  return DisplayMode{size.columns, size.rows, true, false};
}

// The display is shown only on a terminal on standard output; with standard output
// redirected it is kept in memory alone, as the screen that a redirected DOS run leaves
// behind is of no use to the file or pipe that takes the output.
class PosixDos final : public PacedFileCalls<PosixFiles> {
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
    if (terminal_->control != TerminalControl::cursorAddressing) return;
    clock_.emplace();
    frames_.emplace(display_, *clock_, [this] {
      flushStandardOutput();
      screen_->showFrame(display_);
    });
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

  // Input is the console only on the process's own terminal, in its foreground: from the
  // background the key wait would stop the run until someone brought it forward, and on a
  // terminal that is not its controlling one (a run under setsid) no key would ever come.
  bool isConsole(StandardHandle handle) override {
    if (handle == StandardHandle::output) return isatty(descriptors_.output);
    return ownsTerminalForeground(descriptors_.input);
  }

  bool breakCheck() override { return breaks_.on(); }
  void setBreakCheck(bool on) override { breaks_.set(on); }

  void endProcess(int) override {
    if (ended_) return;
    ended_ = true;
    noteLostScreen();
    flushStandardOutput();
    if (screen_) screen_->finish(display_);
    frames_.reset();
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
  // Sent to the background, the run does not wait for a key it cannot get. A screen lost
  // during the wait is drawn again at once, and the wait goes on.
  // After a hang-up no key can come.
  void flushAndReadKey() override {
    noteLostScreen();
    if (hungUp()) return;
    flushStandardOutput();
    if (frames_) {
      frames_->beforeWait();
    } else if (screen_) {
      screen_->showStill(display_);
    }
    while (!hungUp() && ownsTerminalForeground(descriptors_.input) &&
           modes_.readKey() == KeyWait::screenLost) {
      noteLostScreen();
      if (frames_) frames_->beforeWait();
    }
  }

  // What standard output holds goes out first, so that a log that takes both keeps their order.
  void writeStandardError(std::span<const std::uint8_t> bytes) override {
    flushStandardOutput();
    writeWholly(descriptors_.error, bytes);
  }

  bool standardErrorShowsOutput() override {
    return sameTerminal(descriptors_.output, descriptors_.error);
  }

  std::string boardDirectory() override { return files_.systemDirectory(); }

  TextDisplay& display() override { return display_; }

  // On a terminal and redirected alike: a signal that comes meanwhile waits for the release,
  // then takes its course (on a terminal through the handler that gives the terminal back).
  void holdSignals() override { signals_.hold(); }
  void releaseSignals() override { signals_.release(); }

  void presentDisplay(Presentation when) override {
    noteLostScreen();
    if (frames_) frames_->present(when);
  }

 private:
  FramePacer* framePacer() override { return frames_ ? &*frames_ : nullptr; }
  void beforeFileCall() override { noteLostScreen(); }
  // What the run sent to a redirected stream before it starts on a file is in the stream by
  // then: a job log shows how far a run got that is killed while it scans.
  void beforeOpening() override { flushStandardOutput(); }

  // Stream bytes go out ahead of any frame, so that the order of the run is kept. On the
  // terminal they land behind the presenter's back, and the next frame redraws it all.
  void flushStandardOutput() {
    if (!output_.flush() || !screen_) return;
    screen_->forget();
    if (frames_) frames_->forget();
  }

  // After a stop or a resize the terminal shows what others left on it: the whole display is
  // owed, clipped to the terminal's size now, and goes out as any owed frame does. After a
  // hang-up there is no terminal to draw in: the display is kept in memory alone from then on.
  void noteLostScreen() {
    if (hungUp() && screen_) {
      frames_.reset();
      clock_.reset();
      screen_.reset();
    }
    if (!modes_.takeScreenLost() || !screen_) return;
    screen_->adoptSize(terminalSize(descriptors_.output));
    if (frames_) frames_->forget();
  }

  StandardDescriptors descriptors_;
  std::optional<OutputTerminal> terminal_;
  TextDisplay display_;
  StandardOutput output_;
  HangUp hangUp_;  // before modes_, whose handlers it leaves SIGHUP to
  TerminalModes modes_;
  BreakSetting breaks_;  // after modes_: "on" is SIGINT as the terminal take-over left it
  DescriptorSink sink_;
  std::optional<TerminalScreen> screen_;
  std::optional<FrameClock> clock_;
  std::optional<FramePacer> frames_;  // with a terminal that places its cursor
  bool ended_ = false;
  SignalHold signals_;  // last: released before the terminal's handlers are taken down
};

}  // namespace

std::unique_ptr<DosApi> makePosixDos(StandardDescriptors descriptors) {
  return std::make_unique<PosixDos>(descriptors);
}

void openClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor is the one that is closed.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

std::unique_ptr<DosApi> makePosixDos() {
  openClosedStandardDescriptors();
  try {
    return makePosixDos(StandardDescriptors{});
  } catch (const std::bad_alloc&) {
    // No system to report through yet: the message goes out as it stands, and the process
    // ends with the code of the failure.
    writeStandardOutputDirectly("Out of memory\r\n");
    _exit(kOutOfMemoryBeforeTheSystemStatus);
  }
}

std::unique_ptr<DosApi> makeRealDos() { return makePosixDos(); }

void writeStandardOutputDirectly(std::string_view text) {
  writeWholly(1, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void writeStandardErrorDirectly(std::string_view text) {
  writeWholly(2, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace korvelt
