/*
 * Keeps the page as one vector of cells, row after row, with indexOf turning 1-based positions
 * into offsets. Writes, scrolls and cursor moves edit this state directly and raise changes_, by
 * which a reader notices that something is new. Teletype output advances the cursor and calls on
 * scrollUp once the bottom row is passed.
 */
#include "runtime/textdisplay.h"

#include <algorithm>
#include <cassert>

namespace korvelt {

namespace {
constexpr std::uint8_t kCarriageReturn = 13;
constexpr std::uint8_t kLineFeed = 10;
constexpr std::uint8_t kBackspace = 8;
constexpr std::uint8_t kBell = 7;
}  // namespace

TextDisplay::TextDisplay(DisplayMode mode, std::uint16_t cursorShape)
    : mode_(mode),
      cells_(static_cast<std::size_t>(mode.columns) * static_cast<std::size_t>(mode.rows)),
      cursorShape_(cursorShape) {}

// Monochrome and the cursor shape survive the switch. Spans taken from row() earlier must not be
// used afterwards, since the cells are replaced.
void TextDisplay::setTextMode(int columns, int rows) {
  mode_ = DisplayMode{columns, rows, true, mode_.monochrome};
  cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), Cell{});
  cursor_ = {1, 1};
  ++changes_;
}

std::size_t TextDisplay::indexOf(int row, int column) const {
  assert(row >= 1 && row <= mode_.rows && column >= 1 && column <= mode_.columns);
  // With 80 columns, row 2, column 3 gives 1 * 80 + 2 = 82.
  return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(mode_.columns) +
         static_cast<std::size_t>(column - 1);
}

Cell TextDisplay::cell(int row, int column) const { return cells_[indexOf(row, column)]; }

void TextDisplay::setCell(int row, int column, Cell cell) {
  cells_[indexOf(row, column)] = cell;
  ++changes_;
}

std::span<Cell> TextDisplay::row(int row) {
  // Counted when the span is handed out, since later writes through it go unseen here.
  ++changes_;
  return std::span<Cell>(cells_).subspan(indexOf(row, 1), static_cast<std::size_t>(columns()));
}

std::span<const Cell> TextDisplay::row(int row) const {
  return std::span<const Cell>(cells_).subspan(indexOf(row, 1),
                                               static_cast<std::size_t>(columns()));
}

void TextDisplay::setCursor(CursorPosition position) {
  cursor_ = position;
  ++changes_;
}

void TextDisplay::scrollUp(int top, int bottom, int lines, std::uint8_t fill) {
  const int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  const auto width = static_cast<std::ptrdiff_t>(columns());
  auto first = cells_.begin() + static_cast<std::ptrdiff_t>(indexOf(top, 1));
  auto end = first + height * width;
  // The target lies before the source, so a forward move copes with the overlap. Rows 1 to 24 by
  // one line move 23 rows; with lines equal to height nothing moves and the fill covers the
  // window.
  std::move(first + lines * width, end, first);
  std::fill(end - lines * width, end, Cell{' ', fill});
  ++changes_;
}

void TextDisplay::writeRepeated(int row, int column, int count, Cell cell) {
  const std::size_t start = indexOf(row, column);
  // Copies that would run past the last cell of the page are dropped.
  const std::size_t stop = std::min(cells_.size(), start + static_cast<std::size_t>(count));
  std::fill(cells_.begin() + static_cast<std::ptrdiff_t>(start),
            cells_.begin() + static_cast<std::ptrdiff_t>(stop), cell);
  ++changes_;
}

void TextDisplay::teletype(std::uint8_t byte) {
  switch (byte) {
    case kCarriageReturn:
      cursor_.column = 1;
      break;
    case kLineFeed:
      if (cursor_.row == rows()) {
        scrollUp(1, rows(), 1, kNormalAttribute);
      } else {
        ++cursor_.row;
      }
      break;
    case kBackspace:
      if (cursor_.column > 1) --cursor_.column;
      break;
    case kBell:
      break;
    default: {
      // The teletype keeps the attribute that the cell already has.
      Cell& target = cells_[indexOf(cursor_.row, cursor_.column)];
      target.character = byte;
      // The wrap comes at once after the last column, so a character in the bottom right cell
      // already scrolls the display.
      if (++cursor_.column > columns()) {
        cursor_.column = 1;
        teletype(kLineFeed);
      }
    }
  }
  ++changes_;
}

}  // namespace korvelt
