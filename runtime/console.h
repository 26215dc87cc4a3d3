#pragma once
// The PC text screen of the run: clearing it, placing the output position and writing whole
// lines, with the scroll area, wraps and line ends of the screen model, or the same lines on
// standard output when it is not the console. Only placeCursor raises (5, outside the screen).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/runerror.h"
#include "runtime/textvalue.h"

namespace korvelt {

struct ScreenPlace {
  std::uint8_t row = 1;
  std::uint8_t column = 1;
  bool operator==(const ScreenPlace&) const = default;
};

struct ConsoleState {
  std::uint8_t screenColumns = 80;
  std::uint8_t screenRows = 25;
  std::uint8_t cursorRow = 1;
  std::uint8_t cursorColumn = 1;  // screenColumns + 1: the row is full
  bool stdoutRedirected = false;
  std::uint8_t streamColumn = 1;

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

// Where writeScreenLine puts a text of some length written from a place on the screen: the
// room test, the wraps and the scrolls, worked out once for the whole text. Writing a text
// and redrawing a repeated line are both carried out from it.
struct LineLanding {
  int scrollsFirst = 0;           // of the room test's line end before the first byte: 0 or 1
  ScreenPlace start;              // where the first byte goes
  std::size_t firstRowBytes = 0;  // the bytes on the row of `start`
  int rows = 0;                   // the rows that hold the bytes: 0 for an empty text
  int scrolls = 0;                // of the wraps and the closing line end
  ScreenPlace end;                // the output position afterwards
  int scrollsInAll() const { return scrollsFirst + scrolls; }
};

// A line of copies of one byte that a long loop redraws at one place after each of its steps,
// as placeCursor and writeScreenLine of it would, at a cost that grows with the rows the
// redraws change, not with the copies: redraws that a later one covers are folded into it,
// and those that provably change nothing (the same count again once the screen has settled)
// are left out. Nothing else may use the console while the line is being redrawn.
class RepeatedLine {
 public:
  // Raises 5 as placeCursor does for a place outside the screen.
  RepeatedLine(ScreenPlace place, std::uint8_t byte, const CallSite& site);
  // When a RunError leaves the loop, the redraws made before it reach the console first, so
  // that the error stop finds the console as they left it.
  ~RepeatedLine();
  RepeatedLine(const RepeatedLine&) = delete;
  RepeatedLine& operator=(const RepeatedLine&) = delete;

  // Redraws of one line in a row beyond this many change nothing: the rows of the tallest
  // screen.
  static constexpr std::uint64_t kRedrawsThatShow = 50;

  // `times` redraws of `count` copies, one after another.
  void redraw(std::size_t count, std::uint64_t times = 1) {
    if (owed_ && owed_->count == count) {
      owed_->times += times;
    } else if (times != 0) {
      redrawAnother(count, times);
    }
  }
  // Whether more redraws of `count` would change nothing, on the console and on the stream.
  bool showsNoMoreOf(std::size_t count) const;
  // The end of a batch: on the screen, every redraw so far is shown and presented. A
  // redirected standard output receives nothing yet, since the stream holds a line redrawn
  // at one place until other output comes.
  void present();
  // Every redraw so far reaches the console, the stream included.
  void settle();

 private:
  struct Redraw {
    std::size_t count;
    std::uint64_t times;
    LineLanding landing;
  };

  void redrawAnother(std::size_t count, std::uint64_t times);
  void apply(const Redraw& redraw);
  bool covers(const Redraw& later, const Redraw& earlier) const;

  ScreenPlace place_;
  std::uint8_t byte_;
  bool stream_;
  int uncaught_;
  std::optional<Redraw> owed_;  // recorded, not yet on the console
  std::optional<std::size_t> appliedCount_;
  std::uint64_t appliedTimes_ = 0;  // redraws of appliedCount_ in a row, up to the settling count
  bool appliedSettled_ = false;     // appliedTimes_ has reached the settling count
  std::uint64_t presentedChanges_;  // the display as last handed to the system for showing
};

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
