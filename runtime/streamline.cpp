/*
 * Builds each line in the console's pendingLine, then writes it at once or leaves it there
 * unwritten. A set pendingPlace marks the buffer as holding such a line. Composing clears that
 * buffer, so a held line must go out first unless it is being replaced.
 */
#include "runtime/streamline.h"

#include <cstdint>
#include <span>
#include <string>

namespace korvelt {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The stream has no rows to fill: the text stays on one line whatever its length.
void composeStreamLine(ConsoleState& console, std::string_view text) {
  std::string& line = console.pendingLine;
  line.clear();
  if (needsLineEndFirst(console.geometry(), console.streamColumn, text.size())) {
    line.append(kLineEnd);
  }
  line.append(text);
  line.append(kLineEnd);
  // Set even while the line is only held, since its closing CR LF counts as already sent.
  console.streamColumn = 1;
}

}  // namespace

void writePendingLine(DosApi& dos, ConsoleState& console) {
  if (!console.pendingPlace) return;
  dos.writeStandardOutput(asBytes(console.pendingLine));
  console.pendingPlace.reset();
  console.pendingLine.clear();
}

void writeOnStream(DosApi& dos, ConsoleState& console, std::optional<ScreenPlace> placed,
                   std::string_view text) {
  // At an equal place nothing is written, and composing then overwrites the held text.
  if (!placed || placed != console.pendingPlace) writePendingLine(dos, console);
  composeStreamLine(console, text);
  if (placed) {
    console.pendingPlace = placed;
  } else {
    dos.writeStandardOutput(asBytes(console.pendingLine));
    console.pendingLine.clear();
  }
}

}  // namespace korvelt
