#include "runtime/console.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "runtime/consoleparts.h"
#include "runtime/dosapi.h"
#include "runtime/runstate.h"
#include "runtime/streamline.h"
#include "runtime/textdisplay.h"

namespace korvelt {

namespace {

constexpr std::uint8_t kSpace = ' ';

// The shapes given back when the one found at start cannot be shown.
constexpr std::uint16_t kMonochromeCursorShape = 0x0C0C;
constexpr std::uint16_t kColourCursorShape = 0x0707;
constexpr std::uint16_t kCursorLineMask = 0x1F;

// The screens of more than 25 rows that the console keeps.
constexpr std::uint8_t kTallerRows = 43;
constexpr std::uint8_t kTallestRows = 50;
static_assert(RepeatedLine::kRedrawsThatShow >= kTallestRows);

constexpr Cell kBlank{kSpace, kNormalAttribute};

// Shows the display once per operation that changed it, however many cells it touched.
class PresentWhenChanged {
 public:
  explicit PresentWhenChanged(DosApi& dos) : dos_(dos), before_(dos.display().changes()) {}
  ~PresentWhenChanged() {
    if (dos_.display().changes() != before_) dos_.presentDisplay(Presentation::changed);
  }
  PresentWhenChanged(const PresentWhenChanged&) = delete;
  PresentWhenChanged& operator=(const PresentWhenChanged&) = delete;

 private:
  DosApi& dos_;
  std::uint64_t before_;
};

int bottomRow(const ConsoleState& console) { return console.geometry().bottomRow(); }
int lastScrollRow(const ConsoleState& console) { return console.geometry().lastScrollRow(); }

void scrollArea(TextDisplay& display, const ConsoleState& console) {
  display.scrollUp(1, lastScrollRow(console), 1, kNormalAttribute);
}

// The mode set, the scroll of a start on the bottom row and the hidden cursor all wait for
// the first operation, so that a run that never uses the console leaves the display alone
// and restoreDisplay gives back exactly what was taken.
void beginOperation(TextDisplay& display, ConsoleState& console) {
  if (console.operationTookPlace) return;
  console.operationTookPlace = true;
  if (console.modeSetPending) display.setTextMode(console.screenColumns, console.screenRows);
  if (console.scrollPending) scrollArea(display, console);
  display.setCursorShape(kHiddenCursorShape);
}

void moveHardwareCursor(TextDisplay& display, const ConsoleState& console) {
  display.setCursor({console.cursorRow, console.cursorColumn});
}

// --- carrying a landing out -------------------------------------------------------------------

// The bytes of a line: those of a text, or copies of one byte.
class TextBytes {
 public:
  explicit TextBytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t size() const { return bytes_.size(); }
  std::uint8_t at(std::size_t offset) const { return bytes_[offset]; }

 private:
  std::span<const std::uint8_t> bytes_;
};

class RepeatedBytes {
 public:
  RepeatedBytes(std::size_t count, std::uint8_t byte) : count_(count), byte_(byte) {}
  std::size_t size() const { return count_; }
  std::uint8_t at(std::size_t) const { return byte_; }

 private:
  std::size_t count_;
  std::uint8_t byte_;
};

// `count` copies of `cell` from `cells` on. Plain stores, not a memcpy a cell: a fortified
// build turns each such memcpy into a call.
void fillCells(Cell* cells, std::size_t count, Cell cell) { std::fill_n(cells, count, cell); }

template <class Bytes>
void storeRow(std::span<Cell> cells, const Bytes& bytes, const RowOfBytes& part) {
  Cell* const row = cells.data() + (part.column - 1);
  if constexpr (std::is_same_v<Bytes, RepeatedBytes>) {
    fillCells(row, part.count, Cell{bytes.at(0), kNormalAttribute});
  } else {
    for (std::size_t at = 0; at < part.count; ++at) {
      row[at] = Cell{bytes.at(part.offset + at), kNormalAttribute};
    }
  }
}

// The display is as wide as the screen's columns, which the console keeps in a byte.
constexpr std::size_t kWidestRow =
    std::numeric_limits<decltype(ConsoleState::screenColumns)>::max();

// A row made aside before it is compared with the display's and stored whole.
using RowAside = std::array<Cell, kWidestRow>;

// Makes a row blank but for `part` of the bytes; a row that already shows that is left alone,
// so that redrawing the same screen changes nothing.
template <class Bytes>
void setWholeRow(TextDisplay& display, int row, const Bytes& bytes, const RowOfBytes& part,
                 RowAside& aside) {
  const std::span<const Cell> shown = std::as_const(display).row(row);
  assert(shown.size() <= aside.size());
  const std::span<Cell> wanted(aside.data(), shown.size());
  fillCells(wanted.data(), wanted.size(), kBlank);
  storeRow(wanted, bytes, part);
  if (std::memcmp(wanted.data(), shown.data(), shown.size_bytes()) == 0) return;
  std::memcpy(display.row(row).data(), wanted.data(), shown.size_bytes());
}

// Writes a line as its landing says: the scroll area moves up once by all the scrolls of the
// line, then the rows of bytes still in view are stored where they end. Any cell the bytes
// cover is covered after the moves it would have taken part in, so the cells end as writing
// byte by byte leaves them.
template <class Bytes>
void putLine(TextDisplay& display, ConsoleState& console, const LineLanding& landing,
             const Bytes& bytes) {
  const ScreenGeometry screen = console.geometry();
  const int lastRow = screen.lastScrollRow();
  const int shift = landing.scrollsInAll();
  // The rows of bytes still in view: for a start on row R its first row, which stays there,
  // and the last rows, which end one below the other.
  int firstInView = 1;
  if (landing.rows > 0 && finalRowOf(screen, landing, 1) < 1) {
    firstInView = landing.rows - finalRowOf(screen, landing, landing.rows) + 1;
  }
  if (shift >= lastRow) {
    // Nothing of the rows before stays in view: each row is its bytes on a blank row.
    std::array<int, 256> rowAt{};  // the row of bytes on each screen row; 0 for none
    for (int k = firstInView; k <= landing.rows; ++k) {
      const int row = finalRowOf(screen, landing, k);
      if (row >= 1) rowAt[static_cast<std::size_t>(row)] = k;
    }
    RowAside aside;
    for (int row = 1; row <= lastRow; ++row) {
      const int k = rowAt[static_cast<std::size_t>(row)];
      setWholeRow(display, row, bytes,
                  k == 0 ? RowOfBytes{1, 0, 0} : rowOfBytes(screen, landing, bytes.size(), k),
                  aside);
    }
    if (rowAt[static_cast<std::size_t>(screen.bottomRow())] != 0) {
      storeRow(display.row(screen.bottomRow()), bytes,
               rowOfBytes(screen, landing, bytes.size(), 1));
    }
  } else {
    if (shift > 0) display.scrollUp(1, lastRow, shift, kNormalAttribute);
    for (int k = firstInView; k <= landing.rows; ++k) {
      const int row = finalRowOf(screen, landing, k);
      if (row >= 1) {
        storeRow(display.row(row), bytes, rowOfBytes(screen, landing, bytes.size(), k));
      }
    }
  }
  console.cursorRow = landing.end.row;
  console.cursorColumn = landing.end.column;
  moveHardwareCursor(display, console);
}

template <class Bytes>
void writeOnScreen(TextDisplay& display, ConsoleState& console, const Bytes& bytes) {
  putLine(display, console,
          landingOf(console.geometry(), {console.cursorRow, console.cursorColumn}, bytes.size()),
          bytes);
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void placeOutput(TextDisplay& display, ConsoleState& console, std::int16_t row,
                 std::int16_t column) {
  beginOperation(display, console);
  console.cursorRow = static_cast<std::uint8_t>(row);
  console.cursorColumn = static_cast<std::uint8_t>(column);
  console.placedAt = ScreenPlace{console.cursorRow, console.cursorColumn};
  moveHardwareCursor(display, console);
}

std::uint16_t shapeToGiveBack(const TextDisplay& display, const ConsoleState& console) {
  const std::uint16_t shape = console.adoptedCursorShape;
  const int startLine = (shape >> 8) & kCursorLineMask;
  const int endLine = shape & kCursorLineMask;
  if ((shape & kCursorOffBit) == 0 && startLine <= endLine) return shape;
  const bool monochrome25 = display.mode().monochrome && console.screenRows == 25;
  return monochrome25 ? kMonochromeCursorShape : kColourCursorShape;
}

}  // namespace

// Every argument outside the screen raises the same error, so the test of the 0..255 range
// that comes first is covered by the test against the screen's own size.
void checkPlace(const ConsoleState& console, std::int16_t row, std::int16_t column,
                const CallSite& site) {
  if (row < 1 || row > console.screenRows || column < 1 || column > console.screenColumns) {
    raiseRunError(ErrorCode::illegalFunctionCall, site);
  }
}

void writeRepeatedLine(RunState& run, ScreenPlace place, std::size_t count, std::uint8_t byte) {
  ConsoleState& console = run.console;
  TextDisplay& display = run.dos.display();
  placeOutput(display, console, place.row, place.column);
  const std::optional<ScreenPlace> placed = console.placedAt;
  console.placedAt.reset();
  if (console.stdoutRedirected) {
    writeOnStream(run.dos, console, placed, std::string(count, static_cast<char>(byte)));
  } else {
    writeOnScreen(display, console, RepeatedBytes(count, byte));
  }
}

void clearScreen() {
  RunState& run = currentRun();
  ConsoleState& console = run.console;
  TextDisplay& display = run.dos.display();
  PresentWhenChanged present(run.dos);
  beginOperation(display, console);
  console.placedAt.reset();
  display.scrollUp(1, lastScrollRow(console), 0, kNormalAttribute);
  display.writeRepeated(bottomRow(console), 1, console.screenColumns, kBlank);
  console.cursorRow = 1;
  console.cursorColumn = 1;
  moveHardwareCursor(display, console);
}

void placeCursor(std::int16_t row, std::int16_t column, const CallSite& site) {
  RunState& run = currentRun();
  checkPlace(run.console, row, column, site);
  PresentWhenChanged present(run.dos);
  placeOutput(run.dos.display(), run.console, row, column);
}

void writeScreenLine(TextArg text) {
  RunState& run = currentRun();
  ConsoleState& console = run.console;
  TextDisplay& display = run.dos.display();
  PresentWhenChanged present(run.dos);
  beginOperation(display, console);
  std::optional<ScreenPlace> placed = console.placedAt;
  console.placedAt.reset();
  if (console.stdoutRedirected) {
    writeOnStream(run.dos, console, placed, text.view());
  } else {
    writeOnScreen(display, console, TextBytes(asBytes(text.view())));
  }
}

void adoptDisplay() {
  RunState& run = currentRun();
  TextDisplay& display = run.dos.display();
  const DisplayMode mode = display.mode();
  ConsoleState console;
  console.screenColumns = !mode.monochrome && mode.columns == 40 ? 40 : 80;
  console.screenRows = mode.rows == kTallerRows || mode.rows == kTallestRows
                           ? static_cast<std::uint8_t>(mode.rows)
                           : 25;
  console.modeSetPending =
      !mode.text || mode.columns != console.screenColumns || mode.rows != console.screenRows;
  if (!console.modeSetPending) {
    const CursorPosition found = display.cursor();
    console.cursorRow = static_cast<std::uint8_t>(found.row);
    console.cursorColumn = static_cast<std::uint8_t>(found.column);
    if (console.cursorRow == console.screenRows) {
      console.cursorRow = static_cast<std::uint8_t>(lastScrollRow(console));
      console.scrollPending = true;
    }
  }
  console.adoptedCursorShape = display.cursorShape();
  console.stdoutRedirected = !run.dos.isConsole(StandardHandle::output);
  run.console = std::move(console);
}

void restoreDisplay() {
  RunState& run = currentRun();
  ConsoleState& console = run.console;
  writePendingLine(run.dos, console);
  if (!console.operationTookPlace) return;
  TextDisplay& display = run.dos.display();
  PresentWhenChanged present(run.dos);
  moveHardwareCursor(display, console);
  display.setCursorShape(shapeToGiveBack(display, console));
}

void releaseHeldLine() {
  RunState& run = currentRun();
  writePendingLine(run.dos, run.console);
}

void writeSystemText(std::string_view text) {
  RunState& run = currentRun();
  ConsoleState& console = run.console;
  writePendingLine(run.dos, console);
  console.placedAt.reset();
  PresentWhenChanged present(run.dos);
  for (char character : text) {
    const auto byte = static_cast<std::uint8_t>(character);
    run.dos.directConsoleOutput(byte);
    if (byte != kLineFeed) continue;
    console.cursorColumn = 1;
    if (console.cursorRow < lastScrollRow(console)) ++console.cursorRow;
  }
}

}  // namespace korvelt
