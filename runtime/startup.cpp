#include <new>

#include "runtime/console.h"
#include "runtime/dosapi.h"
#include "runtime/numtext.h"
#include "runtime/runerror.h"
#include "runtime/runstate.h"
#include "runtime/textfile.h"

// What start-up took over on DOS and has no meaning here is left out: the 64 KB limit of the
// data area, the divide-error and overflow vectors (the services raise their RunErrors
// themselves), the critical-error vector (the system hands its failures back as reasons) and
// the keyboard and timer vectors. The break-check setting stands for Ctrl-C.

namespace korvelt {

namespace {

bool atLeast(DosVersion version, int major, int minor) {
  return version.major > major || (version.major == major && version.minor >= minor);
}

int startUpFailure(DosApi& dos) {
  writeSystemText("\r\nRequires DOS 2.10 or later\r\n");
  closeAll(endsites::startUpFailureClose);
  restoreFloatUnit();
  dos.endProcess(kStartUpFailureStatus);
  return kStartUpFailureStatus;
}

// Runs the program and its end; a RunError on the way, the end's own included, goes to the
// error stop.
int runToEnd(ProgramEntry program) {
  try {
    program();
    return normalEnd();
  } catch (const RunError& error) {
    return errorStop(error);
  } catch (const std::bad_alloc&) {
    return errorStop(RunError(ErrorCode::outOfMemory, endsites::systemMemory.offset));
  }
}

}  // namespace

int startUp(DosApi& dos, ProgramEntry program) {
  const DosVersion version = dos.version();
  if (version.major < 2) {
    dos.endProcess(kStartUpFailureStatus);
    return kStartUpFailureStatus;
  }
  // A fresh run: every program variable, the pool, the console and the channels at start.
  ScopedRun run(dos);
  RunState& state = run.state();
  prepareFloatUnit();
  if (!atLeast(version, 2, 10)) return startUpFailure(dos);
  adoptDisplay();
  state.errors.stdinRedirected = !dos.isConsole(StandardHandle::input);
  state.errors.savedBreakCheck = dos.breakCheck();
  dos.setBreakCheck(false);
  return runToEnd(program);
}

}  // namespace korvelt
