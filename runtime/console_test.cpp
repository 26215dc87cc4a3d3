/*
 * Runs the console services against an in-memory fake of the system and checks what they leave
 * behind: display cells and attributes, the cursor, the output position kept in the run state, and
 * the bytes sent to standard output. A test makes the fake first and the run on it second, sets up
 * what the console is to find, calls adoptDisplay and only then places the cursor and writes.
 * Mode, BIOS cursor, cursor shape and the kind of standard output have to be set before
 * adoptDisplay when a test is about finding them. With standard output redirected the screen stays
 * blank and the text goes to the stream, where redraws at one place fold into the last of them.
 * Most rules are tables of cases whose expected rows come from the room test and the scroll rule.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/runstate.h"
#include "testing/fakedos.h"
#include "testing/raised.h"
#include "testing/testsite.h"
#include "testing/trimmed.h"

namespace korvelt {
namespace {

// Negative where char is signed, so the cell comparisons spell the byte as 0xEC instead of using
// this constant.
constexpr char kMark = '\xEC';  // the progress character, infinity in code page 437
// Comparing with this checks the attribute too: a space still carrying another colour does not
// count as blank.
constexpr Cell kBlank{' ', kNormalAttribute};

// Counts what the fake system does not: the presentations of changed cells and the writes
// to standard output.
class CountingDos : public FakeDos {
 public:
  using FakeDos::FakeDos;
  // Presentation::now is passed on without being counted, so the totals in the tests stand for
  // changed cells alone.
  void presentDisplay(Presentation when) override {
    if (when == Presentation::changed) ++presentationsChanged;
    FakeDos::presentDisplay(when);
  }
  // Counts calls, not bytes, which lets a test tell one write per line from a text and its line
  // end written separately.
  void writeStandardOutput(std::span<const std::uint8_t> bytes) override {
    ++standardOutputWrites;
    FakeDos::writeStandardOutput(bytes);
  }
  int presentationsChanged = 0;
  int standardOutputWrites = 0;
};

std::string marks(std::size_t count) { return std::string(count, kMark); }

// A temporary passed in is gone once the calling statement ends, while a redirected run may hold
// the line back longer; the tests of held lines therefore also need the console to keep its own
// copy.
void writeLine(std::string_view text) { writeScreenLine(text); }

// Reads the run state, not the display. The tests compare it with the display's own cursor
// separately, since the two could drift apart.
CursorPosition outputPosition() {
  const ConsoleState& console = currentRun().console;
  return {console.cursorRow, console.cursorColumn};
}

// Writes straight to the fake's display and so is no console operation: it sets no mode, hides no
// cursor and leaves the output position alone. One run of columns times rows cells covers the
// whole screen.
void fillDisplay(TextDisplay& display, char character, std::uint8_t attribute) {
  display.writeRepeated(1, 1, display.columns() * display.rows(),
                        Cell{static_cast<std::uint8_t>(character), attribute});
}

// Gives the raised code, or nullopt when the place was accepted. An accepted place really moves
// the cursor, so a later check of the position sees it.
std::optional<ErrorCode> errorOf(std::int16_t row, std::int16_t column) {
  return raisedBy([&] { placeCursor(row, column, kTestSite); });
}

// --- lines from row 9, column 5 -------------------------------------------------------

struct MarkRun {
  int row;
  int firstColumn;
  int count;
};

// `runs` lists each stretch of marks the line should leave; a cell outside them is expected to
// keep its dot.
struct LineCase {
  std::size_t length;
  CursorPosition after;
  std::vector<MarkRun> runs;
};

// GoogleTest finds this by argument-dependent lookup and names a failing case with it, so it has
// to stay in the namespace of the type it prints.
void PrintTo(const LineCase& line, std::ostream* out) { *out << line.length << " bytes"; }

class LineFromRowNineColumnFive : public ::testing::TestWithParam<LineCase> {};

// The display is filled with dots of another attribute first, so every cell that the line
// did not write shows as it was.
TEST_P(LineFromRowNineColumnFive, LandsByTheRoomTestAndEndsAtColumnOne) {
  const LineCase& line = GetParam();
  FakeDos dos;
  // Declared after the fake, and so destroyed before it: the run works on the fake and must not
  // outlive it.
  ScopedRun run(dos);
  adoptDisplay();
  fillDisplay(dos.screen, '.', 0x1F);
  // From column 5 of 80 there is room for 76 bytes (columns 5 to 80), the boundary the table is
  // built around.
  placeCursor(9, 5, kTestSite);
  writeLine(marks(line.length));

  EXPECT_EQ(outputPosition(), line.after);
  EXPECT_EQ(dos.screen.cursor(), line.after);
  for (int row = 1; row <= 25; ++row) {
    std::string expected(80, '.');
    for (const MarkRun& marked : line.runs) {
      if (marked.row == row)
        expected.replace(marked.firstColumn - 1, marked.count, marks(marked.count));
    }
    // Compares characters alone, which is why the loop after this one looks at the attribute of
    // the first cell of each run.
    EXPECT_EQ(dos.rowText(row), expected) << "row " << row;
  }
  for (const MarkRun& marked : line.runs) {
    EXPECT_EQ(dos.screen.cell(marked.row, marked.firstColumn), (Cell{0xEC, kNormalAttribute}));
  }
}

// A line of 76 bytes just fits and stays on row 9. One of 77 does not, so all of it moves to row
// 10 and the rest of row 9 keeps its dots. 81 bytes fill row 10 and put one on row 11; 160 fill
// rows 10 and 11 exactly and end on row 12, with no further row skipped. An empty line still moves
// to the next row.
INSTANTIATE_TEST_SUITE_P(Lengths, LineFromRowNineColumnFive,
                         ::testing::Values(LineCase{0, {10, 1}, {}},
                                           LineCase{1, {10, 1}, {{9, 5, 1}}},
                                           LineCase{76, {10, 1}, {{9, 5, 76}}},
                                           LineCase{77, {11, 1}, {{10, 1, 77}}},
                                           LineCase{80, {11, 1}, {{10, 1, 80}}},
                                           LineCase{81, {12, 1}, {{10, 1, 80}, {11, 1, 1}}},
                                           LineCase{160, {12, 1}, {{10, 1, 80}, {11, 1, 80}}}),
                         [](const ::testing::TestParamInfo<LineCase>& tested) {
                           return "Bytes" + std::to_string(tested.param.length);
                         });

// The rows are those seen after scrolling, not those the bytes were first written to.
struct LongLineCase {
  std::size_t length;
  int bannerRow;
  int firstFullRow;
  int lastFullRow;
  int marksOnRowBelow;  // on the row after the last full one
};

void PrintTo(const LongLineCase& line, std::ostream* out) { *out << line.length << " bytes"; }

class LongLineFromRowNine : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLineFromRowNine, ScrollsOnceForEachRowBeyondRow24) {
  const LongLineCase& line = GetParam();
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(5, 5, kTestSite);
  // The banner is a marker: the rows it has risen from row 5 tell how many scrolls there were.
  writeScreenLine("BANNER");
  placeCursor(9, 5, kTestSite);
  writeLine(marks(line.length));

  EXPECT_EQ(trimmed(dos.rowText(line.bannerRow)), "    BANNER");
  for (int row = line.firstFullRow; row <= line.lastFullRow; ++row) {
    EXPECT_EQ(dos.rowText(row), marks(80)) << "row " << row;
  }
  // For 1200 bytes this is row 24 and empty; for 1201 it is row 23 with the single mark left over.
  EXPECT_EQ(trimmed(dos.rowText(line.lastFullRow + 1)), marks(line.marksOnRowBelow));
  EXPECT_EQ(trimmed(dos.rowText(24)), "");
  EXPECT_EQ(trimmed(dos.rowText(25)), "");
  EXPECT_EQ(outputPosition(), (CursorPosition{24, 1}));
  EXPECT_EQ(dos.screen.cursor(), (CursorPosition{24, 1}));
}

// Neither line fits behind column 5, so both start on row 10. 1200 bytes fill the 15 rows 10 to
// 24, and the line end scrolls once: full rows 9 to 23, banner on row 4. The 1201st byte needs a
// sixteenth row and so a second scroll: full rows 8 to 22, one mark on row 23, banner on row 3.
INSTANTIATE_TEST_SUITE_P(Lengths, LongLineFromRowNine,
                         ::testing::Values(LongLineCase{1200, 4, 9, 23, 0},
                                           LongLineCase{1201, 3, 8, 22, 1}),
                         [](const ::testing::TestParamInfo<LongLineCase>& tested) {
                           return "Bytes" + std::to_string(tested.param.length);
                         });

// --- the bottom of the screen ---------------------------------------------------------

TEST(Console, LineStartingOnRow24ScrollsAndLeavesRow25Alone) {
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  // Row 25 lies outside the scroll area. Filling all of it shows both that the scroll does not
  // pull it up and that no blank row is written over it.
  dos.screen.writeRepeated(25, 1, 80, Cell{'Z', kNormalAttribute});
  placeCursor(23, 1, kTestSite);
  // Ends on row 24 without a scroll; the one scroll comes from the end of the next line, which
  // lifts this text from row 23 to 22 and "abc" from row 24 to 23.
  writeScreenLine("above");
  placeCursor(24, 1, kTestSite);
  writeScreenLine("abc");

  EXPECT_EQ(trimmed(dos.rowText(22)), "above");
  EXPECT_EQ(trimmed(dos.rowText(23)), "abc");
  EXPECT_EQ(trimmed(dos.rowText(24)), "");
  EXPECT_EQ(dos.rowText(25), std::string(80, 'Z'));
  EXPECT_EQ(outputPosition(), (CursorPosition{24, 1}));
}

TEST(Console, LineWhoseLastCharacterLandsOnRow24Scrolls) {
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(23, 75, kTestSite);  // 6 columns left: the 10 bytes start on row 24
  writeScreenLine("0123456789");

  // Row 23 got nothing before the scroll, so its contents, now on row 22, are blank. A line split
  // at column 80 would have left its first six digits here.
  EXPECT_EQ(trimmed(dos.rowText(22)), "");
  EXPECT_EQ(trimmed(dos.rowText(23)), "0123456789");
  EXPECT_EQ(outputPosition(), (CursorPosition{24, 1}));
}

// The end of a line on row 25 scrolls rows 1 to 24 and puts the output position on row 24, but the
// line itself stays. "row 24" therefore moves a second time, from row 23 to 22.
TEST(Console, LineOnTheBottomRowStaysThereAndTheScrollAreaMovesUp) {
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(24, 1, kTestSite);
  writeScreenLine("row 24");  // scrolls to row 23
  placeCursor(25, 1, kTestSite);
  writeScreenLine("bottom");

  EXPECT_EQ(trimmed(dos.rowText(22)), "row 24");
  EXPECT_EQ(trimmed(dos.rowText(25)), "bottom");
  EXPECT_EQ(outputPosition(), (CursorPosition{24, 1}));
}

// --- placeCursor ----------------------------------------------------------------------

struct PlaceCase {
  std::int16_t row;
  std::int16_t column;
  bool accepted;
};

void PrintTo(const PlaceCase& place, std::ostream* out) {
  *out << "row " << place.row << ", column " << place.column;
}

class PlaceCursorAt : public ::testing::TestWithParam<PlaceCase> {};

// The cursor is first put at row 3, column 3, so a refused place can be seen to change neither the
// output position nor the display's cursor.
TEST_P(PlaceCursorAt, AcceptsTheScreenAndRefusesEverythingElseWithError5) {
  const PlaceCase& place = GetParam();
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(3, 3, kTestSite);

  const std::optional<ErrorCode> error = errorOf(place.row, place.column);
  const CursorPosition expected =
      place.accepted ? CursorPosition{place.row, place.column} : CursorPosition{3, 3};
  if (place.accepted) {
    EXPECT_EQ(error, std::nullopt);
  } else {
    EXPECT_EQ(error, ErrorCode::illegalFunctionCall);
  }
  EXPECT_EQ(outputPosition(), expected);
  EXPECT_EQ(dos.screen.cursor(), expected);
  // Holds for refused places as well, because the earlier operations have already hidden the
  // cursor.
  EXPECT_TRUE(dos.screen.cursorHidden());
}

// Row 25 is accepted over its full width although it never scrolls. Each side is tried just
// outside the screen, with negative and three-digit values besides.
INSTANTIATE_TEST_SUITE_P(
    Edges, PlaceCursorAt,
    ::testing::Values(PlaceCase{1, 1, true}, PlaceCase{24, 80, true}, PlaceCase{25, 1, true},
                      PlaceCase{25, 80, true}, PlaceCase{26, 1, false}, PlaceCase{0, 5, false},
                      PlaceCase{5, 0, false}, PlaceCase{5, 81, false}, PlaceCase{-1, 1, false},
                      PlaceCase{256, 1, false}, PlaceCase{1, 256, false}, PlaceCase{1, -1, false}),
    [](const ::testing::TestParamInfo<PlaceCase>& tested) {
      // A GoogleTest case name may not hold a minus sign, so -1 is spelled out, as in
      // RowMinus1Column1.
      auto number = [](int value) {
        return value < 0 ? "Minus" + std::to_string(-value) : std::to_string(value);
      };
      return "Row" + number(tested.param.row) + "Column" + number(tested.param.column);
    });

// --- clearScreen ----------------------------------------------------------------------

TEST(Console, ClearScreenBlanksAll25RowsAndGoesHome) {
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  // The attribute differs from the normal one as well, so a clear that wrote spaces but kept the
  // colours would fail.
  fillDisplay(dos.screen, 'x', 0x1F);
  placeCursor(12, 40, kTestSite);
  clearScreen();

  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      // ASSERT ends the test at the first wrong cell; EXPECT could report up to 2000 of them.
      ASSERT_EQ(dos.screen.cell(row, column), kBlank) << row << "," << column;
    }
  }
  EXPECT_EQ(outputPosition(), (CursorPosition{1, 1}));
  EXPECT_EQ(dos.screen.cursor(), (CursorPosition{1, 1}));
}

// --- adoptDisplay ---------------------------------------------------------------------

struct AdoptCase {
  const char* name;
  DisplayMode found;
  int columns;
  int rows;
  // `columns` and `rows` are what the console should work with afterwards, and this tells whether
  // a mode set is needed to get there.
  bool modeSet;
};

void PrintTo(const AdoptCase& adopt, std::ostream* out) { *out << adopt.name; }

class AdoptDisplayIn : public ::testing::TestWithParam<AdoptCase> {};

// A mode set blanks the display and starts at row 1, column 1; without one the first line
// lands at the BIOS cursor on the display as it was.
TEST_P(AdoptDisplayIn, TakesItsGeometryAndSetsAnotherModeAtTheFirstOperation) {
  const AdoptCase& adopt = GetParam();
  FakeDos dos(adopt.found);
  ScopedRun run(dos);
  // A probe in a cell that the line written below misses in both outcomes: it lands on row 1,
  // columns 1 to 5, or on row 3 from column 7. Only a mode set can remove the probe.
  dos.screen.setCell(2, 1, Cell{'k', kNormalAttribute});
  dos.screen.setCursor({3, 7});
  adoptDisplay();

  const ConsoleState& console = currentRun().console;
  // The run state takes the new geometry at adoption, while the display keeps the mode it was
  // found in until something is written.
  EXPECT_EQ(console.screenColumns, adopt.columns);
  EXPECT_EQ(console.screenRows, adopt.rows);
  EXPECT_EQ(dos.screen.columns(), adopt.found.columns);  // nothing happens before the first
  EXPECT_EQ(dos.screen.rows(), adopt.found.rows);        // console operation

  writeScreenLine("first");
  EXPECT_EQ(dos.screen.columns(), adopt.columns);
  EXPECT_EQ(dos.screen.rows(), adopt.rows);
  EXPECT_TRUE(dos.screen.mode().text);
  const CursorPosition start = adopt.modeSet ? CursorPosition{1, 1} : CursorPosition{3, 7};
  EXPECT_EQ(dos.rowText(start.row).substr(start.column - 1, 5), "first");
  EXPECT_EQ(dos.screen.cell(2, 1).character, adopt.modeSet ? ' ' : 'k');
  EXPECT_EQ(outputPosition(), (CursorPosition{start.row + 1, 1}));
}

// Text modes of 40 or 80 columns with 25, 43 or 50 rows are kept as the table lists them.
// Otherwise 30 rows become 25, and 132 columns become 80 while the 43 rows stay. Graphics needs a
// mode set even at the right size, and so does monochrome with 40 columns.
INSTANTIATE_TEST_SUITE_P(
    Modes, AdoptDisplayIn,
    ::testing::Values(AdoptCase{"Colour80x25", {80, 25, true, false}, 80, 25, false},
                      AdoptCase{"Colour40x25", {40, 25, true, false}, 40, 25, false},
                      AdoptCase{"Colour80x43", {80, 43, true, false}, 80, 43, false},
                      AdoptCase{"Colour80x50", {80, 50, true, false}, 80, 50, false},
                      AdoptCase{"Colour40x50", {40, 50, true, false}, 40, 50, false},
                      AdoptCase{"Monochrome80x25", {80, 25, true, true}, 80, 25, false},
                      AdoptCase{"Colour80x30", {80, 30, true, false}, 80, 25, true},
                      AdoptCase{"Colour132x43", {132, 43, true, false}, 80, 43, true},
                      AdoptCase{"Graphics80x25", {80, 25, false, false}, 80, 25, true},
                      AdoptCase{"Monochrome40x25", {40, 25, true, true}, 80, 25, true}),
    [](const ::testing::TestParamInfo<AdoptCase>& tested) { return tested.param.name; });

// There are two scrolls here. The first operation moves the start from row 25 to row 24 by
// scrolling once, keeping column 3, and the end of "next" scrolls again. So "oooo" goes from row
// 24 to 22 and "next" ends on row 23 behind two spaces.
TEST(Console, BiosCursorOnTheBottomRowStartsOnRow24AfterOneScroll) {
  FakeDos dos;
  ScopedRun run(dos);
  dos.screen.writeRepeated(24, 1, 4, Cell{'o', kNormalAttribute});
  dos.screen.setCursor({25, 3});
  adoptDisplay();
  EXPECT_EQ(trimmed(dos.rowText(24)), "oooo");  // the scroll waits for the first operation

  writeScreenLine("next");
  EXPECT_EQ(trimmed(dos.rowText(22)), "oooo");
  EXPECT_EQ(trimmed(dos.rowText(23)), "  next");
  EXPECT_EQ(outputPosition(), (CursorPosition{24, 1}));
}

TEST(Console, AdoptionTellsWhetherStandardOutputIsTheConsole) {
  for (bool console : {true, false}) {
    FakeDos dos;
    // Has to come before adoptDisplay, which takes the answer into the run state. A new fake for
    // each round keeps the rounds apart.
    dos.stdoutIsConsole = console;
    ScopedRun run(dos);
    adoptDisplay();
    EXPECT_EQ(currentRun().console.stdoutRedirected, !console);
  }
}

// Adoption alone leaves the shape as found; the first console operation is what hides the cursor.
TEST(Console, CursorIsHiddenFromTheFirstOperationOn) {
  FakeDos dos;
  ScopedRun run(dos);
  dos.screen.setCursorShape(0x0B0C);
  adoptDisplay();
  EXPECT_EQ(dos.screen.cursorShape(), 0x0B0C);
  placeCursor(5, 5, kTestSite);
  EXPECT_EQ(dos.screen.cursorShape(), kHiddenCursorShape);
}

TEST(Console, FortyColumnsWrapAtColumn41AndRefuseColumn41) {
  FakeDos dos({40, 25, true, false});
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(3, 1, kTestSite);
  // 41 bytes do not fit the row, yet the line stays on row 3: it already starts at column 1, where
  // moving down would gain no room. It wraps after 40, puts one byte on row 4 and ends on row 5.
  writeLine(std::string(41, 'w'));

  EXPECT_EQ(dos.rowText(3), std::string(40, 'w'));
  EXPECT_EQ(trimmed(dos.rowText(4)), "w");
  EXPECT_EQ(outputPosition(), (CursorPosition{5, 1}));
  EXPECT_EQ(errorOf(5, 41), ErrorCode::illegalFunctionCall);
  EXPECT_EQ(errorOf(5, 40), std::nullopt);
}

// With 50 rows the scroll area is rows 1 to 49 and row 50 takes the part that row 25 has on a
// 25-row screen: it can be addressed but does not scroll.
TEST(Console, FiftyRowsScrollAbove50AndAcceptRow50Only) {
  FakeDos dos({80, 50, true, false});
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  dos.screen.writeRepeated(50, 1, 80, Cell{'Z', kNormalAttribute});
  placeCursor(49, 1, kTestSite);
  writeScreenLine("x");

  EXPECT_EQ(trimmed(dos.rowText(48)), "x");
  EXPECT_EQ(dos.rowText(50), std::string(80, 'Z'));
  EXPECT_EQ(outputPosition(), (CursorPosition{49, 1}));
  EXPECT_EQ(errorOf(50, 1), std::nullopt);
  EXPECT_EQ(errorOf(51, 1), ErrorCode::illegalFunctionCall);
}

// --- bytes below 32 -------------------------------------------------------------------

struct ControlCase {
  const char* name;
  std::int16_t column;
  std::string text;
  // Where the first byte should land; the others follow on the same row, so a text must not reach
  // past the last column from here.
  CursorPosition firstCell;
};

void PrintTo(const ControlCase& line, std::ostream* out) { *out << line.name; }

class ControlBytesFrom : public ::testing::TestWithParam<ControlCase> {};

// They take the byte-by-byte path and are stored as they are, like any other byte.
TEST_P(ControlBytesFrom, AreStoredAsCellsWhereTheyFall) {
  const ControlCase& line = GetParam();
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(3, line.column, kTestSite);
  writeLine(line.text);

  for (std::size_t index = 0; index < line.text.size(); ++index) {
    const int column = line.firstCell.column + static_cast<int>(index);
    // The cast keeps a byte from 128 up from turning negative where char is signed.
    EXPECT_EQ(dos.screen.cell(line.firstCell.row, column),
              (Cell{static_cast<std::uint8_t>(line.text[index]), kNormalAttribute}));
  }
  EXPECT_EQ(outputPosition(), (CursorPosition{line.firstCell.row + 1, 1}));
}

// The six bytes of the first text fill columns 5 to 10 of row 3, with the tab, carriage return and
// line feed each taking one cell and moving nothing. From column 78 there is room for three, so
// four bytes go to row 4, control byte or not. The escape literal is split because b, c and d are
// hex digits and would otherwise be read as part of \x1b.
INSTANTIATE_TEST_SUITE_P(
    Places, ControlBytesFrom,
    ::testing::Values(ControlCase{"FittingTheRow", 5, "a\x01\tb\r\n", {3, 5}},
                      ControlCase{"NotFittingTheRow",
                                  78,
                                  "\x1b"
                                  "bcd",
                                  {4, 1}},
                      ControlCase{"PrintableNotFittingTheRow", 78, "abcd", {4, 1}}),
    [](const ::testing::TestParamInfo<ControlCase>& tested) { return tested.param.name; });

// --- restoreDisplay -------------------------------------------------------------------

struct ShapeCase {
  const char* name;
  std::uint16_t found;
  DisplayMode mode;
  // The shape expected after restoreDisplay; it equals `found` when that shape already shows.
  std::uint16_t givenBack;
};

void PrintTo(const ShapeCase& shape, std::ostream* out) { *out << shape.name; }

class RestoreDisplayAfter : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RestoreDisplayAfter, ShowsTheCursorAtTheOutputPositionInAShapeThatShows) {
  const ShapeCase& shape = GetParam();
  FakeDos dos(shape.mode);
  ScopedRun run(dos);
  dos.screen.setCursorShape(shape.found);
  adoptDisplay();
  clearScreen();
  placeCursor(11, 5, kTestSite);
  writeScreenLine("summary");
  restoreDisplay();

  EXPECT_EQ(dos.screen.cursorShape(), shape.givenBack);
  EXPECT_EQ(dos.screen.cursor(), (CursorPosition{12, 1}));
}

// The high byte of a shape is its first line, the low byte its last. Shapes that show are kept,
// including 0x0505 with a single line. A hidden shape, or one whose first line lies below its last
// such as 0x0706, is replaced by a one-line cursor: 0x0C0C for monochrome with 25 rows, 0x0707 for
// colour and for monochrome with 43 rows.
INSTANTIATE_TEST_SUITE_P(
    Shapes, RestoreDisplayAfter,
    ::testing::Values(ShapeCase{"VisibleColour", 0x0607, {80, 25, true, false}, 0x0607},
                      ShapeCase{"VisibleMonochrome", 0x0B0C, {80, 25, true, true}, 0x0B0C},
                      ShapeCase{"OneLine", 0x0505, {80, 25, true, false}, 0x0505},
                      ShapeCase{"HiddenColour", 0x2707, {80, 25, true, false}, 0x0707},
                      ShapeCase{"HiddenMonochrome", 0x2707, {80, 25, true, true}, 0x0C0C},
                      ShapeCase{"HiddenWithLinesMonochrome", 0x2B0C, {80, 25, true, true}, 0x0C0C},
                      ShapeCase{"StartBelowEndMonochrome", 0x0D0C, {80, 25, true, true}, 0x0C0C},
                      ShapeCase{"StartBelowEndColour", 0x0706, {80, 25, true, false}, 0x0707},
                      ShapeCase{"HiddenMonochrome43Rows", 0x2707, {80, 43, true, true}, 0x0707}),
    [](const ::testing::TestParamInfo<ShapeCase>& tested) { return tested.param.name; });

// With no operation in between the console has not touched the display, so restoreDisplay must not
// move the cursor, nor replace even a hidden shape.
TEST(Console, RestoreWithoutAnyConsoleOperationLeavesTheDisplayAlone) {
  FakeDos dos;
  ScopedRun run(dos);
  dos.screen.setCursor({7, 9});
  dos.screen.setCursorShape(0x2707);
  adoptDisplay();
  restoreDisplay();
  EXPECT_EQ(dos.screen.cursor(), (CursorPosition{7, 9}));
  EXPECT_EQ(dos.screen.cursorShape(), 0x2707);
}

// --- writeSystemText ------------------------------------------------------------------

void writeScreenHead() {
  clearScreen();
  placeCursor(5, 5, kTestSite);
  writeScreenLine("BANNER");
  placeCursor(6, 5, kTestSite);
  writeLine(std::string(58, '-'));
  placeCursor(8, 5, kTestSite);
  writeScreenLine("Scanning Activity.log...");
}

constexpr std::string_view kReport = "File not found in module KORVELT  at address 0000:0000";

TEST(Console, ErrorReportOnTheConsoleStandsBelowTheScreenHead) {
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  writeScreenHead();
  ASSERT_EQ(outputPosition(), (CursorPosition{9, 1}));

  // Starts at row 9, column 1: the leading line end leaves row 9 empty and puts the report on row
  // 10. Its closing line end and the next text's leading one leave row 11 empty, the prompt stands
  // on row 12, and the last line end reaches row 13.
  writeSystemText("\r\n" + std::string(kReport) + "\r\n");
  writeSystemText("\r\nHit any key to return to system");
  // The cursor stays hidden while the prompt is up; restoreDisplay is what shows it again.
  EXPECT_TRUE(dos.screen.cursorHidden());
  writeSystemText("\r\n");
  restoreDisplay();

  EXPECT_EQ(trimmed(dos.rowText(8)), "    Scanning Activity.log...");
  EXPECT_EQ(trimmed(dos.rowText(9)), "");
  EXPECT_EQ(trimmed(dos.rowText(10)), kReport);
  EXPECT_EQ(trimmed(dos.rowText(11)), "");
  EXPECT_EQ(trimmed(dos.rowText(12)), "Hit any key to return to system");
  EXPECT_EQ(outputPosition(), (CursorPosition{13, 1}));
  EXPECT_EQ(dos.screen.cursor(), (CursorPosition{13, 1}));
  EXPECT_FALSE(dos.screen.cursorHidden());
}

struct LineFeedCase {
  std::int16_t row;
  int lineFeeds;
  int rowAfter;
};

void PrintTo(const LineFeedCase& text, std::ostream* out) {
  *out << "row " << text.row << ", " << text.lineFeeds << " line feeds";
}

class SystemTextFromRow : public ::testing::TestWithParam<LineFeedCase> {};

// Starting at column 9 shows what moves the column: a line feed case ends at column 1, and without
// one it is still 9, as the "cd" written last does not count in the output position.
TEST_P(SystemTextFromRow, EachLineFeedMovesDownButNotPastRow24) {
  const LineFeedCase& text = GetParam();
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(text.row, 9, kTestSite);
  std::string bytes;
  for (int count = 0; count < text.lineFeeds; ++count) bytes += "ab\r\n";
  writeSystemText(bytes + "cd");
  EXPECT_EQ(outputPosition(), (CursorPosition{text.rowAfter, text.lineFeeds == 0 ? 9 : 1}));
}

// From row 23 two line feeds would give 25 and stop at 24; from row 24 one line feed leaves the
// row as it is.
INSTANTIATE_TEST_SUITE_P(Rows, SystemTextFromRow,
                         ::testing::Values(LineFeedCase{9, 0, 9}, LineFeedCase{9, 1, 10},
                                           LineFeedCase{9, 4, 13}, LineFeedCase{23, 2, 24},
                                           LineFeedCase{24, 1, 24}),
                         [](const ::testing::TestParamInfo<LineFeedCase>& tested) {
                           return "Row" + std::to_string(tested.param.row) + "LineFeeds" +
                                  std::to_string(tested.param.lineFeeds);
                         });

// --- redirected standard output -------------------------------------------------------

const std::string kDashes(80, '-');
const std::string kSummary = " 90 Minutes Logged Total  Or,  1.5 Hours";

// Ends each text with CR LF, so an empty text stands for a line end alone.
std::string lines(std::initializer_list<std::string> texts) {
  std::string stream;
  for (const std::string& text : texts) stream += text + "\r\n";
  return stream;
}

TEST(Console, RedirectedRunGivesTheStreamOnlyTheLastProgressLine) {
  CountingDos dos;
  dos.stdoutIsConsole = false;
  ScopedRun run(dos);
  adoptDisplay();
  writeScreenHead();
  for (std::size_t count = 1; count <= 3; ++count) {
    placeCursor(9, 5, kTestSite);
    writeLine(marks(count));
  }
  // The three marks are missing here: the last placed line is held until it is known that no
  // redraw at the same place follows.
  EXPECT_EQ(dos.standardOutput,
            lines({"BANNER", std::string(58, '-'), "Scanning Activity.log..."}));
  // Written without a placeCursor before it, so it cannot be a redraw: the held marks go out
  // first, then the dashes.
  writeLine(kDashes);
  placeCursor(11, 5, kTestSite);
  writeLine(kSummary);
  // Sends out the summary, which was placed and is therefore still held.
  restoreDisplay();

  EXPECT_EQ(dos.standardOutput, lines({"BANNER", std::string(58, '-'), "Scanning Activity.log...",
                                       marks(3), kDashes, kSummary}));
  // Three head lines, the last marks, the dashes and the summary make one write each; the two
  // shorter mark lines cause none.
  EXPECT_EQ(dos.standardOutputWrites, 6);
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed(dos.rowText(row)), "") << "row " << row;
}

// With no marks written, the held line is the last one of the head. The dashes must push it out
// unchanged, with no empty line in between.
TEST(Console, RedirectedRunOverAnEmptyLogHasNoProgressLine) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  ScopedRun run(dos);
  adoptDisplay();
  writeScreenHead();
  writeLine(kDashes);
  placeCursor(11, 5, kTestSite);
  writeLine(kSummary);
  restoreDisplay();

  EXPECT_EQ(dos.standardOutput,
            lines({"BANNER", std::string(58, '-'), "Scanning Activity.log...", kDashes, kSummary}));
}

struct StreamStep {
  // Empty means that the line is written without a placeCursor before it, which is different from
  // placing the cursor where it already stands.
  std::optional<std::pair<std::int16_t, std::int16_t>> place;
  std::string text;
};

struct StreamCase {
  const char* name;
  std::vector<StreamStep> steps;
  std::string stream;
};

void PrintTo(const StreamCase& script, std::ostream* out) { *out << script.name; }

class RedirectedLines : public ::testing::TestWithParam<StreamCase> {};

TEST_P(RedirectedLines, ReachTheStreamInOrderWithRedrawsFolded) {
  const StreamCase& script = GetParam();
  FakeDos dos;
  dos.stdoutIsConsole = false;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  for (const StreamStep& step : script.steps) {
    if (step.place) placeCursor(step.place->first, step.place->second, kTestSite);
    writeLine(step.text);
  }
  restoreDisplay();
  EXPECT_EQ(dos.standardOutput, script.stream);
}

const std::pair<std::int16_t, std::int16_t> kRow9{9, 5};

// Only lines placed in direct succession at one place fold. An unplaced line or another place in
// between ends the group, so the later "b" at row 9 does not replace the "a" before it. Unplaced
// lines all arrive, even when equal, and 200 bytes stay one line because the stream does not wrap
// at the screen's width.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RedirectedLines,
    ::testing::Values(StreamCase{"RedrawsAtOnePlaceKeepTheLast",
                                 {{kRow9, "a"}, {kRow9, "aa"}, {kRow9, "aaa"}},
                                 lines({"aaa"})},
                      StreamCase{"LineWithoutPlaceEndsTheRedraws",
                                 {{kRow9, "a"}, {std::nullopt, "rule"}, {kRow9, "b"}},
                                 lines({"a", "rule", "b"})},
                      StreamCase{"PlaceElsewhereEndsTheRedraws",
                                 {{kRow9, "a"},
                                  {kRow9, "aa"},
                                  {std::pair<std::int16_t, std::int16_t>{10, 1}, "c"},
                                  {kRow9, "b"}},
                                 lines({"aa", "c", "b"})},
                      StreamCase{"LinesWithoutPlaceAllArrive",
                                 {{std::nullopt, "x"}, {std::nullopt, "x"}},
                                 lines({"x", "x"})},
                      StreamCase{"EmptyTextIsALineEndAlone", {{kRow9, ""}}, "\r\n"},
                      StreamCase{"LongTextStaysOnOneLine",
                                 {{kRow9, std::string(200, 'L')}},
                                 lines({std::string(200, 'L')})}),
    [](const ::testing::TestParamInfo<StreamCase>& tested) { return tested.param.name; });

TEST(Console, RedirectedSystemTextFollowsTheHeldLineAndLeavesTheScreen) {
  FakeDos dos;
  dos.stdoutIsConsole = false;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  placeCursor(9, 5, kTestSite);
  writeLine(marks(3));
  writeSystemText("\r\nOverflow in module KORVELT  at address 0000:0000\r\n");

  // The system text releases the held marks before its own bytes. Its leading line end is the
  // empty entry here.
  EXPECT_EQ(dos.standardOutput,
            lines({marks(3), "", "Overflow in module KORVELT  at address 0000:0000"}));
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(trimmed(dos.rowText(row)), "") << "row " << row;
  // Row 9 as placed plus the two line feeds of the system text; the redirected line of marks does
  // not move the position.
  EXPECT_EQ(outputPosition(), (CursorPosition{11, 1}));
}

// --- presentation ---------------------------------------------------------------------

TEST(Console, EachOperationPresentsTheDisplayOnce) {
  CountingDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  // Adoption only records what it finds, so nothing has been presented yet.
  EXPECT_EQ(dos.presentationsChanged, 0);
  clearScreen();
  EXPECT_EQ(dos.presentationsChanged, 1);
  placeCursor(9, 5, kTestSite);
  EXPECT_EQ(dos.presentationsChanged, 2);
  writeLine(marks(1201));  // two scrolls and many rows
  EXPECT_EQ(dos.presentationsChanged, 3);
  writeSystemText("\r\nmessage\r\n");
  EXPECT_EQ(dos.presentationsChanged, 4);
  restoreDisplay();
  EXPECT_EQ(dos.presentationsChanged, 5);
}

TEST(Console, RedirectedLineDoesNotPresentTheUnchangedDisplay) {
  CountingDos dos;
  dos.stdoutIsConsole = false;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  // Taken after clearScreen, which presents the display itself, so that the comparison covers the
  // line alone.
  const int before = dos.presentationsChanged;
  writeScreenLine("to the stream");
  EXPECT_EQ(dos.presentationsChanged, before);
}

}  // namespace
}  // namespace korvelt
