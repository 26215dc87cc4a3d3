#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/runstate.h"
#include "testing/consolesnapshot.h"
#include "testing/fakedos.h"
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

// Runs `redraws` either way and takes a snapshot after each.
std::vector<ConsoleSnapshot> trace(DisplayMode mode, Output output, std::uint32_t seed,
                                   const std::vector<Redraw>& redraws, bool fast) {
  FakeDos dos(mode);
  dos.stdoutIsConsole = output == Output::screen;
  scramble(dos.screen, seed);
  ScopedRun run(dos);
  adoptDisplay();
  std::vector<ConsoleSnapshot> snapshots;
  for (const Redraw& redraw : redraws) {
    if (fast) {
      redrawRepeatedLine(redraw.row, redraw.column, redraw.count, redraw.byte, kTestSite);
    } else {
      placeCursor(redraw.row, redraw.column, kTestSite);
      const std::string text(redraw.count, static_cast<char>(redraw.byte));
      writeScreenLine(std::string_view(text));
    }
    snapshots.push_back(snapshotConsole(dos));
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

TEST(RedrawRepeatedLine, LeavesTheConsoleAsPlaceCursorAndWriteScreenLineDo) {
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
        const std::vector<ConsoleSnapshot> expected = trace(mode, output, seed, redraws, false);
        const std::vector<ConsoleSnapshot> actual = trace(mode, output, seed, redraws, true);
        for (std::size_t step = 0; step < redraws.size(); ++step) {
          SCOPED_TRACE(testing::Message()
                       << mode.columns << "x" << mode.rows << " step " << step << ": ("
                       << redraws[step].row << ", " << redraws[step].column << ") count "
                       << redraws[step].count << " row "
                       << firstDifferentRow(expected[step], actual[step], mode.columns));
          ASSERT_TRUE(expected[step] == actual[step]);
        }
      }
    }
  }
}

TEST(RedrawRepeatedLine, RaisesFiveOutsideTheScreenAsPlaceCursorDoes) {
  FakeDos dos;
  ScopedRun run(dos);
  adoptDisplay();
  for (auto [row, column] : {std::pair{0, 5}, {26, 1}, {5, 0}, {5, 81}}) {
    try {
      redrawRepeatedLine(static_cast<std::int16_t>(row), static_cast<std::int16_t>(column), 3, 236,
                         kTestSite);
      ADD_FAILURE() << row << ", " << column;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(), ErrorCode::illegalFunctionCall);
    }
  }
}

}  // namespace
}  // namespace korvelt
