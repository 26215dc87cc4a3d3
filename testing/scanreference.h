#pragma once
// For tests only: the scan carried out line by line, exactly as the steps of the scan read,
// with every text built and the progress line rebuilt and written in full after every line.
// It is the reference that the fast scan of scanActivityLog is checked against.

#include "tally/variables.h"

namespace korvelt {

// The scan, line by line; it names its operations by the scan rows of tally/failingoperations.h.
void scanActivityLogLineByLine(ProgramVariables& run);

// runTally with scanActivityLogLineByLine in the place of scanActivityLog.
void runTallyLineByLine();

}  // namespace korvelt
