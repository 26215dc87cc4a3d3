#pragma once
// Where a line written from a place on the screen lands: the room test, the wraps at the last
// column and the scrolls of rows 1 to R-1, worked out from the screen's geometry alone. This
// is the console's one statement of it; writing a text, redrawing a repeated line and the
// stream's line ends all follow it. Nothing here touches a display or raises.

#include <cstddef>
#include <cstdint>

namespace korvelt {

struct ScreenPlace {
  std::uint8_t row = 1;
  std::uint8_t column = 1;
  bool operator==(const ScreenPlace&) const = default;
};

// The screen's size in columns and rows. Rows 1 to R-1 scroll; the bottom row R does not.
struct ScreenGeometry {
  int columns = 80;
  int rows = 25;
  int bottomRow() const { return rows; }
  int lastScrollRow() const { return rows - 1; }
  int roomOnRow(int column) const { return columns - (column - 1); }
};

// The room test: a text longer than the room left on the row starts on the next one, unless
// it already stands at column 1.
bool needsLineEndFirst(const ScreenGeometry& screen, int column, std::size_t length);

struct LineLanding {
  int scrollsFirst = 0;           // of the room test's line end before the first byte: 0 or 1
  ScreenPlace start;              // where the first byte goes
  std::size_t firstRowBytes = 0;  // the bytes on the row of `start`
  int rows = 0;                   // the rows that hold the bytes: 0 for an empty text
  int scrolls = 0;                // of the wraps and the closing line end
  ScreenPlace end;                // the output position afterwards
  int scrollsInAll() const { return scrollsFirst + scrolls; }
  bool operator==(const LineLanding&) const = default;
};

// Where a text of `length` bytes written from `from` lands, its closing line end included.
LineLanding landingOf(const ScreenGeometry& screen, ScreenPlace from, std::size_t length);

// The screen row on which row `k` (from 1) of the bytes ends once every scroll of the line is
// done; less than 1 when it has scrolled out of view.
int finalRowOf(const ScreenGeometry& screen, const LineLanding& landing, int k);

// The column and the byte offset at which row `k` of the bytes starts, and how many it holds.
struct RowOfBytes {
  std::size_t column;
  std::size_t offset;
  std::size_t count;
};
RowOfBytes rowOfBytes(const ScreenGeometry& screen, const LineLanding& landing, std::size_t length,
                      int k);

}  // namespace korvelt
