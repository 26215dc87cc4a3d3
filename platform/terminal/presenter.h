#pragma once
// Shows a TextDisplay in a terminal, on any system: the bytes go to a TerminalSink that the
// system provides. On a terminal that places its cursor (ANSI/VT), a frame sends only the
// cells that changed since the frame before, so a line redrawn a million times costs next to
// nothing; the terminal then holds exactly the display's cells, clipped to its size. A
// terminal that cannot place its cursor gets the rows as plain lines instead.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/textdisplay.h"

namespace korvelt {

// How cells become characters: the UTF-8 glyphs of code page 437, or their ASCII look-alikes.
enum class GlyphSet : std::uint8_t { unicode, ascii };

enum class TerminalControl : std::uint8_t {
  cursorAddressing,  // ANSI escape sequences: cursor placement, erasing, colours
  none,              // TERM unset or "dumb": plain text only
};

// TERM unset, empty or "dumb" cannot place the cursor.
TerminalControl terminalControlFor(const char* term);

struct TerminalSize {
  int columns;
  int rows;
};

// Where the presenter's bytes go: the terminal, or a string in a test.
class TerminalSink {
 public:
  virtual ~TerminalSink() = default;
  virtual void send(std::string_view bytes) = 0;
};

class TerminalScreen {
 public:
  TerminalScreen(TerminalSink& sink, TerminalSize size, TerminalControl control, GlyphSet glyphs);
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // With cursor addressing: sends what changed since the last frame. The first frame, once
  // the display has changed at all, hides the cursor and clears the terminal. The cursor is
  // left (hidden) at the display cursor. Without cursor addressing: nothing.
  void showFrame(const TextDisplay& display);
  // The display as it stands before a wait or at the end: a frame, or on a plain terminal
  // the display's rows as lines, trailing blanks trimmed, when they differ from the rows
  // shown last (and the display has changed at all).
  void showStill(const TextDisplay& display);
  // showStill, then the terminal given back: normal rendition and the cursor shown at the
  // display cursor. Nothing at all when nothing was ever shown.
  void finish(const TextDisplay& display);
  // Bytes reached the terminal behind the presenter: the next frame starts from a cleared
  // terminal.
  void forget();
  // The terminal now has `size` and shows whatever others left on it (a resize, a stop):
  // the next frame clears it and sends the display's cells again, clipped to the new size.
  // The display keeps its own geometry.
  void adoptSize(TerminalSize size);

 private:
  void appendRowChanges(const TextDisplay& display, int row, std::string& out);
  void appendRendition(std::uint8_t attribute, std::string& out);
  void appendGlyph(std::uint8_t character, std::string& out) const;
  CursorPosition clipped(CursorPosition position) const;
  void showPlainLines(const TextDisplay& display);

  TerminalSink& sink_;
  TerminalSize size_;
  TerminalControl control_;
  GlyphSet glyphs_;
  // What the terminal shows, row by row over its whole size, as far as the frames know.
  std::vector<Cell> shown_;
  bool started_ = false;
  std::uint64_t shownChanges_ = 0;
  std::uint8_t rendition_ = kNormalAttribute;
  CursorPosition parked_{1, 1};
  // The cells last sent as plain lines, with the width they had.
  std::vector<Cell> plainShown_;
  int plainColumns_ = 0;
};

// The SGR sequence for a PC attribute: attribute 7 is the terminal's normal rendition;
// otherwise the CGA colours, bright foregrounds as 90-97, bit 7 as blink.
std::string renditionFor(std::uint8_t attribute);

}  // namespace korvelt
