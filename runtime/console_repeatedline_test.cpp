#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/runstate.h"
#include "testing/fakedos.h"
#include "testing/runoutcome.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

struct Redraw {
  std::int16_t row;
  std::int16_t column;
  std::size_t count;
  std::uint8_t byte;
};

enum class Output { screen, redirected };

// The display as a run finds it: random cells, the cursor somewhere.
void scramble(TextDisplay& display, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (int row = 1; row <= display.rows(); ++row) {
    for (int column = 1; column <= display.columns(); ++column) {
      display.setCell(row, column,
                      Cell{static_cast<std::uint8_t>(random() % 256),
                           static_cast<std::uint8_t>(random() % 256)});
    }
  }
  display.setCursor({static_cast<int>(random() % static_cast<unsigned>(display.rows())) + 1,
                     static_cast<int>(random() % static_cast<unsigned>(display.columns())) + 1});
}

// Runs `redraws` either way, each at a place of its own, and takes a snapshot after each.
std::vector<RunOutcome> trace(DisplayMode mode, Output output, std::uint32_t seed,
                              const std::vector<Redraw>& redraws, bool fast) {
  FakeDos dos(mode);
  dos.stdoutIsConsole = output == Output::screen;
  scramble(dos.screen, seed);
  ScopedRun run(dos);
  adoptDisplay();
  std::vector<RunOutcome> snapshots;
  for (const Redraw& redraw : redraws) {
    if (fast) {
      RepeatedLine line(
          {static_cast<std::uint8_t>(redraw.row), static_cast<std::uint8_t>(redraw.column)},
          redraw.byte, kTestSite);
      line.redraw(redraw.count);
      line.settle();
    } else {
      placeCursor(redraw.row, redraw.column, kTestSite);
      const std::string text(redraw.count, static_cast<char>(redraw.byte));
      writeScreenLine(std::string_view(text));
    }
    snapshots.push_back(snapshotRun(dos));
  }
  return snapshots;
}

// Counts around every edge of the screen model: the room on the row, a full row, the rows
// down to R-1, one more scroll, and the longest text.
std::vector<std::size_t> edgeCounts(const DisplayMode& mode, int column) {
  const auto columns = static_cast<std::size_t>(mode.columns);
  const auto rows = static_cast<std::size_t>(mode.rows);
  const std::size_t room = columns - static_cast<std::size_t>(column) + 1;
  std::vector<std::size_t> counts = {0,           1,       2,           room - 1,    room, room + 1,
                                     columns - 1, columns, columns + 1, 2 * columns, 32767};
  for (std::size_t filled : {rows - 2, rows - 1, rows, rows + 1, 2 * rows}) {
    for (std::size_t nudge : {0, 1, 2}) counts.push_back(filled * columns + nudge - 1);
  }
  return counts;
}

const std::vector<DisplayMode> kModes = {
    {80, 25, true, false}, {40, 25, true, false}, {80, 43, true, false}, {80, 50, true, false}};

TEST(RepeatedLine, OneRedrawLeavesTheConsoleAsPlaceCursorAndWriteScreenLineDo) {
  std::mt19937 random(7);
  for (const DisplayMode& mode : kModes) {
    for (Output output : {Output::screen, Output::redirected}) {
      for (int round = 0; round < 12; ++round) {
        std::vector<Redraw> redraws;
        for (int step = 0; step < 40; ++step) {
          const auto row =
              static_cast<std::int16_t>(random() % static_cast<unsigned>(mode.rows) + 1);
          const auto column =
              static_cast<std::int16_t>(random() % static_cast<unsigned>(mode.columns) + 1);
          const std::vector<std::size_t> counts = edgeCounts(mode, column);
          std::size_t count = counts[random() % counts.size()];
          if (random() % 3 == 0) count = random() % 3000;
          const std::uint8_t byte = random() % 8 == 0 ? 7 : static_cast<std::uint8_t>(236);
          redraws.push_back({row, column, count, byte});
        }
        const auto seed = static_cast<std::uint32_t>(random());
        const std::vector<RunOutcome> expected = trace(mode, output, seed, redraws, false);
        const std::vector<RunOutcome> actual = trace(mode, output, seed, redraws, true);
        for (std::size_t step = 0; step < redraws.size(); ++step) {
          SCOPED_TRACE(testing::Message()
                       << mode.columns << "x" << mode.rows << " step " << step << ": ("
                       << redraws[step].row << ", " << redraws[step].column << ") count "
                       << redraws[step].count);
          ASSERT_TRUE(expected[step] == actual[step])
              << differenceBetween(expected[step], actual[step]);
        }
      }
    }
  }
}

TEST(RepeatedLine, RaisesFiveOutsideTheScreenAsPlaceCursorDoes) {
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  for (auto [row, column] : {std::pair{0, 5}, {26, 1}, {5, 0}, {5, 81}}) {
    try {
      RepeatedLine line({static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)}, 236,
                        kTestSite);
      ADD_FAILURE() << row << ", " << column;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::illegalFunctionCall);
    }
  }
}

// --- many redraws at one place, as a loop makes them ---------------------------------------

constexpr std::uint8_t kMark = 236;
constexpr ScreenPlace kPlace{9, 5};

// One step of a loop's redrawing: `times` redraws of `count` marks, then, when `check` says
// so, the end of a batch or a settling, after which both ways must agree.
enum class Check { none, present, settle };
struct Step {
  std::size_t count;
  std::uint64_t times;
  Check check;
};

// Counts the presentations, which a RepeatedLine keeps to one per batch.
class PresentationCountingDos : public FakeDos {
 public:
  using FakeDos::FakeDos;
  void presentDisplay(Presentation when) override {
    if (when == Presentation::changed) ++presentations;
  }
  int presentations = 0;
};

void startScreen(FakeDos& dos, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (int row = 1; row <= dos.screen.rows(); ++row) {
    for (int column = 1; column <= dos.screen.columns(); ++column) {
      dos.screen.setCell(row, column, Cell{static_cast<std::uint8_t>('a' + random() % 26), 7});
    }
  }
}

// What stands above the line, as the scan's own line does above the progress line.
void writeTheLineAbove() {
  adoptDisplay();
  placeCursor(8, 5, kTestSite);
  writeScreenLine("Scanning");
}

// The snapshots at each checked step: redrawn one by one as placeCursor and writeScreenLine,
// or through a RepeatedLine.
std::vector<RunOutcome> traceAtOnePlace(DisplayMode mode, bool redirected, std::uint32_t seed,
                                        const std::vector<Step>& steps, bool fast) {
  FakeDos dos(mode);
  dos.stdoutIsConsole = !redirected;
  startScreen(dos, seed);
  ScopedRun run(dos);
  writeTheLineAbove();
  std::vector<RunOutcome> snapshots;
  RepeatedLine line(kPlace, kMark, kTestSite);
  for (const Step& step : steps) {
    if (fast) {
      line.redraw(step.count, step.times);
      if (step.check == Check::present) line.present();
      if (step.check == Check::settle) line.settle();
    } else {
      const std::string marks(step.count, static_cast<char>(kMark));
      for (std::uint64_t i = 0; i < step.times; ++i) {
        placeCursor(kPlace.row, kPlace.column, kTestSite);
        writeScreenLine(std::string_view(marks));
      }
    }
    // A redirected stream is only due once the line has settled.
    if (step.check == Check::settle || (step.check == Check::present && !redirected)) {
      snapshots.push_back(snapshotRun(dos));
    }
  }
  return snapshots;
}

std::vector<Step> growingCounts(std::mt19937& random, std::size_t start, int length) {
  std::vector<Step> steps;
  std::size_t count = start;
  for (int i = 0; i < length; ++i) {
    const auto kind = random() % 10;
    if (kind < 6) {
      count += 1;
    } else if (kind == 6) {
      count += random() % 200;
    }
    const std::uint64_t times = random() % 4 == 0 ? random() % 40 + 1 : 1;
    const Check check = random() % 7 == 0    ? Check::present
                        : random() % 29 == 0 ? Check::settle
                                             : Check::none;
    steps.push_back({count, times, check});
  }
  steps.back().check = Check::settle;
  return steps;
}

void expectSameTraces(DisplayMode mode, bool redirected, const std::vector<Step>& steps,
                      std::uint32_t seed) {
  const std::vector<RunOutcome> expected = traceAtOnePlace(mode, redirected, seed, steps, false);
  const std::vector<RunOutcome> actual = traceAtOnePlace(mode, redirected, seed, steps, true);
  ASSERT_EQ(expected.size(), actual.size());
  for (std::size_t at = 0; at < expected.size(); ++at) {
    SCOPED_TRACE(testing::Message() << "check " << at);
    ASSERT_TRUE(expected[at] == actual[at]) << differenceBetween(expected[at], actual[at]);
  }
}

// Starts around each change of shape: the row of the place full, the rows down to R-1 full,
// the scrolling rows until nothing of the screen before is left, and the longest text.
TEST(RepeatedLine, GrowingCountsLeaveTheConsoleAsRedrawingEveryLineDoes) {
  std::mt19937 random(11);
  for (const DisplayMode& mode : kModes) {
    const auto columns = static_cast<std::size_t>(mode.columns);
    const auto rows = static_cast<std::size_t>(mode.rows);
    for (std::size_t start : {std::size_t{0}, columns - 10, (rows - 11) * columns - 20,
                              (rows - 10) * columns, (rows - 2) * columns, std::size_t{32700}}) {
      for (bool redirected : {false, true}) {
        SCOPED_TRACE(testing::Message() << mode.columns << "x" << mode.rows << " from " << start
                                        << (redirected ? " redirected" : ""));
        expectSameTraces(mode, redirected, growingCounts(random, start, 120),
                         static_cast<std::uint32_t>(random()));
      }
    }
  }
}

TEST(RepeatedLine, CountsThatFallOrJumpLeaveTheConsoleAsRedrawingEveryLineDoes) {
  std::mt19937 random(5);
  for (const DisplayMode& mode : kModes) {
    for (int round = 0; round < 20; ++round) {
      std::vector<Step> steps;
      for (int i = 0; i < 30; ++i) {
        const std::size_t count = random() % 2 == 0 ? random() % 120 : random() % 4000;
        steps.push_back(
            {count, random() % 3 + 1, random() % 4 == 0 ? Check::present : Check::none});
      }
      steps.back().check = Check::settle;
      expectSameTraces(mode, round % 2 == 1, steps, static_cast<std::uint32_t>(random()));
    }
  }
}

// How many redraws of `count` in a row, each presented, a line takes before it shows no more
// of it, on the screen that traceAtOnePlace starts from; 0 if it never does.
std::uint64_t redrawsUntilShowingNoMore(DisplayMode mode, bool redirected, std::uint32_t seed,
                                        std::size_t count) {
  FakeDos dos(mode);
  dos.stdoutIsConsole = !redirected;
  startScreen(dos, seed);
  ScopedRun run(dos);
  writeTheLineAbove();
  RepeatedLine line(kPlace, kMark, kTestSite);
  EXPECT_FALSE(line.showsNoMoreOf(count));
  for (std::uint64_t times = 1; times <= 2 * RepeatedLine::kRedrawsThatShow; ++times) {
    line.redraw(count);
    line.present();
    EXPECT_FALSE(line.showsNoMoreOf(count + 1));
    if (line.showsNoMoreOf(count)) return times;
  }
  return 0;
}

// Once a line shows no more of a count, redrawing it one by one any number of times more
// leaves the console as it stands, while the line scrolls the screen or not.
TEST(RepeatedLine, ShowsNoMoreOfACountOnceMoreRedrawsOfItChangeNothing) {
  for (const DisplayMode& mode : kModes) {
    const auto columns = static_cast<std::size_t>(mode.columns);
    const auto rows = static_cast<std::size_t>(mode.rows);
    // Nothing scrolled, the rows to the bottom filled, a scroll by one row each redraw (which
    // settles last), by more, and the longest text.
    for (std::size_t count : {std::size_t{0}, columns - 10, (rows - 11) * columns - 20,
                              (rows - 9) * columns + 6, (rows - 2) * columns, std::size_t{32767}}) {
      for (bool redirected : {false, true}) {
        SCOPED_TRACE(testing::Message() << mode.columns << "x" << mode.rows << ", " << count
                                        << (redirected ? " redirected" : ""));
        const std::uint64_t times = redrawsUntilShowingNoMore(mode, redirected, 9, count);
        ASSERT_GT(times, 0u);
        EXPECT_LE(times, RepeatedLine::kRedrawsThatShow);
        const std::vector<RunOutcome> settled =
            traceAtOnePlace(mode, redirected, 9, {{count, times, Check::settle}}, false);
        const std::vector<RunOutcome> more = traceAtOnePlace(
            mode, redirected, 9, {{count, times + RepeatedLine::kRedrawsThatShow, Check::settle}},
            false);
        EXPECT_TRUE(settled == more) << differenceBetween(settled.back(), more.back());
      }
    }
  }
}

TEST(RepeatedLine, ASettledLineChangesNothingAndIsNotPresentedAgain) {
  PresentationCountingDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  const int presentationsBefore = dos.presentations;
  RepeatedLine line(kPlace, kMark, kTestSite);
  line.redraw(32767, 3);
  line.present();
  const std::uint64_t changes = dos.screen.changes();
  const int presentations = dos.presentations;
  EXPECT_EQ(presentations, presentationsBefore + 1);
  for (int batch = 0; batch < 100; ++batch) {
    line.redraw(32767, 1000);
    line.present();
  }
  EXPECT_EQ(dos.screen.changes(), changes);
  EXPECT_EQ(dos.presentations, presentations);
}

// A line that fills the screen and grows by one mark changes only its last row (beside placing
// the cursor before and after it): every other row already shows what the redraw would put there
// and is left alone.
TEST(RepeatedLine, ARedrawLeavesAloneTheRowsThatAlreadyShowIt) {
  PresentationCountingDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  clearScreen();
  RepeatedLine line(kPlace, kMark, kTestSite);
  line.redraw(3000);
  line.present();
  const std::uint64_t changes = dos.screen.changes();
  line.redraw(3001);
  line.present();
  EXPECT_EQ(dos.screen.changes(), changes + 3);
}

TEST(RepeatedLine, ARunErrorLeavesTheConsoleAsTheRedrawsBeforeItLeftIt) {
  FakeDos reference;
  FakeDos fast;
  RunOutcome expected;
  {
    ScopedRun run(reference);
    adoptDisplay();
    clearScreen();
    for (std::size_t count : {1, 2, 80, 81}) {
      placeCursor(kPlace.row, kPlace.column, kTestSite);
      const std::string marks(count, static_cast<char>(kMark));
      writeScreenLine(std::string_view(marks));
    }
    expected = snapshotRun(reference);
  }
  ScopedRun run(fast);
  adoptDisplay();
  clearScreen();
  try {
    RepeatedLine line(kPlace, kMark, kTestSite);
    for (std::size_t count : {1, 2, 80, 81}) line.redraw(count);
    raiseRunError(ErrorCode::outOfStringSpace, kTestSite);
  } catch (const RunError&) {
  }
  const RunOutcome actual = snapshotRun(fast);
  EXPECT_TRUE(actual == expected) << differenceBetween(expected, actual);
}

}  // namespace
}  // namespace korvelt
