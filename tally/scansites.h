#pragma once
// The operations of the scan that can fail, each with a call site of its own. Every way of
// carrying out the scan names its operations by these, so that a failure reports the same
// address whichever way met it.

#include "runtime/runerror.h"

namespace korvelt::scansites {

extern const CallSite openLog;
extern const CallSite atEnd;
extern const CallSite readLine;
extern const CallSite copyLine;
extern const CallSite assignLabel;
extern const CallSite countLine;
extern const CallSite takeField;
extern const CallSite readMinutes;
extern const CallSite storeMinutes;
extern const CallSite addMinutes;
extern const CallSite computeHours;
extern const CallSite placeProgress;
extern const CallSite sizeProgress;
extern const CallSite markProgress;
extern const CallSite buildProgress;

}  // namespace korvelt::scansites
