#pragma once
// The program's own logic: one run over the board's files, from the screen head to the
// reports, in five stages.

namespace korvelt {

// Shows the screen head, reads the board title, scans activity.log and appends the
// reports; a failure raises a RunError, which ends the run through the error stop.
void runTally();

}  // namespace korvelt
