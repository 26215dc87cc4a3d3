/*
 * Builds a RunError around a fixed array, clamping the file name to 15 bytes before the copy, and
 * throws it with the site's offset.
 */
#include "runtime/runerror.h"

#include <algorithm>

namespace korvelt {

RunError::RunError(ErrorCode code, std::uint16_t offset, std::string_view file)
    : code_(code),
      offset_(offset),
      fileSize_(static_cast<std::uint8_t>(std::min(file.size(), kFileBytes))) {
  std::copy_n(file.begin(), fileSize_, file_.begin());
}

void raiseRunError(ErrorCode code, const CallSite& site) {
  throw RunError(code, site.offset, site.file);
}

}  // namespace korvelt
