#include "runtime/console.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "runtime/dosapi.h"
#include "runtime/runstate.h"
#include "runtime/textdisplay.h"

namespace korvelt {

namespace {

constexpr std::uint8_t kSpace = ' ';
constexpr std::string_view kLineEnd = "\r\n";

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

int roomOnRow(const ConsoleState& console, int column) {
  return console.screenColumns - (column - 1);
}

// --- the screen model: where a line lands ---------------------------------------------------

// The room test: a text longer than the room left on the row starts on the next one, unless
// it already stands at column 1.
bool needsLineEndFirst(const ConsoleState& console, int column, std::size_t length) {
  return column != 1 && length > static_cast<std::size_t>(roomOnRow(console, column));
}

struct LineEnds {
  int row;      // where the output position ends up
  int scrolls;  // of rows 1 to R-1 on the way
};

// `count` line ends from `row`, one after another: each goes down a row, except that from
// row R-1 the scroll area moves up instead, and from the bottom row R the output goes up to
// R-1 with a scroll.
LineEnds lineEndsFrom(const ConsoleState& console, int row, int count) {
  if (count == 0) return {row, 0};
  const int lastRow = lastScrollRow(console);
  if (row == bottomRow(console)) return {lastRow, count};
  return {std::min(row + count, lastRow), std::max(0, count - (lastRow - row))};
}

// The bytes fill the row of the start, then whole rows: a byte beyond the last column wraps,
// which is a line end, and a row filled exactly waits for the closing line end.
LineLanding landingOf(const ConsoleState& console, ScreenPlace from, std::size_t length) {
  LineLanding landing;
  landing.start = from;
  if (needsLineEndFirst(console, from.column, length)) {
    const LineEnds first = lineEndsFrom(console, from.row, 1);
    landing.scrollsFirst = first.scrolls;
    landing.start = {static_cast<std::uint8_t>(first.row), 1};
  }
  const auto columns = static_cast<std::size_t>(console.screenColumns);
  landing.firstRowBytes = std::min<std::size_t>(
      length, static_cast<std::size_t>(std::max(0, roomOnRow(console, landing.start.column))));
  if (length > 0) {
    landing.rows = 1 + static_cast<int>((length - landing.firstRowBytes + columns - 1) / columns);
  }
  const LineEnds after = lineEndsFrom(console, landing.start.row, std::max(landing.rows, 1));
  landing.scrolls = after.scrolls;
  landing.end = {static_cast<std::uint8_t>(after.row), 1};
  return landing;
}

// The screen row on which row `k` (from 1) of the bytes ends once every scroll of the line is
// done; less than 1 when it has scrolled out of view. Only rows 1 to R-1 scroll.
int finalRowOf(const ConsoleState& console, const LineLanding& landing, int k) {
  const LineEnds before = lineEndsFrom(console, landing.start.row, k - 1);
  if (before.row == bottomRow(console)) return before.row;
  return before.row - (landing.scrolls - before.scrolls);
}

// The column and the byte offset at which row `k` of the bytes starts, and how many it holds.
struct RowOfBytes {
  std::size_t column;
  std::size_t offset;
  std::size_t count;
};

RowOfBytes rowOfBytes(const ConsoleState& console, const LineLanding& landing, std::size_t length,
                      int k) {
  if (k == 1) return {landing.start.column, 0, landing.firstRowBytes};
  const auto columns = static_cast<std::size_t>(console.screenColumns);
  const std::size_t offset = landing.firstRowBytes + static_cast<std::size_t>(k - 2) * columns;
  return {1, offset, std::min(columns, length - offset)};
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

// `count` copies of `cell` from `cells` on, written as the two-byte words cells are stored in.
void fillCells(Cell* cells, std::size_t count, Cell cell) {
  static_assert(sizeof(Cell) == 2);
  const auto bits = std::bit_cast<std::uint16_t>(cell);
  for (std::size_t at = 0; at < count; ++at) {
    std::memcpy(static_cast<void*>(cells + at), &bits, sizeof bits);
  }
}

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
  const int lastRow = lastScrollRow(console);
  const int shift = landing.scrollsInAll();
  // The rows of bytes still in view: for a start on row R its first row, which stays there,
  // and the last rows, which end one below the other.
  int firstInView = 1;
  if (landing.rows > 0 && finalRowOf(console, landing, 1) < 1) {
    firstInView = landing.rows - finalRowOf(console, landing, landing.rows) + 1;
  }
  if (shift >= lastRow) {
    // Nothing of the rows before stays in view: each row is its bytes on a blank row.
    std::array<int, 256> rowAt{};  // the row of bytes on each screen row; 0 for none
    for (int k = firstInView; k <= landing.rows; ++k) {
      const int row = finalRowOf(console, landing, k);
      if (row >= 1) rowAt[static_cast<std::size_t>(row)] = k;
    }
    RowAside aside;
    for (int row = 1; row <= lastRow; ++row) {
      const int k = rowAt[static_cast<std::size_t>(row)];
      setWholeRow(display, row, bytes,
                  k == 0 ? RowOfBytes{1, 0, 0} : rowOfBytes(console, landing, bytes.size(), k),
                  aside);
    }
    if (rowAt[static_cast<std::size_t>(bottomRow(console))] != 0) {
      storeRow(display.row(bottomRow(console)), bytes,
               rowOfBytes(console, landing, bytes.size(), 1));
    }
  } else {
    if (shift > 0) display.scrollUp(1, lastRow, shift, kNormalAttribute);
    for (int k = firstInView; k <= landing.rows; ++k) {
      const int row = finalRowOf(console, landing, k);
      if (row >= 1) {
        storeRow(display.row(row), bytes, rowOfBytes(console, landing, bytes.size(), k));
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
          landingOf(console, {console.cursorRow, console.cursorColumn}, bytes.size()), bytes);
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

// placeCursor at `place`, then writeScreenLine of `count` copies of `byte`, without presenting.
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

// A line leaves nothing of what rows 1 to R-1 showed before it when the rows above its first
// row of bytes scroll out of view, and that row too (its columns before the start keep what
// they showed), and its last row of bytes, which need not be full, lies on a row that a wrap
// brought in blank: at least two scrolls after the first byte.
bool leavesNothingBefore(const ConsoleState& console, const LineLanding& landing) {
  return landing.start.row != bottomRow(console) &&
         landing.scrolls >= std::max<int>(landing.start.row, 2);
}

// How many times in a row a line can be written before writing it again changes nothing. A
// line that scrolls nothing writes the same cells again. One that scrolls by s moves what the
// rows showed s rows up and brings in only its own bytes and blank rows, so after enough writes
// nothing of the rows before is left.
std::uint64_t writesToSettle(const ConsoleState& console, const LineLanding& landing) {
  const int scrolls = landing.scrollsInAll();
  if (scrolls == 0 || leavesNothingBefore(console, landing)) return 1;
  const int area = lastScrollRow(console);
  const auto writes = static_cast<std::uint64_t>((area + scrolls - 1) / scrolls) + 1;
  assert(writes <= RepeatedLine::kRedrawsThatShow);
  return writes;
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

RepeatedLine::RepeatedLine(ScreenPlace place, std::uint8_t byte, const CallSite& site)
    : place_(place),
      byte_(byte),
      stream_(currentRun().console.stdoutRedirected),
      uncaught_(std::uncaught_exceptions()),
      presentedChanges_(currentRun().dos.display().changes()) {
  checkPlace(currentRun().console, place.row, place.column, site);
}

// Unwinding for a failure already: a redraw that fails in turn (no memory left for it) is
// dropped, as the stop reports the first failure.
RepeatedLine::~RepeatedLine() {
  if (std::uncaught_exceptions() <= uncaught_) return;
  try {
    settle();
  } catch (const std::bad_alloc&) {
  } catch (const RunError&) {
  }
}

void RepeatedLine::redrawAnother(std::size_t count, std::uint64_t times) {
  Redraw redraw{count, times, {}};
  if (!stream_) redraw.landing = landingOf(currentRun().console, place_, count);
  if (owed_ && !covers(redraw, *owed_)) apply(*owed_);
  owed_ = redraw;
}

void RepeatedLine::present() {
  if (stream_) return;
  settle();
}

void RepeatedLine::settle() {
  RunState& run = currentRun();
  if (owed_) {
    apply(*owed_);
    owed_.reset();
  }
  const std::uint64_t changes = run.dos.display().changes();
  if (changes == presentedChanges_) return;
  presentedChanges_ = changes;
  run.dos.presentDisplay(Presentation::changed);
}

void RepeatedLine::apply(const Redraw& redraw) {
  RunState& run = currentRun();
  // On the stream only the line held last counts.
  const std::uint64_t needed = stream_ ? 1 : writesToSettle(run.console, redraw.landing);
  const std::uint64_t done = appliedCount_ == redraw.count ? appliedTimes_ : 0;
  const std::uint64_t todo = done >= needed ? 0 : std::min(redraw.times, needed - done);
  for (std::uint64_t i = 0; i < todo; ++i) writeRepeatedLine(run, place_, redraw.count, byte_);
  appliedCount_ = redraw.count;
  appliedTimes_ = std::min(needed, done + redraw.times);
  appliedSettled_ = appliedTimes_ == needed;
}

bool RepeatedLine::showsNoMoreOf(std::size_t count) const {
  if (owed_ && owed_->count != count) return false;
  // On the stream only the line held last counts.
  if (stream_) return owed_ || appliedCount_ == count;
  return appliedCount_ == count && appliedSettled_;
}

// A later redraw covers an earlier one when the state after both is the state after the
// later one alone: always on the stream, where only the line held last counts; on the screen
// when the later one leaves nothing of what the rows showed before, or when the earlier one
// scrolls nothing and writes only cells that the later one writes again: it only moved the
// output position, or both start at the same cell and the later one is at least as long, so
// that its bytes go over every cell the earlier one wrote before any scroll could move them.
bool RepeatedLine::covers(const Redraw& later, const Redraw& earlier) const {
  if (stream_ || leavesNothingBefore(currentRun().console, later.landing)) return true;
  if (earlier.landing.scrollsInAll() != 0) return false;
  if (earlier.count == 0) return true;
  return later.landing.start == earlier.landing.start && later.count >= earlier.count;
}

}  // namespace korvelt
