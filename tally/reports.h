#pragma once
// The totals: the rule and the summary on the screen, and one report appended to each of the
// two display files the board shows its callers, KORVELT.BBS plain and KORVELT.SCR in colour.

#include "tally/variables.h"

namespace korvelt {

// Closes the log on channel 1 first; leaves no channel open.
void reportTotals(ProgramVariables& run);

}  // namespace korvelt
