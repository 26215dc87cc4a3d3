#pragma once
// For tests: all that a run on the fake system leaves that anyone could see, taken at one
// moment (after the run, or during it with the console's own state), so that two runs that
// should agree are compared whole, and a failure names what differs in words.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "runtime/textdisplay.h"
#include "testing/fakedos.h"

namespace korvelt {

// What the console keeps beside the display while a run goes on.
struct ConsoleHeld {
  std::uint8_t outputRow = 0;
  std::uint8_t outputColumn = 0;
  std::uint8_t streamColumn = 0;
  std::optional<ScreenPlace> placedAt;
  std::optional<ScreenPlace> pendingPlace;
  std::string pendingLine;
  bool operator==(const ConsoleHeld&) const = default;
};

struct RunOutcome {
  int status = -1;           // what startUp gave; -1 for a run still going on
  std::optional<int> ended;  // the status handed to the system's end
  int columns = 0;           // of the display, whose cells follow row by row
  std::vector<Cell> cells;
  CursorPosition cursor{};
  std::uint16_t cursorShape = 0;
  std::string standardOutput;
  std::string standardError;                 // the diagnostic lines of a stop
  std::map<std::string, std::string> files;  // every file of the fake, by name
  std::vector<std::string> calls;            // the fake's call log
  std::vector<std::size_t> writeSizes;
  int keyWaits = 0;
  std::optional<ConsoleHeld> console;  // taken during a run only
  bool operator==(const RunOutcome&) const = default;
};

// What `dos` shows after a run that startUp ended with `status`.
RunOutcome outcomeOf(const FakeDos& dos, int status);
// What `dos` shows and the current run's console holds, while the run goes on.
RunOutcome snapshotRun(const FakeDos& dos);

// Row `row` (from 1) of the outcome's display as its character bytes.
std::string rowText(const RunOutcome& outcome, int row);

// What differs between two outcomes, one line for each part, with the rows and the first
// differing bytes shown as text; empty when they are equal.
std::string differenceBetween(const RunOutcome& expected, const RunOutcome& actual);

// A line of what the outcome holds, for GoogleTest's messages.
void PrintTo(const RunOutcome& outcome, std::ostream* out);

}  // namespace korvelt
