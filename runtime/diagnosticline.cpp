#include "runtime/diagnosticline.h"

#include <cstdint>
#include <new>
#include <span>

#include "runtime/dosapi.h"

namespace korvelt {

namespace {

// A name as it may go to a log or a terminal: no byte of it can move the cursor or start a
// sequence.
std::string escaped(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string shown;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += c;
      continue;
    }
    shown += "\\x";
    shown += kDigits[byte >> 4];
    shown += kDigits[byte & 0xF];
  }
  return shown;
}

}  // namespace

std::string diagnosticLine(const RunError& error, std::string_view directory) {
  std::string line = "korvelt: ";
  if (!error.file().empty()) line += escaped(error.file()) + ": ";
  line += errorMessage(error.code());
  line += " (status " + std::to_string(static_cast<int>(error.code())) + ")";
  if (!directory.empty()) line += " in " + escaped(directory);
  return line + "\n";
}

void writeDiagnosticLine(DosApi& dos, const RunError& error) {
  if (dos.standardErrorShowsOutput()) return;
  try {
    const std::string line = diagnosticLine(error, dos.boardDirectory());
    dos.writeStandardError(
        std::span(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace korvelt
