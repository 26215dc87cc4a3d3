#include <cstdio>
#include <string>

#include "runtime/console.h"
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

std::string hexWord(std::uint16_t value) {
  char digits[5];
  std::snprintf(digits, sizeof digits, "%04X", value);
  return digits;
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

int endWith(int status) {
  finishRun();
  currentRun().dos.endProcess(status);
  return status;
}

}  // namespace

std::string reportLine(const RunError& error) {
  std::string line = "\r\n";
  line += errorMessage(error.code());
  line += " in ";
  line += "module ";
  line += kModuleName;
  line += " at address ";
  line += hexWord(kCodeSegment) + ":" + hexWord(error.offset());
  line += "\r\n";
  return line;
}

int normalEnd() {
  currentRun().errors.currentError = ErrorCode{};
  closeAll(endsites::normalEndClose);
  return endWith(0);
}

int errorStop(const RunError& first) {
  ErrorState& errors = currentRun().errors;
  RunError error = first;
  errors.firstError = first.code();
  for (;;) {
    errors.currentError = error.code();
    writeSystemText(reportLine(error));
    try {
      closeAll(CallSite{first.offset()});
      break;
    } catch (const RunError& next) {
      // The channel that failed is closed already; a new stop, at the same place, reports
      // it and closes the rest.
      error = RunError(next.code(), first.offset());
    }
  }
  return endWith(static_cast<int>(errors.firstError));
}

}  // namespace korvelt
