#pragma once
// The DOS services over POSIX: files in the current directory matched case-blind, the
// standard handles, the key wait and the break setting on the terminal, and the display
// presented in the terminal on standard output (when it is one) at most 30 frames a second.

#include <memory>

#include "platform/realdos.h"
#include "runtime/dosapi.h"

namespace korvelt {

// The descriptors that serve as DOS handles 0 and 1, and standard error.
struct StandardDescriptors {
  int input = 0;
  int output = 1;
  int error = 2;
};

// Opens any of descriptors 0, 1 and 2 that is closed on /dev/null: left closed, it would be
// the first file the run opens, and a report would receive what standard output is sent.
void openClosedStandardDescriptors();

// The system of the process: the closed standard descriptors opened first, as above. When
// there is no memory for it, "Out of memory" and a line end go to descriptor 1 and the
// process ends with kOutOfMemoryBeforeTheSystemStatus.
std::unique_ptr<DosApi> makePosixDos();
std::unique_ptr<DosApi> makePosixDos(StandardDescriptors descriptors);

}  // namespace korvelt
