#pragma once
// For tests: the location a test's own calls of the services take. No row of the program's
// table has it, so a report at it cannot be mistaken for one of the program's operations.

#include "runtime/runerror.h"

namespace korvelt {

inline constexpr CallSite kTestSite{0xFFF0};

}  // namespace korvelt
