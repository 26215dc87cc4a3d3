/*
 * Judges from the window station's visible flag whether keys can arrive; when the station or its
 * flags cannot be had, the answer is yes.
 */
#include "platform/windows/keyreach.h"

#include <windows.h>

namespace korvelt {

bool stationTakesKeys(void* station) {
  USEROBJECTFLAGS flags{};
  if (!GetUserObjectInformationW(static_cast<HWINSTA>(station), UOI_FLAGS, &flags, sizeof flags,
                                 nullptr)) {
    return true;
  }
  return (flags.dwFlags & WSF_VISIBLE) != 0;
}

bool processTakesKeys() {
  HWINSTA station = GetProcessWindowStation();
  return station == nullptr || stationTakesKeys(station);
}

}  // namespace korvelt
