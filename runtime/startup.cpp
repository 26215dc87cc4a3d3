#include <cstddef>
#include <memory>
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

// The room the error stop hands to the system before it reports (see ErrorState).
constexpr std::size_t kMemoryReserveBytes = 256 * 1024;

// A 7 for the system's own memory, at the location the table gives it.
RunError systemMemoryError() {
  return RunError(ErrorCode::outOfMemory, endsites::systemMemory.offset);
}

// Runs the program and its end; a RunError on the way, the end's own included, goes to the
// error stop, and so does any allocation that fails.
int runToEnd(ProgramEntry program) {
  try {
    program();
    return normalEnd();
  } catch (const RunError& error) {
    return errorStop(error);
  } catch (const std::bad_alloc&) {
    return errorStop(systemMemoryError());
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
  // Reading the environment and keeping the reserve are the start-up's only allocations; when
  // one fails, the rest of the start-up (which allocates nothing) still runs, so that the
  // error stop finds the console and the standard handles as for any other failure.
  bool outOfMemory = false;
  try {
    state.errors.memoryReserve = std::make_unique<std::byte[]>(kMemoryReserveBytes);
    prepareFloatUnit();
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
  }
  if (!outOfMemory && !atLeast(version, 2, 10)) return startUpFailure(dos);
  adoptDisplay();
  state.errors.stdinRedirected = !dos.isConsole(StandardHandle::input);
  state.errors.savedBreakCheck = dos.breakCheck();
  dos.setBreakCheck(false);
  if (outOfMemory) return errorStop(systemMemoryError());
  return runToEnd(program);
}

}  // namespace korvelt
