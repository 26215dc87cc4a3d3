/*
 * Turns the display into a console window's cells in one pass, row by row; any size works, since
 * positions beyond the display get a default Cell.
 */
#include "platform/windows/consolecells.h"

#include "platform/terminal/cp437.h"

namespace korvelt {

std::vector<CHAR_INFO> windowCells(const TextDisplay& display, int columns, int rows) {
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      Cell cell =
          row <= display.rows() && column <= display.columns() ? display.cell(row, column) : Cell{};
      // Rows and columns count from 1: in an 80-column window, row 2, column 3 is cell 82.
      CHAR_INFO& target =
          cells[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(columns) +
                static_cast<std::size_t>(column - 1)];
      target.Char.UnicodeChar = static_cast<WCHAR>(cp437CodePoint(cell.character));
      target.Attributes = cell.attribute;
    }
  }
  return cells;
}

}  // namespace korvelt
