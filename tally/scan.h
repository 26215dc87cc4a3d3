#pragma once
// The scan of the board's activity log: every line that holds "Time Logged:" is counted and
// adds the minutes of the three characters behind the label; the hours and the progress line
// are brought up to date after every line. Channel 1 stays open on the log.

#include "tally/variables.h"

namespace korvelt {

void scanActivityLog(ProgramVariables& run);

}  // namespace korvelt
