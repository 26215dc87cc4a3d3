/*
 * Checks windowCells against a TextDisplay at three window sizes: equal to the display, larger and
 * smaller. Each test sets a few cells, converts the display, and looks up results by row and
 * column, passing the window's width rather than the display's.
 */
#include "platform/windows/consolecells.h"

#include <gtest/gtest.h>

namespace korvelt {
namespace {

// The width must be the one given to windowCells, or the lookup lands in another row: row 25,
// column 80 is cell 2479 at 100 columns but 1999 at 80.
const CHAR_INFO& at(const std::vector<CHAR_INFO>& cells, int columns, int row, int column) {
  return cells[static_cast<std::size_t>((row - 1) * columns + (column - 1))];
}

struct CellRow {
  Cell cell;
  WCHAR character;
  WORD attributes;
};

// The glyphs of code page 437 with the attribute byte as the console's colour bits: blue 1,
// green 2, red 4, bright 8, the background above them, bit 7 its brightness.
constexpr CellRow kCells[] = {
    {{'A', 0x07}, L'A', FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE},
    {{236, 0x07}, L'\u221E', 0x07},
    {{1, 0x1E},
     L'\u263A',
     FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_INTENSITY | BACKGROUND_BLUE},
    {{196, 0x4F}, L'\u2500', 0x0F | BACKGROUND_RED},
    {{0, 0x70}, L' ', BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE},
    {{255, 0x8C}, L'\u00A0', FOREGROUND_RED | FOREGROUND_INTENSITY | BACKGROUND_INTENSITY},
    {{219, 0x02}, L'\u2588', FOREGROUND_GREEN},
};

TEST(ConsoleCells, GlyphsAndAttributesOfEachCell) {
  TextDisplay display(DisplayMode{80, 25, true, false});
  int column = 1;
  for (const CellRow& row : kCells) display.setCell(3, column++, row.cell);
  std::vector<CHAR_INFO> cells = windowCells(display, 80, 25);
  ASSERT_EQ(cells.size(), 80u * 25u);
  column = 1;
  for (const CellRow& row : kCells) {
    const CHAR_INFO& cell = at(cells, 80, 3, column++);
    // The column was already advanced by the lookup, so the message subtracts one to name the cell
    // compared.
    EXPECT_EQ(cell.Char.UnicodeChar, row.character) << column - 1;
    EXPECT_EQ(cell.Attributes, row.attributes) << column - 1;
  }
  // The seven table rows fill columns 1 to 7, so column 8 is the first one left untouched.
  EXPECT_EQ(at(cells, 80, 3, 8).Char.UnicodeChar, L' ');
  EXPECT_EQ(at(cells, 80, 25, 80).Attributes, 0x07);
}

TEST(ConsoleCells, AWiderTallerWindowGetsBlanksOutsideTheDisplay) {
  TextDisplay display(DisplayMode{80, 25, true, false});
  display.setCell(25, 80, Cell{'Z', 0x1F});
  std::vector<CHAR_INFO> cells = windowCells(display, 100, 30);
  ASSERT_EQ(cells.size(), 100u * 30u);
  EXPECT_EQ(at(cells, 100, 25, 80).Char.UnicodeChar, L'Z');
  EXPECT_EQ(at(cells, 100, 25, 80).Attributes, 0x1F);
  // These positions lie just right of the display's last cell, just below its first column, at the
  // window's far corner, and right of the top row.
  for (auto [row, column] : {std::pair{25, 81}, {26, 1}, {30, 100}, {1, 100}}) {
    EXPECT_EQ(at(cells, 100, row, column).Char.UnicodeChar, L' ') << row << "," << column;
    EXPECT_EQ(at(cells, 100, row, column).Attributes, 0x07) << row << "," << column;
  }
}

TEST(ConsoleCells, ASmallerWindowShowsTheTopLeftOfTheDisplay) {
  TextDisplay display(DisplayMode{80, 25, true, false});
  display.setCell(1, 1, Cell{'a', 0x07});
  display.setCell(20, 60, Cell{'b', 0x0E});
  // One row and one column beyond the window: it must be dropped, leaving 'b' as the last cell,
  // index 1199.
  display.setCell(21, 61, Cell{'c', 0x0E});
  std::vector<CHAR_INFO> cells = windowCells(display, 60, 20);
  ASSERT_EQ(cells.size(), 60u * 20u);
  EXPECT_EQ(at(cells, 60, 1, 1).Char.UnicodeChar, L'a');
  EXPECT_EQ(at(cells, 60, 20, 60).Char.UnicodeChar, L'b');
  EXPECT_EQ(at(cells, 60, 20, 60).Attributes, 0x0E);
}

}  // namespace
}  // namespace korvelt
