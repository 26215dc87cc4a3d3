#pragma once
// The real system of the platform the program was built for. Each platform folder defines
// it once; the process entry is the only caller.

#include <memory>

#include "runtime/dosapi.h"

namespace korvelt {

std::unique_ptr<DosApi> makeRealDos();

}  // namespace korvelt
