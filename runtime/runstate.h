#pragma once
// The state of one run, reachable from one place: the pool, the console, the channel table,
// the floating-point unit and the error state, over the system the run uses. A test builds
// a fresh run with ScopedRun.

#include <cstddef>
#include <memory>
#include <optional>

#include "runtime/console.h"
#include "runtime/dosapi.h"
#include "runtime/numtext.h"
#include "runtime/runerror.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"

namespace korvelt {

struct ErrorState {
  ErrorCode currentError{};  // 0 while no RunError has been raised
  ErrorCode firstError{};    // the code the process exits with
  bool stdinRedirected = false;
  bool savedBreakCheck = false;
  // Taken at start-up and given back by the error stop, so that what the system does to show
  // a report finds room even when the run has used up the memory.
  std::unique_ptr<std::byte[]> memoryReserve;
};

struct RunState {
  explicit RunState(DosApi& system) : dos(system) {}
  DosApi& dos;
  // Declared first, so that values and channels that outlive a test step are given back
  // to a pool that still exists.
  StringSpace strings;
  ConsoleState console;
  ChannelTable channels;
  FloatUnit floatUnit;
  ErrorState errors;
};

// The run under way. Only valid inside a ScopedRun (or startUp, which makes one).
RunState& currentRun();

class ScopedRun {
 public:
  explicit ScopedRun(DosApi& dos);
  ~ScopedRun();
  ScopedRun(const ScopedRun&) = delete;
  ScopedRun& operator=(const ScopedRun&) = delete;
  RunState& state() { return *state_; }

 private:
  // In place, not on the heap: from the moment the system exists a run needs no allocation to
  // reach its error stop.
  std::optional<RunState> state_;
  RunState* previous_;
};

}  // namespace korvelt
