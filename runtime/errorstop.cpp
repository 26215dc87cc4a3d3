#include <array>
#include <new>
#include <string>
#include <string_view>

#include "runtime/console.h"
#include "runtime/diagnosticline.h"
#include "runtime/dosapi.h"
#include "runtime/numtext.h"
#include "runtime/runerror.h"
#include "runtime/runstate.h"
#include "runtime/textfile.h"

namespace korvelt {

namespace {

// The first half of every location: the same for the whole run.
constexpr std::uint16_t kCodeSegment = 0x1F3A;
// Eight characters, written whole, so two blanks stand between the name and "at".
constexpr std::string_view kModuleName = "KORVELT ";

// The four hexadecimal digits of `value`, in capitals, into `digits`.
void putHexWord(std::uint16_t value, char* digits) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  for (int place = 3; place >= 0; --place) {
    digits[place] = kDigits[value & 0xF];
    value = static_cast<std::uint16_t>(value >> 4);
  }
}

// The location as the report writes it: four digits, ":", four digits.
using LocationText = std::array<char, 9>;

LocationText locationText(const RunError& error) {
  LocationText location{};
  putHexWord(kCodeSegment, location.data());
  location[4] = ':';
  putHexWord(error.offset(), location.data() + 5);
  return location;
}

// The pieces of the report line, in order; they point into `location`.
std::array<std::string_view, 8> reportPieces(const RunError& error, const LocationText& location) {
  return {"\r\n",
          errorMessage(error.code()),
          " in ",
          "module ",
          kModuleName,
          " at address ",
          std::string_view(location.data(), location.size()),
          "\r\n"};
}

// The report line, written in its pieces: the stop allocates nothing, since running out of
// memory is one of the failures it reports. Each has its diagnostic line on standard error,
// which goes without when there is no memory for it.
void writeReportLine(const RunError& error) {
  const LocationText location = locationText(error);
  for (std::string_view piece : reportPieces(error, location)) writeSystemText(piece);
  writeDiagnosticLine(currentRun().dos, error);
}

void waitForKey(DosApi& dos) {
  writeSystemText("\r\nHit any key to return to system");
  // The pause before the wait has no length of its own here: the flush drops whatever was
  // typed before the prompt, which is what the pause was for.
  dos.presentDisplay(Presentation::now);
  dos.flushAndReadKey();
  writeSystemText("\r\n");
}

// The common end of both ways out.
void finishRun() {
  RunState& run = currentRun();
  const ErrorState& errors = run.errors;
  if (errors.currentError != ErrorCode{} && !errors.stdinRedirected &&
      !run.console.stdoutRedirected) {
    waitForKey(run.dos);
  }
  restoreDisplay();
  run.dos.setBreakCheck(errors.savedBreakCheck);
  restoreFloatUnit();
}

// What the system does for the end (a last frame on the terminal) may need memory that is
// not there; the end comes all the same, with the status already decided.
int endWith(int status) {
  try {
    finishRun();
  } catch (const std::bad_alloc&) {
  }
  try {
    currentRun().dos.endProcess(status);
  } catch (const std::bad_alloc&) {
  }
  return status;
}

}  // namespace

std::string reportLine(const RunError& error) {
  const LocationText location = locationText(error);
  std::string line;
  for (std::string_view piece : reportPieces(error, location)) line += piece;
  return line;
}

int normalEnd() {
  currentRun().errors.currentError = ErrorCode{};
  closeAll(endsites::normalEndClose);
  return endWith(0);
}

int errorStop(const RunError& first) {
  ErrorState& errors = currentRun().errors;
  // The room kept back at start-up goes to the system, for its part in showing the report.
  errors.memoryReserve.reset();
  RunError error = first;
  errors.firstError = first.code();
  for (;;) {
    errors.currentError = error.code();
    writeReportLine(error);
    try {
      closeAll(CallSite{first.offset()});
      break;
    } catch (const RunError& next) {
      // The channel that failed is closed already; a new stop, at the same place, reports
      // it and closes the rest.
      error = RunError(next.code(), first.offset(), next.file());
    }
  }
  return endWith(static_cast<int>(errors.firstError));
}

}  // namespace korvelt
