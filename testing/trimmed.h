#pragma once
// For tests: a screen row or a captured line without the blanks that pad it on the right.

#include <string>
#include <string_view>

namespace korvelt {

inline std::string trimmed(std::string_view text) {
  return std::string(text.substr(0, text.find_last_not_of(' ') + 1));
}

}  // namespace korvelt
