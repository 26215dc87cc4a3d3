#pragma once
// What the parts of the console share beyond its chief header: the test of a place that
// placeCursor makes, and one redraw of a line of copies of a byte as placeCursor and
// writeScreenLine of it would make it.

#include <cstddef>
#include <cstdint>

#include "runtime/console.h"
#include "runtime/runstate.h"

namespace korvelt {

// Raises 5 for a row outside 1 to the bottom row or a column outside 1 to the last column.
void checkPlace(const ConsoleState& console, std::int16_t row, std::int16_t column,
                const CallSite& site);
// placeCursor at `place`, then writeScreenLine of `count` copies of `byte`, without presenting.
void writeRepeatedLine(RunState& run, ScreenPlace place, std::size_t count, std::uint8_t byte);

}  // namespace korvelt
