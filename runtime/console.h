#pragma once
// The PC text screen of the run: clearing it, placing the output position and writing whole
// lines, with the scroll area, wraps and line ends of the screen model, or the same lines on
// standard output when it is not the console. Only placeCursor raises (5, outside the screen).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/linelanding.h"
#include "runtime/repeatedline.h"
#include "runtime/runerror.h"
#include "runtime/textvalue.h"

namespace korvelt {

struct ConsoleState {
  std::uint8_t screenColumns = 80;
  std::uint8_t screenRows = 25;
  std::uint8_t cursorRow = 1;
  std::uint8_t cursorColumn = 1;  // screenColumns + 1: the row is full
  bool stdoutRedirected = false;
  std::uint8_t streamColumn = 1;
  ScreenGeometry geometry() const { return {screenColumns, screenRows}; }

  // Found by adoptDisplay; the mode set and the scroll wait for the first console operation.
  std::uint16_t adoptedCursorShape = 0x0607;
  bool modeSetPending = false;
  bool scrollPending = false;
  bool operationTookPlace = false;  // clearScreen, placeCursor or writeScreenLine ran

  // The redirected stream. A line written right after a placeCursor is held back until the
  // next other output, so that a line redrawn at one place reaches the stream only once.
  std::optional<ScreenPlace> placedAt;      // set by placeCursor, used up by the next call
  std::optional<ScreenPlace> pendingPlace;  // where the held line was placed
  std::string pendingLine;                  // the held line with its line end
};

// Blanks the whole screen; the output position becomes row 1, column 1.
void clearScreen();
// Moves the output position and the hidden hardware cursor. Raises 5 for a row outside 1 to
// the bottom row or a column outside 1 to the last column.
void placeCursor(std::int16_t row, std::int16_t column, const CallSite& site);
// Writes `text` at the output position and ends the line: the output position ends at
// column 1 of the row below the last character, scrolling rows 1 to R-1 when that row would
// be the bottom row. On a redirected standard output the text and CR LF go there instead.
void writeScreenLine(TextArg text);

// Takes over the display at start-up: the geometry, the output position, the cursor shape
// and whether standard output is the console. The cursor is hidden at the first operation.
void adoptDisplay();
// Once at the end of the run: writes out a held stream line, then, if a console operation
// took place, shows the cursor at the output position with the shape found at start.
void restoreDisplay();

// Lets a line held back for the redirected stream (see placedAt) go to it now. A file is
// never opened between two redraws of one line, so the run does this before each opening:
// a job log then shows how far a run got that is killed while it scans.
void releaseHeldLine();

// Text of the error stop and the key wait, written through the system's character output:
// at the hardware cursor on the console, else to standard output. Each line feed moves the
// output position one row down, without scrolling.
void writeSystemText(std::string_view text);

}  // namespace korvelt
