#pragma once
// The DOS services over POSIX: files in the current directory matched case-blind, the
// standard handles, the key wait and the break setting on the terminal, and the display
// presented in the terminal.

#include <memory>

#include "runtime/dosapi.h"

namespace korvelt {

std::unique_ptr<DosApi> makePosixDos();

}  // namespace korvelt
