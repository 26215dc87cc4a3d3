/*
 * Turns a grid of character cells into terminal bytes by comparing it with shown_, the record of
 * what the terminal already holds. A frame gathers the row differences, the return to the normal
 * rendition and the cursor placement in one string and sends it in a single call. The append
 * helpers update the record as they write, so the string they fill has to reach the sink. A
 * terminal without cursor addressing gets whole rows of text, compared with the rows last sent.
 */
#include "platform/terminal/presenter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/terminal/cp437.h"

namespace korvelt {

namespace {

constexpr std::string_view kClearAndHide = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// The PC's colour numbers (blue 1, red 4) in ANSI order (red 1, blue 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void appendPosition(CursorPosition position, std::string& out) {
  out += "\x1b[";
  out += std::to_string(position.row);
  out += ';';
  out += std::to_string(position.column);
  out += 'H';
}

}  // namespace

TerminalControl terminalControlFor(const char* term) {
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) {
    return TerminalControl::none;
  }
  return TerminalControl::cursorAddressing;
}

// The leading 0 resets everything, so a sequence never depends on the one before it. For 0x1F the
// foreground is 15, giving 90 + 7 = 97, and the background is 1, giving 40 + 4 = 44: ESC[0;97;44m.
std::string renditionFor(std::uint8_t attribute) {
  std::string sequence = "\x1b[0";
  const int foreground = attribute & 0x0F;
  const int background = (attribute >> 4) & 0x07;
  if (foreground != 7) {
    sequence += ';';
    sequence += std::to_string(((foreground & 8) != 0 ? 90 : 30) + kAnsiColour[foreground & 7]);
  }
  if (background != 0) {
    sequence += ';';
    sequence += std::to_string(40 + kAnsiColour[background]);
  }
  if ((attribute & 0x80) != 0) sequence += ";5";
  sequence += 'm';
  return sequence;
}

TerminalScreen::TerminalScreen(TerminalSink& sink, TerminalSize size, TerminalControl control,
                               GlyphSet glyphs)
    : sink_(sink),
      size_(size),
      control_(control),
      glyphs_(glyphs),
      shown_(static_cast<std::size_t>(size.columns) * static_cast<std::size_t>(size.rows)) {}

CursorPosition TerminalScreen::clipped(CursorPosition position) const {
  // Rows and columns count from 1, and std::clamp needs a size of at least 1 by 1. On a terminal
  // of 40 columns and 10 rows, row 20, column 60 becomes row 10, column 40.
  return CursorPosition{std::clamp(position.row, 1, size_.rows),
                        std::clamp(position.column, 1, size_.columns)};
}

void TerminalScreen::appendRendition(std::uint8_t attribute, std::string& out) {
  if (attribute == rendition_) return;
  out += renditionFor(attribute);
  rendition_ = attribute;
}

void TerminalScreen::appendGlyph(std::uint8_t character, std::string& out) const {
  if (glyphs_ == GlyphSet::unicode) {
    out += cp437Utf8(character);
  } else {
    out += cp437Ascii(character);
  }
}

// Sends the stretch of the row from its first to its last changed cell. Outside the display
// (a display smaller than the terminal) the terminal is to show blanks.
void TerminalScreen::appendRowChanges(const TextDisplay& display, int row, std::string& out) {
  std::span<const Cell> cells;
  if (row <= display.rows()) cells = display.row(row);
  const auto width = static_cast<std::size_t>(size_.columns);
  auto target = [&](std::size_t index) { return index < cells.size() ? cells[index] : Cell{}; };
  Cell* shownRow = &shown_[static_cast<std::size_t>(row - 1) * width];
  std::size_t first = 0;
  while (first < width && shownRow[first] == target(first)) ++first;
  if (first == width) return;
  // The scan needs no lower bound: the cell at first differs, so it stops there at the latest.
  std::size_t last = width - 1;
  while (shownRow[last] == target(last)) --last;
  appendPosition(CursorPosition{row, static_cast<int>(first) + 1}, out);
  // Unchanged cells inside the stretch are sent again, so that one cursor placement is enough:
  // changes in columns 5 and 9 send columns 5 to 9.
  for (std::size_t index = first; index <= last; ++index) {
    Cell cell = target(index);
    appendRendition(cell.attribute, out);
    appendGlyph(cell.character, out);
    shownRow[index] = cell;
  }
}

void TerminalScreen::showFrame(const TextDisplay& display) {
  if (control_ != TerminalControl::cursorAddressing) return;
  if (!started_ && display.changes() == 0) return;  // the terminal is not ours yet
  if (started_ && display.changes() == shownChanges_) return;
  std::string out;
  if (!started_) {
    out += kClearAndHide;
    // The record must match what the clearing sequence leaves behind: blanks, normal rendition,
    // cursor at the top left.
    std::fill(shown_.begin(), shown_.end(), Cell{});
    rendition_ = kNormalAttribute;
    parked_ = {1, 1};
    started_ = true;
  }
  for (int row = 1; row <= size_.rows; ++row) appendRowChanges(display, row, out);
  if (!out.empty()) appendRendition(kNormalAttribute, out);
  CursorPosition cursor = clipped(display.cursor());
  // Sending cells moves the terminal's cursor, so any output calls for a new placement even when
  // the display cursor stayed where it was.
  if (!out.empty() || cursor != parked_) {
    appendPosition(cursor, out);
    parked_ = cursor;
  }
  if (!out.empty()) sink_.send(out);
  shownChanges_ = display.changes();
}

void TerminalScreen::showPlainLines(const TextDisplay& display) {
  std::vector<Cell> cells;
  for (int row = 1; row <= display.rows(); ++row) {
    std::span<const Cell> line = display.row(row);
    cells.insert(cells.end(), line.begin(), line.end());
  }
  // The width is compared as well because the same cells can break into different rows: 80 by 25
  // and 40 by 50 both hold 2000.
  if (display.changes() == 0 || (cells == plainShown_ && display.columns() == plainColumns_)) {
    return;
  }
  std::string out;
  for (int row = 1; row <= display.rows(); ++row) {
    std::string line;
    for (const Cell& cell : display.row(row)) appendGlyph(cell.character, line);
    // Blanks are byte 32, byte 0 and byte 255; trailing ones of each kind go.
    std::size_t end = line.size();
    // The glyph of byte 255 takes two bytes in UTF-8 and is removed as a pair; looping handles
    // runs that mix both kinds.
    for (;;) {
      if (end >= 1 && line[end - 1] == ' ') {
        end -= 1;
      } else if (end >= 2 && line.compare(end - 2, 2, "\u00A0") == 0) {
        end -= 2;
      } else {
        break;
      }
    }
    line.resize(end);
    out += line;
    out += '\n';
  }
  sink_.send(out);
  plainShown_ = std::move(cells);
  plainColumns_ = display.columns();
}

void TerminalScreen::showStill(const TextDisplay& display) {
  if (control_ == TerminalControl::none) {
    showPlainLines(display);
  } else {
    showFrame(display);
  }
}

void TerminalScreen::finish(const TextDisplay& display) {
  showStill(display);
  if (control_ != TerminalControl::cursorAddressing || !started_) return;
  std::string out;
  appendRendition(kNormalAttribute, out);
  appendPosition(clipped(display.cursor()), out);
  out += kShowCursor;
  sink_.send(out);
}

// With started_ false, showFrame skips its comparison of change counts, so it redraws even if the
// display has not changed since.
void TerminalScreen::forget() { started_ = false; }

void TerminalScreen::adoptSize(TerminalSize size) {
  size_ = size;
  // appendRowChanges finds its row in shown_ by the width in size_, so the two must change
  // together.
  shown_.assign(static_cast<std::size_t>(size.columns) * static_cast<std::size_t>(size.rows),
                Cell{});
  forget();
}

}  // namespace korvelt
