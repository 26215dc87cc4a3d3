#pragma once
// For tests: everything that the console of the current run shows or holds, taken at one
// moment, so that two runs that should agree can be compared whole.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "runtime/runstate.h"
#include "testing/fakedos.h"

namespace korvelt {

struct ConsoleSnapshot {
  int columns = 0;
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
  snapshot.columns = dos.screen.columns();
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

namespace snapshottext {

// Bytes as a failure shows them: printable ASCII as it is, every other byte as \xHH.
inline std::string shown(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 0x20 && code < 0x7F && code != '\\') {
      text += byte;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
      text += escaped;
    }
  }
  return text;
}

// The cells of row `row` (from 1) of a snapshot.
inline std::span<const Cell> cellsOf(const ConsoleSnapshot& snapshot, int row) {
  const auto width = static_cast<std::size_t>(snapshot.columns);
  return std::span(snapshot.cells).subspan(static_cast<std::size_t>(row - 1) * width, width);
}

// A row's characters, between bars.
inline std::string charactersOf(const ConsoleSnapshot& snapshot, int row) {
  std::string text;
  for (const Cell& cell : cellsOf(snapshot, row)) text += static_cast<char>(cell.character);
  return "|" + shown(text) + "|";
}

// A row's attributes, two hexadecimal digits a cell.
inline std::string attributesOf(const ConsoleSnapshot& snapshot, int row) {
  std::string text;
  for (const Cell& cell : cellsOf(snapshot, row)) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", cell.attribute);
    text += hex;
  }
  return text;
}

inline int rowsOf(const ConsoleSnapshot& snapshot) {
  return snapshot.columns == 0 ? 0 : static_cast<int>(snapshot.cells.size()) / snapshot.columns;
}

inline std::string placeOf(const std::optional<ScreenPlace>& place) {
  if (!place) return "none";
  return std::to_string(place->row) + "," + std::to_string(place->column);
}

// The console's own state beside the screen, one line.
inline std::string stateOf(const ConsoleSnapshot& s) {
  return "cursor " + std::to_string(s.cursor.row) + "," + std::to_string(s.cursor.column) +
         " shape " + std::to_string(s.cursorShape) + ", output at " + std::to_string(s.outputRow) +
         "," + std::to_string(s.outputColumn) + ", stream column " +
         std::to_string(s.streamColumn) + ", placed at " + placeOf(s.placedAt) + ", pending " +
         placeOf(s.pendingPlace) + " \"" + shown(s.pendingLine) + "\"";
}

}  // namespace snapshottext

// What two snapshots differ in, a line each, expected then actual: the rows whose cells differ
// and the console's state; empty when they agree.
inline std::string differenceOf(const ConsoleSnapshot& expected, const ConsoleSnapshot& actual) {
  using namespace snapshottext;
  std::string difference;
  const auto note = [&](const std::string& what, const std::string& wanted,
                        const std::string& got) {
    if (wanted != got)
      difference += what + ":\n  expected " + wanted + "\n  actual   " + got + "\n";
  };
  note("screen",
       std::to_string(expected.columns) + " columns, " + std::to_string(expected.cells.size()) +
           " cells",
       std::to_string(actual.columns) + " columns, " + std::to_string(actual.cells.size()) +
           " cells");
  // Rows are compared only between screens of one shape.
  const bool sameShape =
      expected.columns == actual.columns && expected.cells.size() == actual.cells.size();
  for (int row = 1; sameShape && row <= rowsOf(expected); ++row) {
    note("row " + std::to_string(row), charactersOf(expected, row), charactersOf(actual, row));
    note("row " + std::to_string(row) + " attributes", attributesOf(expected, row),
         attributesOf(actual, row));
  }
  note("state", stateOf(expected), stateOf(actual));
  note("standard output", "\"" + shown(expected.standardOutput) + "\"",
       "\"" + shown(actual.standardOutput) + "\"");
  return difference;
}

// A snapshot in a failure message: its rows that hold more than blanks, then its state.
inline void PrintTo(const ConsoleSnapshot& snapshot, std::ostream* out) {
  using namespace snapshottext;
  for (int row = 1; row <= rowsOf(snapshot); ++row) {
    const std::span<const Cell> cells = cellsOf(snapshot, row);
    if (std::any_of(cells.begin(), cells.end(), [](const Cell& cell) { return cell != Cell{}; })) {
      *out << "\n  row " << row << " " << charactersOf(snapshot, row) << " attributes "
           << attributesOf(snapshot, row);
    }
  }
  *out << "\n  " << stateOf(snapshot) << "\n  standard output \"" << shown(snapshot.standardOutput)
       << "\"";
}

}  // namespace korvelt
