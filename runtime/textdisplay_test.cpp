/*
 * Checks scrolling, teletype output and mode switching on small displays by reading rows back as
 * text. The expected strings rely on trimmed dropping the blanks at the end of a row while keeping
 * those in front.
 */
#include "runtime/textdisplay.h"

#include <gtest/gtest.h>

#include "testing/trimmed.h"

namespace korvelt {
namespace {

std::string rowText(const TextDisplay& display, int row) {
  std::string text;
  for (const Cell& cell : display.row(row)) text.push_back(static_cast<char>(cell.character));
  return trimmed(text);
}

TEST(TextDisplay, ScrollMovesRowsUpAndBlanksTheLastRowOfTheWindow) {
  TextDisplay display({80, 25, true, false});
  // Rows 1 to 25 get the letters A to Y, so each letter tells which row it came from.
  for (int row = 1; row <= 25; ++row)
    display.setCell(row, 1, Cell{static_cast<std::uint8_t>('A' + row - 1), 7});
  display.scrollUp(1, 24, 1, 7);
  EXPECT_EQ(rowText(display, 1), "B");
  EXPECT_EQ(rowText(display, 23), "X");
  EXPECT_EQ(rowText(display, 24), "");
  EXPECT_EQ(rowText(display, 25), "Y");  // outside the window
}

TEST(TextDisplay, ScrollOfZeroLinesBlanksTheWindow) {
  TextDisplay display({80, 25, true, false});
  display.setCell(3, 3, Cell{'x', 0x1F});
  display.setCell(25, 1, Cell{'y', 7});
  display.scrollUp(1, 24, 0, 7);
  // The fill's attribute 7 must replace 0x1F too, not just the character.
  EXPECT_EQ(display.cell(3, 3), (Cell{' ', 7}));
  EXPECT_EQ(rowText(display, 25), "y");
}

TEST(TextDisplay, TeletypeWritesAtTheCursorAndScrollsTheWholeDisplayAtTheBottom) {
  TextDisplay display({80, 25, true, false});
  display.setCursor({24, 79});
  // "b" fills row 24 and wraps to row 25; each line feed there scrolls all 25 rows.
  for (char c : std::string("ab\r\nc\r\n")) display.teletype(static_cast<std::uint8_t>(c));
  EXPECT_EQ(display.cursor(), (CursorPosition{25, 1}));
  // The text began at column 79 of row 24, and two line feeds on row 25 moved it up to row 22.
  EXPECT_EQ(rowText(display, 22), std::string(78, ' ') + "ab");
  EXPECT_EQ(rowText(display, 24), "c");
  EXPECT_EQ(rowText(display, 25), "");
  display.teletype('\n');
  EXPECT_EQ(rowText(display, 23), "c");
  EXPECT_EQ(display.cursor(), (CursorPosition{25, 1}));
}

TEST(TextDisplay, TextModeSwitchBlanksAndResizes) {
  TextDisplay display({132, 43, true, false});
  // This cell lies outside the 80 by 25 page that follows.
  display.setCell(40, 100, Cell{'z', 7});
  display.setTextMode(80, 25);
  EXPECT_EQ(display.columns(), 80);
  EXPECT_EQ(display.rows(), 25);
  EXPECT_EQ(display.cell(25, 80), Cell{});
}

}  // namespace
}  // namespace korvelt
