/*
 * Throws the RunError, which keeps the site's offset alone.
 */
#include "runtime/runerror.h"

namespace korvelt {

void raiseRunError(ErrorCode code, const CallSite& site) { throw RunError(code, site.offset); }

}  // namespace korvelt
