/*
 * Splits critical errors from ordinary refusals by enum order alone: writeProtected must stay the
 * first critical DosReason, with every ordinary one before it.
 */
#include "runtime/dosapi.h"

namespace korvelt {

bool isCriticalError(DosReason reason) { return reason >= DosReason::writeProtected; }

}  // namespace korvelt
