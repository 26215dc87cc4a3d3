#pragma once
// The glyphs of code page 437 for all 256 character bytes of the display, the control range
// included (byte 1 is a smiling face, not a control). Each glyph comes as a Unicode code
// point, as UTF-8, and as one ASCII look-alike for terminals that cannot show Unicode.

#include <cstdint>
#include <string_view>

namespace korvelt {

// Byte 0 and byte 255 are blanks on the PC screen: U+0020 and U+00A0.
char32_t cp437CodePoint(std::uint8_t byte);
std::string_view cp437Utf8(std::uint8_t byte);
// A printable ASCII character (32..126) that looks like the glyph: the glyph itself for
// 32..126, the letter without its accent, "-", "|", "+" and "=" for the box lines, "#" for
// blocks, "8" for the infinity sign.
char cp437Ascii(std::uint8_t byte);

}  // namespace korvelt
