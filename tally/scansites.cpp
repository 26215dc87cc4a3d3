/*
 * Defines the call sites under which the scan's operations report their failures. With constinit,
 * a definition that needed run-time initialisation would not compile, so the sites are ready
 * before any dynamic initialisation runs. The header's extern declarations give these const
 * objects external linkage, which they would otherwise lack.
 */
#include "tally/scansites.h"

// Each site is the place of its own definition, one to a line.

namespace korvelt::scansites {

constinit const CallSite openLog = CallSite::current();
constinit const CallSite atEnd = CallSite::current();
constinit const CallSite readLine = CallSite::current();
constinit const CallSite copyLine = CallSite::current();
constinit const CallSite assignLabel = CallSite::current();
constinit const CallSite countLine = CallSite::current();
constinit const CallSite takeField = CallSite::current();
constinit const CallSite readMinutes = CallSite::current();
constinit const CallSite storeMinutes = CallSite::current();
constinit const CallSite addMinutes = CallSite::current();
constinit const CallSite computeHours = CallSite::current();
constinit const CallSite placeProgress = CallSite::current();
constinit const CallSite sizeProgress = CallSite::current();
constinit const CallSite markProgress = CallSite::current();
constinit const CallSite buildProgress = CallSite::current();

}  // namespace korvelt::scansites
