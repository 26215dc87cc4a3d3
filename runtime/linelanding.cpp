#include "runtime/linelanding.h"

#include <algorithm>

namespace korvelt {

namespace {

struct LineEnds {
  int row;      // where the output position ends up
  int scrolls;  // of rows 1 to R-1 on the way
};

// `count` line ends from `row`, one after another: each goes down a row, except that from
// row R-1 the scroll area moves up instead, and from the bottom row R the output goes up to
// R-1 with a scroll.
LineEnds lineEndsFrom(const ScreenGeometry& screen, int row, int count) {
  if (count == 0) return {row, 0};
  const int lastRow = screen.lastScrollRow();
  if (row == screen.bottomRow()) return {lastRow, count};
  return {std::min(row + count, lastRow), std::max(0, count - (lastRow - row))};
}

}  // namespace

bool needsLineEndFirst(const ScreenGeometry& screen, int column, std::size_t length) {
  return column != 1 && length > static_cast<std::size_t>(screen.roomOnRow(column));
}

// The bytes fill the row of the start, then whole rows: a byte beyond the last column wraps,
// which is a line end, and a row filled exactly waits for the closing line end.
LineLanding landingOf(const ScreenGeometry& screen, ScreenPlace from, std::size_t length) {
  LineLanding landing;
  landing.start = from;
  if (needsLineEndFirst(screen, from.column, length)) {
    const LineEnds first = lineEndsFrom(screen, from.row, 1);
    landing.scrollsFirst = first.scrolls;
    landing.start = {static_cast<std::uint8_t>(first.row), 1};
  }
  const auto columns = static_cast<std::size_t>(screen.columns);
  landing.firstRowBytes = std::min<std::size_t>(
      length, static_cast<std::size_t>(std::max(0, screen.roomOnRow(landing.start.column))));
  if (length > 0) {
    landing.rows = 1 + static_cast<int>((length - landing.firstRowBytes + columns - 1) / columns);
  }
  const LineEnds after = lineEndsFrom(screen, landing.start.row, std::max(landing.rows, 1));
  landing.scrolls = after.scrolls;
  landing.end = {static_cast<std::uint8_t>(after.row), 1};
  return landing;
}

// Only rows 1 to R-1 scroll.
int finalRowOf(const ScreenGeometry& screen, const LineLanding& landing, int k) {
  const LineEnds before = lineEndsFrom(screen, landing.start.row, k - 1);
  if (before.row == screen.bottomRow()) return before.row;
  return before.row - (landing.scrolls - before.scrolls);
}

RowOfBytes rowOfBytes(const ScreenGeometry& screen, const LineLanding& landing, std::size_t length,
                      int k) {
  if (k == 1) return {landing.start.column, 0, landing.firstRowBytes};
  const auto columns = static_cast<std::size_t>(screen.columns);
  const std::size_t offset = landing.firstRowBytes + static_cast<std::size_t>(k - 2) * columns;
  return {1, offset, std::min(columns, length - offset)};
}

}  // namespace korvelt
