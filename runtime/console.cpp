#include "runtime/console.h"

#include <algorithm>
#include <span>
#include <utility>

#include "runtime/dosapi.h"
#include "runtime/runstate.h"
#include "runtime/textdisplay.h"

namespace korvelt {

namespace {

constexpr std::uint8_t kSpace = ' ';
constexpr std::uint8_t kFirstPrintable = 32;
constexpr std::string_view kLineEnd = "\r\n";

// The shapes given back when the one found at start cannot be shown.
constexpr std::uint16_t kMonochromeCursorShape = 0x0C0C;
constexpr std::uint16_t kColourCursorShape = 0x0707;
constexpr std::uint16_t kCursorLineMask = 0x1F;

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

int bottomRow(const ConsoleState& console) { return console.screenRows; }
int lastScrollRow(const ConsoleState& console) { return console.screenRows - 1; }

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

void advanceLine(TextDisplay& display, ConsoleState& console) {
  console.cursorColumn = 1;
  if (console.cursorRow == bottomRow(console)) {
    console.cursorRow = static_cast<std::uint8_t>(lastScrollRow(console));
    scrollArea(display, console);
  } else if (console.cursorRow == lastScrollRow(console)) {
    scrollArea(display, console);
  } else {
    ++console.cursorRow;
  }
}

int roomOnRow(const ConsoleState& console, int column) {
  return console.screenColumns - (column - 1);
}

// A text longer than the room left on the row starts on the next one, unless it already
// stands at column 1.
bool needsLineEndFirst(const ConsoleState& console, int column, std::size_t length) {
  return column != 1 && length > static_cast<std::size_t>(roomOnRow(console, column));
}

bool allPrintable(std::span<const std::uint8_t> bytes) {
  return std::none_of(bytes.begin(), bytes.end(),
                      [](std::uint8_t byte) { return byte < kFirstPrintable; });
}

void storeInOnePass(TextDisplay& display, ConsoleState& console,
                    std::span<const std::uint8_t> bytes) {
  std::span<Cell> cells = display.row(console.cursorRow).subspan(console.cursorColumn - 1u);
  std::transform(bytes.begin(), bytes.end(), cells.begin(), [](std::uint8_t byte) {
    return Cell{byte, kNormalAttribute};
  });
  console.cursorColumn = static_cast<std::uint8_t>(console.cursorColumn + bytes.size());
}

// A row filled to its last column waits at column C+1; only a further byte wraps it.
void storeByteByByte(TextDisplay& display, ConsoleState& console,
                     std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    if (console.cursorColumn > console.screenColumns) advanceLine(display, console);
    display.setCell(console.cursorRow, console.cursorColumn, Cell{byte, kNormalAttribute});
    ++console.cursorColumn;
  }
}

void writeOnScreen(TextDisplay& display, ConsoleState& console,
                   std::span<const std::uint8_t> bytes) {
  if (needsLineEndFirst(console, console.cursorColumn, bytes.size())) {
    advanceLine(display, console);
  }
  const bool fitsRow =
      bytes.size() <= static_cast<std::size_t>(roomOnRow(console, console.cursorColumn));
  if (fitsRow && allPrintable(bytes)) {
    storeInOnePass(display, console, bytes);
  } else {
    storeByteByByte(display, console, bytes);
  }
  advanceLine(display, console);
  moveHardwareCursor(display, console);
}

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Every argument outside the screen raises the same error, so the test of the 0..255 range
// that comes first is covered by the test against the screen's own size.
void checkPlace(const ConsoleState& console, std::int16_t row, std::int16_t column,
                const CallSite& site) {
  if (row < 1 || row > console.screenRows || column < 1 || column > console.screenColumns) {
    raiseRunError(ErrorCode::illegalFunctionCall, site);
  }
}

void placeOutput(TextDisplay& display, ConsoleState& console, std::int16_t row,
                 std::int16_t column) {
  beginOperation(display, console);
  console.cursorRow = static_cast<std::uint8_t>(row);
  console.cursorColumn = static_cast<std::uint8_t>(column);
  console.placedAt = ScreenPlace{console.cursorRow, console.cursorColumn};
  moveHardwareCursor(display, console);
}

// The rows a text takes are those of a tall sheet on which row R-1 goes on downwards: each
// row the bytes or the closing line end reach beyond R-1 costs one scroll.
LineLanding landingOf(const ConsoleState& console, ScreenPlace from, std::size_t length) {
  LineLanding landing;
  landing.start = from;
  const int lastRow = lastScrollRow(console);
  if (needsLineEndFirst(console, from.column, length)) {
    landing.lineEndFirst = true;
    landing.scrollsFirst = from.row >= lastRow ? 1 : 0;
    landing.start = {static_cast<std::uint8_t>(from.row >= lastRow ? lastRow : from.row + 1), 1};
  }
  const auto columns = static_cast<std::size_t>(console.screenColumns);
  const std::size_t firstRow = std::min<std::size_t>(
      length, static_cast<std::size_t>(roomOnRow(console, landing.start.column)));
  if (length > 0) {
    landing.rows = 1 + static_cast<int>((length - firstRow + columns - 1) / columns);
  }
  if (landing.start.row == bottomRow(console)) {
    // From the bottom row every row after the first, and the line end, comes by a scroll.
    landing.scrolls = std::max(landing.rows, 1);
  } else {
    landing.scrolls = std::max(0, landing.start.row + std::max(landing.rows, 1) - lastRow);
  }
  return landing;
}

// Makes row `row` blank but for `count` copies of `cell` from `column` on; a row that already
// shows that is left alone, so that redrawing the same screen changes nothing.
void setWholeRow(TextDisplay& display, int row, std::size_t column, std::size_t count, Cell cell) {
  const std::size_t first = column - 1;
  const std::size_t last = first + count;
  const std::span<const Cell> shown = std::as_const(display).row(row);
  // Gathered over whole stretches of the row, without a branch per cell.
  auto differenceFrom = [&](std::size_t from, std::size_t to, Cell wanted) {
    unsigned difference = 0;
    for (std::size_t at = from; at < to; ++at) {
      difference |= static_cast<unsigned>(shown[at].character ^ wanted.character) |
                    static_cast<unsigned>(shown[at].attribute ^ wanted.attribute);
    }
    return difference;
  };
  const unsigned difference = differenceFrom(0, first, kBlank) | differenceFrom(first, last, cell) |
                              differenceFrom(last, shown.size(), kBlank);
  if (difference == 0) return;
  const std::span<Cell> cells = display.row(row);
  std::fill(cells.begin(), cells.begin() + static_cast<std::ptrdiff_t>(first), kBlank);
  std::fill(cells.begin() + static_cast<std::ptrdiff_t>(first),
            cells.begin() + static_cast<std::ptrdiff_t>(last), cell);
  std::fill(cells.begin() + static_cast<std::ptrdiff_t>(last), cells.end(), kBlank);
}

// The sheet of landingOf, carried out: the scroll area moves up once by all the scrolls of
// the line, then the rows of bytes still in view are filled. Any cell the bytes cover is
// covered after the moves it would have taken part in, so the cells end as byte by byte.
void writeRepeatedOnScreen(TextDisplay& display, ConsoleState& console, std::size_t count,
                           std::uint8_t byte) {
  const LineLanding landing = landingOf(console, {console.cursorRow, console.cursorColumn}, count);
  if (byte < kFirstPrintable || landing.start.row == bottomRow(console)) {
    const std::string text(count, static_cast<char>(byte));
    writeOnScreen(display, console, asBytes(text));
    return;
  }
  if (landing.lineEndFirst) advanceLine(display, console);
  const int lastRow = lastScrollRow(console);
  const int shift = landing.scrolls;
  const auto columns = static_cast<std::size_t>(console.screenColumns);
  const int firstRow = landing.start.row;
  const std::size_t firstRowBytes = std::min<std::size_t>(
      count, static_cast<std::size_t>(roomOnRow(console, landing.start.column)));
  const Cell cell{byte, kNormalAttribute};
  // The bytes on a row of the sheet, and the column they start at.
  auto bytesOnRow = [&](int row) {
    if (row < firstRow || row >= firstRow + landing.rows)
      return std::pair<std::size_t, std::size_t>{1, 0};
    if (row == firstRow)
      return std::pair<std::size_t, std::size_t>{landing.start.column, firstRowBytes};
    const std::size_t before =
        firstRowBytes + static_cast<std::size_t>(row - firstRow - 1) * columns;
    return std::pair<std::size_t, std::size_t>{1, std::min(count - before, columns)};
  };
  if (shift >= lastRow) {
    // Nothing of the rows before stays in view: each row is its bytes on a blank row.
    for (int row = 1; row <= lastRow; ++row) {
      const auto [column, onRow] = bytesOnRow(row + shift);
      setWholeRow(display, row, column, onRow, cell);
    }
  } else {
    if (shift > 0) display.scrollUp(1, lastRow, shift, kNormalAttribute);
    // Only the rows still in view once the area has moved by `shift` are filled.
    for (int row = std::max(firstRow, shift + 1); row < firstRow + landing.rows; ++row) {
      const auto [column, onRow] = bytesOnRow(row);
      std::span<Cell> cells = display.row(row - shift).subspan(column - 1);
      std::fill_n(cells.begin(), onRow, cell);
    }
  }
  console.cursorColumn = 1;
  console.cursorRow = static_cast<std::uint8_t>(firstRow + std::max(landing.rows, 1) - shift);
  moveHardwareCursor(display, console);
}

void writePendingLine(DosApi& dos, ConsoleState& console) {
  if (!console.pendingPlace) return;
  dos.writeStandardOutput(asBytes(console.pendingLine));
  console.pendingPlace.reset();
  console.pendingLine.clear();
}

// The stream has no rows to fill: the text stays on one line whatever its length.
void composeStreamLine(ConsoleState& console, std::string_view text) {
  std::string& line = console.pendingLine;
  line.clear();
  if (needsLineEndFirst(console, console.streamColumn, text.size())) line.append(kLineEnd);
  line.append(text);
  line.append(kLineEnd);
  console.streamColumn = 1;
}

// A line placed where the held one was placed is a redraw of it and replaces it; any other
// line first lets the held one go.
void writeOnStream(DosApi& dos, ConsoleState& console, std::optional<ScreenPlace> placed,
                   std::string_view text) {
  if (!placed || placed != console.pendingPlace) writePendingLine(dos, console);
  composeStreamLine(console, text);
  if (placed) {
    console.pendingPlace = placed;
  } else {
    dos.writeStandardOutput(asBytes(console.pendingLine));
    console.pendingLine.clear();
  }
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

LineLanding lineLanding(ScreenPlace from, std::size_t length) {
  return landingOf(currentRun().console, from, length);
}

void redrawRepeatedLine(std::int16_t row, std::int16_t column, std::size_t count, std::uint8_t byte,
                        const CallSite& site) {
  RunState& run = currentRun();
  ConsoleState& console = run.console;
  checkPlace(console, row, column, site);
  TextDisplay& display = run.dos.display();
  placeOutput(display, console, row, column);
  const std::optional<ScreenPlace> placed = console.placedAt;
  console.placedAt.reset();
  if (console.stdoutRedirected) {
    writeOnStream(run.dos, console, placed, std::string(count, static_cast<char>(byte)));
  } else {
    writeRepeatedOnScreen(display, console, count, byte);
  }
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
    writeOnScreen(display, console, asBytes(text.view()));
  }
}

void adoptDisplay() {
  RunState& run = currentRun();
  TextDisplay& display = run.dos.display();
  const DisplayMode mode = display.mode();
  ConsoleState console;
  console.screenColumns = !mode.monochrome && mode.columns == 40 ? 40 : 80;
  console.screenRows =
      mode.rows == 43 || mode.rows == 50 ? static_cast<std::uint8_t>(mode.rows) : 25;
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
