#pragma once
// textToNumber for the short fields of at most three bytes that a scan reads on every
// matching line, in place and without the working copy: a field of digits and blanks alone
// is read here, any other goes to parseNumber, so the result and the RunErrors (13 for a
// refused type mark) are always those of textToNumber. The room of the working copy is the
// caller's to account for.

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/numtext.h"
#include "runtime/runerror.h"

namespace korvelt {

inline constexpr std::size_t kShortNumberBytes = 3;

// A decimal form of digits and blanks has no sign, point, exponent or type mark: the blanks
// are skipped wherever they stand and the digits make a whole number below 1000.
inline double parseShortNumber(std::span<const std::uint8_t> text, const CallSite& site) {
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size());
  if (text.size() > kShortNumberBytes) return parseNumber(bytes, site);
  int value = 0;
  for (std::uint8_t byte : text) {
    if (byte >= '0' && byte <= '9') {
      value = value * 10 + (byte - '0');
    } else if (byte != ' ' && byte != '\t') {
      return parseNumber(bytes, site);
    }
  }
  return value;
}

}  // namespace korvelt
