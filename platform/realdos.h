#pragma once
// The real system of the platform the program was built for. Each platform folder defines
// it once; the process entry is the only caller.

#include <memory>
#include <string_view>

#include "runtime/dosapi.h"

namespace korvelt {

// The status of a process whose memory ran out before its system existed: the code of
// "Out of memory".
inline constexpr int kOutOfMemoryBeforeTheSystemStatus = 7;

// The system of the process. When there is no memory for it, "Out of memory" and a line end
// go to standard output and the process ends with kOutOfMemoryBeforeTheSystemStatus.
std::unique_ptr<DosApi> makeRealDos();

// Writes `text` to standard output as it stands, byte for byte on every system, with no
// system built; failures are ignored.
void writeStandardOutputDirectly(std::string_view text);

// The same for standard error.
void writeStandardErrorDirectly(std::string_view text);

}  // namespace korvelt
