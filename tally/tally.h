#pragma once
// The program's own logic: one run over the board's files, from the screen head to the
// reports, in five stages.

#include "tally/variables.h"

namespace korvelt {

// Shows the screen head, reads the board title, scans activity.log and appends the
// reports; a failure raises a RunError, which ends the run through the error stop.
void runTally();

// The first two stages on their own, for a run that puts another way of scanning in the place
// of scanActivityLog: the screen head, then the first line of KORVELT.CFG into `boardTitle`.
void showScreenHead();
void readBoardTitle(ProgramVariables& run);

}  // namespace korvelt
