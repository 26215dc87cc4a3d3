#pragma once
// Shows a TextDisplay in the Windows console window, at the top of the visible window (not
// of the buffer behind it): through virtual-terminal sequences and the shared terminal
// presenter where the console takes them, else by writing the window's cells
// (WriteConsoleOutputW) whenever the display has changed.

#include <windows.h>

#include <cstdint>
#include <memory>

#include "runtime/textdisplay.h"

namespace korvelt {

class ConsoleScreen {
 public:
  ConsoleScreen(void* output, bool virtualTerminal);
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  // Shows what changed since the last frame; the first frame, once the display has changed
  // at all, hides the cursor and fills the window. The cursor is left (hidden) at the
  // display cursor.
  void showFrame(const TextDisplay& display);
  // showFrame, then the cursor shown at the display cursor. Nothing at all when nothing was
  // ever shown.
  void finish(const TextDisplay& display);
  // Bytes reached the console behind the screen's back: the next frame draws it all.
  void forget();

 private:
  class Presenter;
  class VirtualTerminalPresenter;
  class CellPresenter;

  std::unique_ptr<Presenter> presenter_;
};

}  // namespace korvelt
