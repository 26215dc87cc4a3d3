#pragma once
// The DOS services over Win32: files in the current directory (case-blind, as the file
// system matches them), the standard handles, the key wait and the break setting on the
// console, and the display presented in the console window (when standard output is one) at
// most 30 frames a second.

#include <memory>

#include "platform/realdos.h"
#include "runtime/dosapi.h"

namespace korvelt {

// The handles that serve as DOS handles 0 and 1.
struct StandardHandles {
  void* input;
  void* output;
  void* error = nullptr;  // standard error; none: the diagnostic line goes nowhere
};

// Over the process's own standard handles. When there is no memory for the system, "Out of
// memory" and a line end go to standard output and the process ends with
// kOutOfMemoryBeforeTheSystemStatus.
std::unique_ptr<DosApi> makeWindowsDos();
std::unique_ptr<DosApi> makeWindowsDos(StandardHandles handles);

}  // namespace korvelt
