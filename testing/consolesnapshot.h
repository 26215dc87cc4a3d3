#pragma once
// For tests: everything that the console of the current run shows or holds, taken at one
// moment, so that two runs that should agree can be compared whole.

#include <optional>
#include <string>
#include <vector>

#include "runtime/runstate.h"
#include "testing/fakedos.h"

namespace korvelt {

struct ConsoleSnapshot {
  std::vector<Cell> cells;  // row by row
  CursorPosition cursor{};
  std::uint16_t cursorShape = 0;
  std::uint8_t outputRow = 0;
  std::uint8_t outputColumn = 0;
  std::uint8_t streamColumn = 0;
  std::optional<ScreenPlace> placedAt;
  std::optional<ScreenPlace> pendingPlace;
  std::string pendingLine;
  std::string standardOutput;
  bool operator==(const ConsoleSnapshot&) const = default;
};

inline ConsoleSnapshot snapshotConsole(const FakeDos& dos) {
  const ConsoleState& console = currentRun().console;
  ConsoleSnapshot snapshot;
  for (int row = 1; row <= dos.screen.rows(); ++row) {
    const std::span<const Cell> cells = dos.screen.row(row);
    snapshot.cells.insert(snapshot.cells.end(), cells.begin(), cells.end());
  }
  snapshot.cursor = dos.screen.cursor();
  snapshot.cursorShape = dos.screen.cursorShape();
  snapshot.outputRow = console.cursorRow;
  snapshot.outputColumn = console.cursorColumn;
  snapshot.streamColumn = console.streamColumn;
  snapshot.placedAt = console.placedAt;
  snapshot.pendingPlace = console.pendingPlace;
  snapshot.pendingLine = console.pendingLine;
  snapshot.standardOutput = dos.standardOutput;
  return snapshot;
}

// The first row on which two snapshots' cells differ, for a readable failure; 0 for none.
inline int firstDifferentRow(const ConsoleSnapshot& a, const ConsoleSnapshot& b, int columns) {
  const std::size_t width = static_cast<std::size_t>(columns);
  for (std::size_t at = 0; at < a.cells.size() && at < b.cells.size(); ++at) {
    if (!(a.cells[at] == b.cells[at])) return static_cast<int>(at / width) + 1;
  }
  return 0;
}

}  // namespace korvelt
