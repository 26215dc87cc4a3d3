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
// are skipped wherever they stand and the digits make a whole number below 1000. Gives that
// number, or -1 for any other field.
inline int digitsAndBlanksValue(std::span<const std::uint8_t> text) {
  if (text.size() > kShortNumberBytes) return -1;
  int value = 0;
  bool other = false;
  // Without branches on the bytes, which vary from line to line.
  for (std::uint8_t byte : text) {
    const auto digit = static_cast<unsigned>(byte - '0');
    const bool isDigit = digit < 10;
    value = isDigit ? value * 10 + static_cast<int>(digit) : value;
    other |= !isDigit && byte != ' ' && byte != '\t';
  }
  return other ? -1 : value;
}

inline std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// textToNumber of `text`.
inline double parseShortNumber(std::span<const std::uint8_t> text, const CallSite& site) {
  const int value = digitsAndBlanksValue(text);
  return value >= 0 ? value : parseNumber(asText(text), site);
}

// storeSingle of textToNumber of `text`: a whole number below 1000 is held by a Single
// exactly, so only other fields go through storeSingle's test.
inline Single storedShortNumber(std::span<const std::uint8_t> text, const CallSite& parseSite,
                                const CallSite& storeSite) {
  const int value = digitsAndBlanksValue(text);
  if (value >= 0) return static_cast<Single>(value);
  return storeSingle(parseNumber(asText(text), parseSite), storeSite);
}

}  // namespace korvelt
