#pragma once
// The operations of the scan that can fail, each with a call site of its own. Every way of
// carrying out the scan names its operations by these, so that a failure reports the same
// address whichever way met it.

#include "runtime/runerror.h"

namespace korvelt::scansites {

inline constexpr CallSite openLog = CallSite::current();
inline constexpr CallSite atEnd = CallSite::current();
inline constexpr CallSite readLine = CallSite::current();
inline constexpr CallSite copyLine = CallSite::current();
inline constexpr CallSite assignLabel = CallSite::current();
inline constexpr CallSite countLine = CallSite::current();
inline constexpr CallSite takeField = CallSite::current();
inline constexpr CallSite readMinutes = CallSite::current();
inline constexpr CallSite storeMinutes = CallSite::current();
inline constexpr CallSite addMinutes = CallSite::current();
inline constexpr CallSite computeHours = CallSite::current();
inline constexpr CallSite placeProgress = CallSite::current();
inline constexpr CallSite sizeProgress = CallSite::current();
inline constexpr CallSite markProgress = CallSite::current();
inline constexpr CallSite buildProgress = CallSite::current();

}  // namespace korvelt::scansites
