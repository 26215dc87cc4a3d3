/*
 * Holds the glyph tables against outside references. The upper half is compared with what iconv
 * makes of the same bytes, and a short list written out by hand covers control glyphs, byte 127
 * and the blanks. Printable ASCII must come back unchanged in all three forms, and every
 * look-alike must be printable.
 */
#include "platform/terminal/cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace korvelt {
namespace {

// The C library's own conversion of one byte of code page 437 to UTF-8.
std::string iconvCp437ToUtf8(iconv_t converter, std::uint8_t byte) {
  char in = static_cast<char>(byte);
  char out[8];
  char* inPointer = &in;
  char* outPointer = out;
  std::size_t inLeft = 1;
  std::size_t outLeft = sizeof out;
  // iconv moves outPointer past what it wrote, so its distance from the start of the buffer is the
  // length of the sequence.
  if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) ==
      static_cast<std::size_t>(-1)) {
    // This text equals no glyph, so a refused byte fails the comparison and is named there.
    return "<refused>";
  }
  return std::string(out, static_cast<std::size_t>(outPointer - out));
}

TEST(Cp437, UpperHalfMatchesTheCLibraryConversion) {
  iconv_t converter = iconv_open("UTF-8", "CP437");
  ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1)) << "no CP437 converter in this C library";
  // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the loop.
  for (int byte = 128; byte < 256; ++byte) {
    auto value = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(cp437Utf8(value), iconvCp437ToUtf8(converter, value)) << "byte " << byte;
  }
  iconv_close(converter);
}

TEST(Cp437, ControlRangeAndFixedGlyphsAreThoseOfThePcScreen) {
  const struct {
    std::uint8_t byte;
    char32_t codePoint;
    std::string_view utf8;
  } cases[] = {
      {1, 0x263A, "\u263A"},   {2, 0x263B, "\u263B"},   {13, 0x266A, "\u266A"},
      {26, 0x2192, "\u2192"},  {31, 0x25BC, "\u25BC"},  {127, 0x2302, "\u2302"},
      {236, 0x221E, "\u221E"}, {196, 0x2500, "\u2500"}, {0, 0x20, " "},
      {255, 0xA0, "\u00A0"},
  };
  // Code point and UTF-8 take separate paths through the code, so each row checks both.
  for (const auto& row : cases) {
    EXPECT_EQ(cp437CodePoint(row.byte), row.codePoint) << "byte " << int{row.byte};
    EXPECT_EQ(cp437Utf8(row.byte), row.utf8) << "byte " << int{row.byte};
  }
}

TEST(Cp437, PrintableAsciiIsItself) {
  for (int byte = 32; byte <= 126; ++byte) {
    auto value = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(cp437CodePoint(value), static_cast<char32_t>(byte));
    EXPECT_EQ(cp437Utf8(value), std::string(1, static_cast<char>(byte)));
    EXPECT_EQ(cp437Ascii(value), static_cast<char>(byte));
  }
}

TEST(Cp437, EveryLookAlikeIsPrintableAscii) {
  for (int byte = 0; byte < 256; ++byte) {
    char lookAlike = cp437Ascii(static_cast<std::uint8_t>(byte));
    EXPECT_GE(lookAlike, ' ') << "byte " << byte;
    EXPECT_LE(lookAlike, '~') << "byte " << byte;
  }
  // The range check alone would accept a string shifted by one place; these fixed pairs catch
  // that.
  EXPECT_EQ(cp437Ascii(236), '8');
  EXPECT_EQ(cp437Ascii(196), '-');
  EXPECT_EQ(cp437Ascii(179), '|');
  EXPECT_EQ(cp437Ascii(201), '+');
  EXPECT_EQ(cp437Ascii(205), '=');
  EXPECT_EQ(cp437Ascii(219), '#');
  EXPECT_EQ(cp437Ascii(130), 'e');
}

}  // namespace
}  // namespace korvelt
