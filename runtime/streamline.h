#pragma once
// The screen lines of a run whose standard output is not the console, as they go to the
// stream: each ends in CR LF, and a line written right after a placeCursor is held back until
// other output comes, so that a line redrawn at one place reaches the stream only once.

#include <optional>
#include <string_view>

#include "runtime/console.h"
#include "runtime/dosapi.h"

namespace korvelt {

// `text` as writeScreenLine puts it on the stream. `placed` is where placeCursor put the
// output right before it, if it did: a line placed where the held one was placed is a redraw
// of it and replaces it; any other line first lets the held one go.
void writeOnStream(DosApi& dos, ConsoleState& console, std::optional<ScreenPlace> placed,
                   std::string_view text);
// Lets the held line, if there is one, go to the stream now.
void writePendingLine(DosApi& dos, ConsoleState& console);

}  // namespace korvelt
