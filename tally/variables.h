#pragma once
// The program-wide variables of the run, in the order they are laid out. Every Single
// starts at 0 and every TextValue empty; nothing resets them later.

#include "runtime/numtext.h"
#include "runtime/textvalue.h"

namespace korvelt {

struct ProgramVariables {
  TextValue boardTitle;
  TextValue logLine;
  TextValue searchedLine;
  TextValue matchLabel;
  Single matchedLines = 0;
  TextValue minutesField;
  Single lineMinutes = 0;
  Single totalMinutes = 0;
  Single totalHours = 0;
  TextValue colourWhite;
  TextValue colourYellow;
  TextValue colourRed;
  TextValue colourBlue;
  TextValue colourMagenta;
};

}  // namespace korvelt
