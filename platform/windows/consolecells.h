#pragma once
// The display as the cells of a console window, for consoles that refuse virtual-terminal
// sequences: one CHAR_INFO per cell of the window, row by row, the character as its code
// page 437 glyph and the attribute byte as it is (the console's colour bits are the PC's;
// bit 7, blink on the PC, gives a bright background there). Cells of the window outside the
// display are blanks in the normal attribute.

#include <windows.h>

#include <vector>

#include "runtime/textdisplay.h"

namespace korvelt {

std::vector<CHAR_INFO> windowCells(const TextDisplay& display, int columns, int rows);

}  // namespace korvelt
