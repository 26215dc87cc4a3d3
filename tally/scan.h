#pragma once
// The scan of the board's activity log: every line that holds "Time Logged:" is counted and
// adds the minutes of the three characters behind the label; the hours and the progress line
// are brought up to date after every line. Channel 1 stays open on the log.

#include <string_view>

#include "tally/variables.h"

namespace korvelt {

// The label a line is counted by; its minutes stand right behind it.
inline constexpr std::string_view kLabel = "Time Logged:";

void scanActivityLog(ProgramVariables& run);

}  // namespace korvelt
