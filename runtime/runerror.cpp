#include "runtime/runerror.h"

namespace korvelt {

// A fixed offset for each call site: the line and the file's own name (not where the tree
// stands) folded into 16 bits, so that two failing operations report different addresses.
std::uint16_t siteOffset(const CallSite& site) {
  std::string_view file = site.file_name();
  if (auto slash = file.find_last_of('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;
  for (char c : file) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  hash = (hash ^ site.line()) * 16777619u;
  return static_cast<std::uint16_t>(hash ^ (hash >> 16));
}

void raiseRunError(ErrorCode code, const CallSite& site) { throw RunError(code, siteOffset(site)); }

}  // namespace korvelt
