/*
 * Checks the presenter from both ends of its output. Most tests that draw feed the sent bytes to a
 * VirtualTerminal and compare the resulting screen with the display, so they hold whatever
 * sequences are chosen. Others look at the bytes or the number of sends, where the point is that
 * little or nothing goes out. The fixture keeps one display, screen and terminal through a test,
 * so that later frames build on earlier ones.
 */
#include "platform/terminal/presenter.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/terminal/cp437.h"
#include "testing/virtualterminal.h"

namespace korvelt {
namespace {

class StringSink : public TerminalSink {
 public:
  void send(std::string_view bytes) override {
    bytes_.append(bytes);
    // Counted apart from the bytes, so that a test can tell no send at all from an empty one.
    ++sends_;
  }
  // What was sent since the last take.
  std::string take() { return std::exchange(bytes_, std::string()); }
  int sends() const { return sends_; }

 private:
  std::string bytes_;
  int sends_ = 0;
};

void put(TextDisplay& display, int row, int column, std::string_view text,
         std::uint8_t attribute = kNormalAttribute) {
  // The cast keeps a byte such as \xEC at 236 where char is signed. The column only moves right;
  // text never wraps to the next row.
  for (char c : text) display.setCell(row, column++, Cell{static_cast<std::uint8_t>(c), attribute});
}

// The sink is declared before the screen because the screen binds to it when constructed.
struct PresenterFixture : ::testing::Test {
  static constexpr TerminalSize kSize{80, 25};
  StringSink sink;
  TextDisplay display{DisplayMode{80, 25, true, false}};
  TerminalScreen screen{sink, kSize, TerminalControl::cursorAddressing, GlyphSet::unicode};
  VirtualTerminal terminal{kSize.columns, kSize.rows};

  // Empties the sink into the terminal, which keeps its state between frames. Tests that check the
  // bytes themselves call showFrame directly and take them from the sink.
  void frame() {
    screen.showFrame(display);
    terminal.feed(sink.take());
  }
};

TEST_F(PresenterFixture, FirstFrameClearsTheTerminalHidesTheCursorAndShowsEveryCell) {
  put(display, 5, 5, "KORVELT");
  put(display, 9, 5, "\xEC\xEC\xEC");  // the progress marks, infinity signs
  // Bytes 1 and 127 are control codes in ASCII but have glyphs in code page 437, so they must not
  // go out raw.
  put(display, 1, 1, "\x01\x7F\xC4\xDB");
  // The last cell of the last row, where a terminal's line wrap could disturb the picture.
  put(display, 25, 80, "z");
  put(display, 12, 40, "hi", 0x1F);
  display.setCursor({10, 1});
  frame();
  EXPECT_EQ(firstDifference(terminal, kSize, display), std::nullopt);
  EXPECT_FALSE(terminal.cursorVisible());
  EXPECT_EQ(terminal.rendition(), kNormalAttribute);
  EXPECT_EQ(terminal.cursor(), (CursorPosition{10, 1}));
  EXPECT_EQ(terminal.at(9, 5).codePoint, U'\u221E');
  EXPECT_TRUE(terminal.faults().empty()) << terminal.faults().front();
}

TEST_F(PresenterFixture, LaterFramesSendOnlyTheRowsThatChanged) {
  put(display, 5, 5, "banner");
  put(display, 9, 5, "\xEC");
  frame();
  put(display, 9, 6, "\xEC");
  put(display, 20, 1, "x");
  put(display, 20, 1, " ");  // changed and changed back: nothing to send for row 20
  frame();
  // The first frame also wrote row 5, so the expected set covers the latest feed alone.
  EXPECT_EQ(terminal.rowsWritten(), (std::set<int>{9}));
  EXPECT_EQ(firstDifference(terminal, kSize, display), std::nullopt);
  EXPECT_TRUE(terminal.faults().empty()) << terminal.faults().front();
}

TEST_F(PresenterFixture, ALineRedrawnOverAndOverSendsNothingMore) {
  put(display, 9, 5, "\xEC\xEC\xEC\xEC");
  display.setCursor({9, 5});
  frame();
  for (int redraw = 0; redraw < 10000; ++redraw) {
    // The same cells are set again and the cursor ends where it was parked, so even if the display
    // counts these as changes, the comparison finds nothing to send.
    put(display, 9, 5, "\xEC\xEC\xEC\xEC");
    display.setCursor({10, 1});
    display.setCursor({9, 5});
    screen.showFrame(display);
  }
  EXPECT_EQ(sink.take(), "");
}

TEST_F(PresenterFixture, AMovedCursorAloneSendsOnlyTheCursorPlacement) {
  put(display, 5, 5, "x");
  frame();
  display.setCursor({11, 5});
  screen.showFrame(display);
  // No cell differs, so neither a rendition nor a glyph comes with the placement.
  EXPECT_EQ(sink.take(), "\x1b[11;5H");
}

TEST_F(PresenterFixture, NothingIsSentBeforeTheDisplayFirstChanges) {
  screen.showFrame(display);
  // finish goes through showFrame too; with a change count of zero the screen never starts, so
  // even the sequence that shows the cursor is held back.
  screen.finish(display);
  EXPECT_EQ(sink.sends(), 0);
}

TEST_F(PresenterFixture, FinishShowsTheCursorAtTheDisplayCursorInNormalRendition) {
  put(display, 11, 5, "total", 0x0E);
  display.setCursor({12, 1});
  frame();
  screen.finish(display);
  terminal.feed(sink.take());
  EXPECT_TRUE(terminal.cursorVisible());
  EXPECT_EQ(terminal.cursor(), (CursorPosition{12, 1}));
  // The last cells sent carried 0x0E, so this holds only if the rendition is put back after them.
  EXPECT_EQ(terminal.rendition(), kNormalAttribute);
  EXPECT_EQ(firstDifference(terminal, kSize, display), std::nullopt);
}

TEST_F(PresenterFixture, AfterForgettingTheNextFrameRedrawsEverything) {
  put(display, 5, 5, "banner");
  put(display, 6, 5, "-----");
  frame();
  terminal.scribble();  // bytes that reached the terminal behind the presenter
  // Without this call only row 9 would be sent, and the scribbled bytes would stay on the other
  // rows.
  screen.forget();
  put(display, 9, 5, "\xEC");
  frame();
  EXPECT_EQ(firstDifference(terminal, kSize, display), std::nullopt);
}

TEST_F(PresenterFixture, AfterAResizeTheNextFrameRedrawsEverythingClipped) {
  constexpr TerminalSize kSmaller{30, 8};
  put(display, 5, 5, "banner");
  put(display, 8, 1, std::string(80, '-'));
  put(display, 20, 1, "below");
  frame();
  // The display does not change between the two frames; the redraw comes from adoptSize alone. Row
  // 8 is cut from 80 dashes to 30, and row 20 lies below the new bottom.
  screen.adoptSize(kSmaller);
  VirtualTerminal smaller(kSmaller.columns, kSmaller.rows);
  screen.showFrame(display);
  smaller.feed(sink.take());
  EXPECT_EQ(firstDifference(smaller, kSmaller, display), std::nullopt);
  EXPECT_TRUE(smaller.faults().empty()) << smaller.faults().front();
}

TEST(Presenter, ClipsALargerDisplayToTheTerminal) {
  constexpr TerminalSize size{40, 10};
  StringSink sink;
  TextDisplay display(DisplayMode{80, 25, true, false});
  // These 46 letters fill columns 35 to 80, of which the terminal can show six, in columns 35 to
  // 40.
  put(display, 1, 35, std::string(46, 'a'));
  put(display, 10, 1, std::string(80, 'b'));
  put(display, 20, 1, "beyond");
  display.setCursor({20, 60});
  TerminalScreen screen(sink, size, TerminalControl::cursorAddressing, GlyphSet::unicode);
  VirtualTerminal terminal(size.columns, size.rows);
  screen.finish(display);
  terminal.feed(sink.take());
  EXPECT_EQ(firstDifference(terminal, size, display), std::nullopt);
  EXPECT_EQ(terminal.cursor(), (CursorPosition{10, 40}));
  EXPECT_TRUE(terminal.faults().empty()) << terminal.faults().front();
}

TEST(Presenter, ASmallerModeBlanksWhatLayOutsideIt) {
  constexpr TerminalSize size{100, 30};
  StringSink sink;
  TextDisplay display(DisplayMode{100, 30, true, false});
  TerminalScreen screen(sink, size, TerminalControl::cursorAddressing, GlyphSet::unicode);
  VirtualTerminal terminal(size.columns, size.rows);
  // One text lies below the later 25 rows, the other within them but right of column 80, so both
  // ways of falling outside the display are covered.
  put(display, 28, 90, "old");
  put(display, 3, 85, "old");
  screen.showFrame(display);
  terminal.feed(sink.take());
  display.setTextMode(80, 25);
  put(display, 1, 1, "new");
  screen.showFrame(display);
  terminal.feed(sink.take());
  EXPECT_EQ(firstDifference(terminal, size, display), std::nullopt);
  EXPECT_EQ(terminal.at(28, 90).codePoint, U' ');
}

TEST(Presenter, AsciiGlyphsShowLookAlikes) {
  constexpr TerminalSize size{80, 25};
  StringSink sink;
  TextDisplay display(DisplayMode{80, 25, true, false});
  TerminalScreen screen(sink, size, TerminalControl::cursorAddressing, GlyphSet::ascii);
  put(display, 9, 5, "\xEC\xEC\xC4\x01");
  screen.showFrame(display);
  std::string sent = sink.take();
  // The four glyphs follow the placement directly because attribute 7 is already in force after
  // the clear, so no rendition comes between.
  EXPECT_NE(sent.find("\x1b[9;5H88-@"), std::string::npos) << sent;
  for (char c : sent) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// In 0x8C the foreground is 12, bright red, giving 90 + 1 = 91, and bit 7 adds the 5. In 0x17 the
// foreground is 7, which adds no colour of its own.
TEST(Presenter, RenditionsFollowThePcAttribute) {
  const struct {
    std::uint8_t attribute;
    std::string_view sequence;
  } cases[] = {
      {0x07, "\x1b[0m"},       {0x0F, "\x1b[0;97m"}, {0x1F, "\x1b[0;97;44m"},
      {0x70, "\x1b[0;30;47m"}, {0x04, "\x1b[0;31m"}, {0x0E, "\x1b[0;93m"},
      {0x8C, "\x1b[0;91;5m"},  {0x17, "\x1b[0;44m"}, {0x08, "\x1b[0;90m"},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(renditionFor(row.attribute), row.sequence) << "attribute " << int{row.attribute};
  }
}

TEST(PlainTerminal, ShowsTheRowsAsTrimmedLinesOnlyWhenStillAndChanged) {
  StringSink sink;
  TextDisplay display(DisplayMode{80, 4, true, false});
  TerminalScreen screen(sink, TerminalSize{80, 25}, TerminalControl::none, GlyphSet::unicode);
  screen.showStill(display);
  EXPECT_EQ(sink.sends(), 0);  // never changed: the terminal is left alone
  put(display, 2, 3, "Scanning   ");
  put(display, 3, 1, "\xEC\xEC");
  screen.showFrame(display);
  EXPECT_EQ(sink.sends(), 0);
  screen.showStill(display);
  // The display has four rows, so four lines are expected, the untouched first and last ones
  // empty.
  EXPECT_EQ(sink.take(), "\n  Scanning\n\u221E\u221E\n\n");
  display.setCursor({4, 1});
  screen.finish(display);  // the same rows again: not repeated
  EXPECT_EQ(sink.take(), "");
  put(display, 4, 1, "Hit any key");
  screen.finish(display);
  // Lines already printed cannot be altered in place, so one changed row sends the whole display
  // again.
  EXPECT_EQ(sink.take(), "\n  Scanning\n\u221E\u221E\nHit any key\n");
}

TEST(TerminalControlOfTerm, DumbOrMissingTermCannotPlaceTheCursor) {
  EXPECT_EQ(terminalControlFor(nullptr), TerminalControl::none);
  EXPECT_EQ(terminalControlFor(""), TerminalControl::none);
  EXPECT_EQ(terminalControlFor("dumb"), TerminalControl::none);
  EXPECT_EQ(terminalControlFor("xterm"), TerminalControl::cursorAddressing);
  EXPECT_EQ(terminalControlFor("tmux-256color"), TerminalControl::cursorAddressing);
}

}  // namespace
}  // namespace korvelt
