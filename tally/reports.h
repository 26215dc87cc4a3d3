#pragma once
// The totals: the rule and the summary on the screen, and one report appended to each of the
// two display files the board shows its callers, KORVELT.BBS plain and KORVELT.SCR in colour.
// The two reports are one unit: a run adds both whole, or its failure leaves both as they were.

#include "tally/variables.h"

namespace korvelt {

// Closes the log on channel 1 first; leaves no channel open.
void reportTotals(ProgramVariables& run);

}  // namespace korvelt
