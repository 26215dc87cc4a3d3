/*
 * Runs tables of cases through the landing arithmetic, with no display involved. The first test
 * checks the whole result of landingOf; the second feeds such a result to finalRowOf and
 * rowOfBytes, so an error in landingOf can fail both. The last asks the room test on its own.
 */
#include "runtime/linelanding.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvelt {
namespace {

// The other two screens each change one dimension, so a width or a bottom row fixed in the
// arithmetic would fail their cases.
constexpr ScreenGeometry kScreen80x25{80, 25};
constexpr ScreenGeometry kScreen40x25{40, 25};
constexpr ScreenGeometry kScreen80x50{80, 50};

struct LandingRow {
  const char* name;
  ScreenGeometry screen;
  ScreenPlace from;
  std::size_t length;
  LineLanding landing;  // scrollsFirst, start, firstRowBytes, rows, scrolls, end
};

// Each worked out by hand from the screen model: the room test, the wraps at the last column,
// the scrolls of rows 1 to R-1 and the bottom row that does not scroll.
TEST(LineLanding, LandsWhereTheScreenModelPutsTheLine) {
  // With 1200 bytes from row 9, column 5, the room is 76, so the text starts on row 10 and fills
  // 15 rows. Of the 15 line ends that follow, 14 lead down to row 24 and the last one scrolls.
  const std::vector<LandingRow> rows = {
      {"empty text", kScreen80x25, {9, 5}, 0, {0, {9, 5}, 0, 0, 0, {10, 1}}},
      {"fits the room", kScreen80x25, {9, 5}, 76, {0, {9, 5}, 76, 1, 0, {10, 1}}},
      {"one past the room", kScreen80x25, {9, 5}, 77, {0, {10, 1}, 77, 1, 0, {11, 1}}},
      {"a full row", kScreen80x25, {9, 1}, 80, {0, {9, 1}, 80, 1, 0, {10, 1}}},
      {"wraps once", kScreen80x25, {9, 5}, 81, {0, {10, 1}, 80, 2, 0, {12, 1}}},
      {"two full rows", kScreen80x25, {9, 5}, 160, {0, {10, 1}, 80, 2, 0, {12, 1}}},
      {"ends on row 24", kScreen80x25, {9, 5}, 1200, {0, {10, 1}, 80, 15, 1, {24, 1}}},
      {"the longest text", kScreen80x25, {9, 5}, 32767, {0, {10, 1}, 80, 410, 396, {24, 1}}},
      {"starts on row 24", kScreen80x25, {24, 1}, 3, {0, {24, 1}, 3, 1, 1, {24, 1}}},
      {"room test onto row 24", kScreen80x25, {23, 75}, 10, {0, {24, 1}, 10, 1, 1, {24, 1}}},
      {"on the bottom row", kScreen80x25, {25, 1}, 6, {0, {25, 1}, 6, 1, 1, {24, 1}}},
      {"room test from the bottom row", kScreen80x25, {25, 78}, 5, {1, {24, 1}, 5, 1, 1, {24, 1}}},
      {"40 columns", kScreen40x25, {9, 5}, 37, {0, {10, 1}, 37, 1, 0, {11, 1}}},
      {"40 columns, wrapping", kScreen40x25, {9, 1}, 41, {0, {9, 1}, 40, 2, 0, {11, 1}}},
      {"50 rows, on row 49", kScreen80x50, {49, 1}, 1, {0, {49, 1}, 1, 1, 1, {49, 1}}},
      {"50 rows, below row 25", kScreen80x50, {30, 1}, 400, {0, {30, 1}, 80, 5, 0, {35, 1}}},
  };
  for (const LandingRow& row : rows) {
    SCOPED_TRACE(row.name);
    const LineLanding landing = landingOf(row.screen, row.from, row.length);
    // Comparing field by field, though LineLanding has an operator==, lets a failure show which
    // part of the landing is wrong.
    EXPECT_EQ(landing.scrollsFirst, row.landing.scrollsFirst);
    EXPECT_EQ(landing.start, row.landing.start);
    EXPECT_EQ(landing.firstRowBytes, row.landing.firstRowBytes);
    EXPECT_EQ(landing.rows, row.landing.rows);
    EXPECT_EQ(landing.scrolls, row.landing.scrolls);
    EXPECT_EQ(landing.end, row.landing.end);
  }
}

struct FinalRowRow {
  const char* name;
  ScreenPlace from;
  std::size_t length;
  int k;
  int finalRow;
  RowOfBytes bytes;  // column, offset, count
};

TEST(LineLanding, EachRowOfBytesEndsWhereTheScrollsLeaveIt) {
  // In the second case 14 line ends lead from row 10 to row 24 without a scroll, then the closing
  // one moves row 15 of the bytes up to 23. The bottom-row case stays at 25 although its line
  // scrolls once.
  const std::vector<FinalRowRow> rows = {
      {"first of a line that scrolls once", {9, 5}, 1200, 1, 9, {1, 0, 80}},
      {"last of a line that scrolls once", {9, 5}, 1200, 15, 23, {1, 1120, 80}},
      {"first row, scrolled out of view", {9, 5}, 32767, 1, 10 - 396, {1, 0, 80}},
      {"last row of the longest text", {9, 5}, 32767, 410, 23, {1, 32720, 47}},
      {"a start on the bottom row stays there", {25, 1}, 6, 1, 25, {1, 0, 6}},
      {"a line that fits its row", {9, 5}, 76, 1, 9, {5, 0, 76}},
  };
  for (const FinalRowRow& row : rows) {
    SCOPED_TRACE(row.name);
    const LineLanding landing = landingOf(kScreen80x25, row.from, row.length);
    EXPECT_EQ(finalRowOf(kScreen80x25, landing, row.k), row.finalRow);
    const RowOfBytes bytes = rowOfBytes(kScreen80x25, landing, row.length, row.k);
    EXPECT_EQ(bytes.column, row.bytes.column);
    EXPECT_EQ(bytes.offset, row.bytes.offset);
    EXPECT_EQ(bytes.count, row.bytes.count);
  }
}

TEST(LineLanding, TheRoomTestSparesColumnOne) {
  EXPECT_FALSE(needsLineEndFirst(kScreen80x25, 1, 32767));
  EXPECT_FALSE(needsLineEndFirst(kScreen80x25, 5, 76));
  // Column 5 leaves 80 - 4 = 76 places, so 77 is the shortest length that moves on; with 40
  // columns it is 37.
  EXPECT_TRUE(needsLineEndFirst(kScreen80x25, 5, 77));
  EXPECT_TRUE(needsLineEndFirst(kScreen40x25, 5, 37));
}

}  // namespace
}  // namespace korvelt
