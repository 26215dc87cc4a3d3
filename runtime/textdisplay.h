#pragma once
// The PC text display as the video BIOS keeps it: a page of cells (character byte and
// attribute byte), the hardware cursor with its shape, and the BIOS functions that the
// console calls. Rows and columns are 1-based. Both systems keep their display in one of
// these; the terminal presenter only reads it.

#include <cstdint>
#include <span>
#include <vector>

namespace korvelt {

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

inline constexpr std::uint8_t kNormalAttribute = 7;  // light grey on black

struct DisplayMode {
  int columns;
  int rows;
  bool text;
  bool monochrome;
};

struct CursorPosition {
  int row;
  int column;
  bool operator==(const CursorPosition&) const = default;
};

// Cursor shapes: start line in the high byte, end line in the low byte; bit 5 of the start
// line switches the cursor off.
inline constexpr std::uint16_t kHiddenCursorShape = 0x2707;
inline constexpr std::uint16_t kCursorOffBit = 0x2000;

class TextDisplay {
 public:
  // A display found in `mode`, blank, with the cursor at row 1, column 1.
  explicit TextDisplay(DisplayMode mode, std::uint16_t cursorShape = 0x0607);

  DisplayMode mode() const { return mode_; }
  int columns() const { return mode_.columns; }
  int rows() const { return mode_.rows; }

  // Function 00h: switches to a text mode of that size, which blanks the display.
  void setTextMode(int columns, int rows);

  Cell cell(int row, int column) const;
  void setCell(int row, int column, Cell cell);
  // The cells of one row, column 1 first.
  std::span<Cell> row(int row);
  std::span<const Cell> row(int row) const;

  CursorPosition cursor() const { return cursor_; }
  void setCursor(CursorPosition position);  // function 02h
  std::uint16_t cursorShape() const { return cursorShape_; }
  void setCursorShape(std::uint16_t shape) { cursorShape_ = shape; }  // function 01h
  bool cursorHidden() const { return (cursorShape_ & kCursorOffBit) != 0; }

  // Function 06h: scrolls rows `top` to `bottom` up by `lines`, blanking the rows that
  // come free with `fill`; 0 lines blanks the whole window.
  void scrollUp(int top, int bottom, int lines, std::uint8_t fill);
  // Function 09h: `count` copies of `cell` from (row, column) on, wrapping to the next rows.
  void writeRepeated(int row, int column, int count, Cell cell);
  // Function 0Eh: the teletype output that DOS uses for the console device: a character
  // at the cursor, carriage return, line feed (scrolling the whole display at the bottom),
  // backspace and bell.
  void teletype(std::uint8_t byte);

  // Counts every change of cells, cursor or shape, so a presenter can tell that a frame
  // is due.
  std::uint64_t changes() const { return changes_; }

 private:
  std::size_t indexOf(int row, int column) const;

  DisplayMode mode_;
  std::vector<Cell> cells_;
  CursorPosition cursor_{1, 1};
  std::uint16_t cursorShape_;
  std::uint64_t changes_ = 0;
};

}  // namespace korvelt
