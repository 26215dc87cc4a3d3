#pragma once
// The PC text screen of the run: clearing it, placing the output position and writing whole
// lines, with the scroll area, wraps and line ends of the screen model, or the same lines on
// standard output when it is not the console. Only placeCursor raises (5, outside the screen).

#include <cstdint>
#include <string>

#include "runtime/runerror.h"
#include "runtime/textvalue.h"

namespace korvelt {

struct ConsoleState {
  std::uint8_t screenColumns = 80;
  std::uint8_t screenRows = 25;
  std::uint8_t cursorRow = 1;
  std::uint8_t cursorColumn = 1;
  bool stdoutRedirected = false;
  std::uint8_t streamColumn = 1;
};

// Blanks the whole screen; the output position becomes row 1, column 1.
void clearScreen();
// Moves the output position. Raises 5 for a row or column outside the screen.
void placeCursor(std::int16_t row, std::int16_t column, const CallSite& site = CallSite::current());
// Writes `text` at the output position and ends the line.
void writeScreenLine(TextArg text);

// Takes over the display at start-up and gives it back at the end of the run.
void adoptDisplay();
void restoreDisplay();

// Text of the error stop and the key wait, written through the system's character output:
// at the hardware cursor on the console, else to standard output. Each line feed moves the
// output position one row down, without scrolling.
void writeSystemText(std::string_view text);

}  // namespace korvelt
