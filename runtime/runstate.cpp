#include "runtime/runstate.h"

#include <cassert>

namespace korvelt {

namespace {
RunState* activeRun = nullptr;
}

RunState& currentRun() {
  assert(activeRun != nullptr);
  return *activeRun;
}

ScopedRun::ScopedRun(DosApi& dos) : previous_(activeRun) {
  state_.emplace(dos);
  activeRun = &*state_;
}

// The state goes first, while it is still the current run: closing its channels and
// releasing its values give their room back to its own pool.
ScopedRun::~ScopedRun() {
  state_.reset();
  activeRun = previous_;
}

}  // namespace korvelt
