/*
 * Draws the display into the console through one of two presenters, picked once when the
 * ConsoleScreen is built. One hands frames to TerminalScreen, whose bytes leave through
 * ConsoleSink; the other turns the display into character cells and writes the window as one
 * block. The cell path compares the display's change count with the one it drew last, so an
 * unchanged frame writes nothing, and forget voids that count. Frames come first, then finish,
 * which draws the last state and shows the cursor.
 */
#include "platform/windows/consolescreen.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/terminal/presenter.h"
#include "platform/windows/consolecells.h"

namespace korvelt {

namespace {

SMALL_RECT visibleWindow(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  // The edges are inclusive, so this fallback measures 79 - 0 + 1 = 80 columns and 24 - 0 + 1 = 25
  // rows.
  if (!GetConsoleScreenBufferInfo(output, &info)) return SMALL_RECT{0, 0, 79, 24};
  return info.srWindow;
}

int widthOf(const SMALL_RECT& window) { return window.Right - window.Left + 1; }
int heightOf(const SMALL_RECT& window) { return window.Bottom - window.Top + 1; }

// The presenter's bytes, UTF-8 in the console's UTF-8 code page, written as they are.
class ConsoleSink final : public TerminalSink {
 public:
  explicit ConsoleSink(HANDLE output) : output_(output) {}
  void send(std::string_view bytes) override {
    while (!bytes.empty()) {
      DWORD count = 0;
      // WriteFile may take only part, so the loop goes on from what it took. A failure or a count
      // of zero drops the rest, since retrying on zero could loop for ever.
      if (!WriteFile(output_, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) ||
          count == 0) {
        return;
      }
      bytes.remove_prefix(count);
    }
  }

 private:
  HANDLE output_;
};

}  // namespace

class ConsoleScreen::Presenter {
 public:
  // Virtual because ConsoleScreen deletes its presenter through this base.
  virtual ~Presenter() = default;
  virtual void showFrame(const TextDisplay& display) = 0;
  virtual void finish(const TextDisplay& display) = 0;
  virtual void forget() = 0;
};

// Cursor placement in virtual-terminal sequences counts from the top of the visible window.
class ConsoleScreen::VirtualTerminalPresenter final : public ConsoleScreen::Presenter {
 public:
  explicit VirtualTerminalPresenter(HANDLE output)
      : sink_(output),
        screen_(sink_, terminalSizeOf(visibleWindow(output)), TerminalControl::cursorAddressing,
                GlyphSet::unicode) {}
  void showFrame(const TextDisplay& display) override { screen_.showFrame(display); }
  void finish(const TextDisplay& display) override { screen_.finish(display); }
  void forget() override { screen_.forget(); }

 private:
  static TerminalSize terminalSizeOf(const SMALL_RECT& window) {
    return TerminalSize{widthOf(window), heightOf(window)};
  }

  // Declared before screen_, whose constructor is given it: members are built in this order.
  ConsoleSink sink_;
  TerminalScreen screen_;
};

class ConsoleScreen::CellPresenter final : public ConsoleScreen::Presenter {
 public:
  explicit CellPresenter(HANDLE output) : output_(output), window_(visibleWindow(output)) {
    GetConsoleCursorInfo(output, &cursorFound_);
  }

  void showFrame(const TextDisplay& display) override {
    if (!started_ && display.changes() == 0) return;  // the console is not ours yet
    if (started_ && display.changes() == shownChanges_) return;
    if (!started_) {
      CONSOLE_CURSOR_INFO hidden = cursorFound_;
      hidden.bVisible = FALSE;
      SetConsoleCursorInfo(output_, &hidden);
      started_ = true;
    }
    const int columns = widthOf(window_);
    const int rows = heightOf(window_);
    std::vector<CHAR_INFO> cells = windowCells(display, columns, rows);
    // WriteConsoleOutputW overwrites the rectangle with the one it really used, so it gets a copy
    // and window_ stays as measured.
    SMALL_RECT region = window_;
    WriteConsoleOutputW(output_, cells.data(),
                        COORD{static_cast<SHORT>(columns), static_cast<SHORT>(rows)}, COORD{0, 0},
                        &region);
    placeCursor(display.cursor());
    shownChanges_ = display.changes();
  }

  void finish(const TextDisplay& display) override {
    showFrame(display);
    if (!started_) return;
    placeCursor(display.cursor());
    // Keeps the cursor size found at construction but forces it visible, even if it was hidden
    // then.
    CONSOLE_CURSOR_INFO shown = cursorFound_;
    shown.bVisible = TRUE;
    SetConsoleCursorInfo(output_, &shown);
  }

  // A count the display will not reach, so the next showFrame sees a difference and redraws the
  // whole window. Before the first change it has no effect: a count of 0 still returns early.
  void forget() override { shownChanges_ = ~std::uint64_t{0}; }

 private:
  // Turns a 1-based display position into 0-based buffer coordinates, clamped to the window. With
  // the window's Left at 0 and Top at 100, row 5, column 10 becomes X 9, Y 104.
  void placeCursor(CursorPosition position) {
    const int row = std::clamp(position.row, 1, heightOf(window_));
    const int column = std::clamp(position.column, 1, widthOf(window_));
    SetConsoleCursorPosition(output_, COORD{static_cast<SHORT>(window_.Left + column - 1),
                                            static_cast<SHORT>(window_.Top + row - 1)});
  }

  HANDLE output_;
  SMALL_RECT window_;
  CONSOLE_CURSOR_INFO cursorFound_{};
  bool started_ = false;
  std::uint64_t shownChanges_ = 0;
};

ConsoleScreen::ConsoleScreen(void* output, bool virtualTerminal) {
  if (virtualTerminal) {
    presenter_ = std::make_unique<VirtualTerminalPresenter>(output);
  } else {
    presenter_ = std::make_unique<CellPresenter>(output);
  }
}

// Defined here, where Presenter is complete: unique_ptr cannot delete the type that the header
// only declares.
ConsoleScreen::~ConsoleScreen() = default;

void ConsoleScreen::showFrame(const TextDisplay& display) { presenter_->showFrame(display); }
void ConsoleScreen::finish(const TextDisplay& display) { presenter_->finish(display); }
void ConsoleScreen::forget() { presenter_->forget(); }

}  // namespace korvelt
