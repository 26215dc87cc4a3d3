/*
 * Turns a display byte into its glyph in three forms. Two tables, with ASCII between them, give
 * the code points; from these the compiler builds a table of 256 UTF-8 sequences, so that
 * cp437Utf8 is a plain lookup at run time. The ASCII look-alikes come from two strings of their
 * own. Byte 127 lies outside both code point tables, yet it is the first entry of the upper
 * look-alikes.
 */
#include "platform/terminal/cp437.h"

#include <array>

namespace korvelt {

namespace {

// clang-format off
constexpr std::array<char32_t, 32> kControlGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Index 0 stands for byte 128: byte 130 is index 2, 0x00E9.
constexpr std::array<char32_t, 128> kUpperGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Look-alikes for bytes 0..31 and 127..255 (index 0 stands for byte 127).
constexpr std::string_view kControlLookAlikes = " @@***.*#o#mfdd*><|!PS_|^v><L-^v";
// After the lone entry for byte 127 each piece covers 16 bytes, the first from 128. Byte 196 is
// index 69, the fifth character of the fourth row's first piece here, "-".
constexpr std::string_view kUpperLookAlikes =
    "^"
    "CueaaaaceeeiiiAA" "EaAooouuyOUcLYPf" "aiounNao?--%%!<>"
    "###|++++++|+++++" "++++-++++++++=++" "+++++++++++#####"
    "aBGnEoutOOOd8oen" "=+><()/~o..vn2# ";
// clang-format on

static_assert(kControlLookAlikes.size() == 32 && kUpperLookAlikes.size() == 129);

// The length tells how many of the bytes count; the rest stay zero.
struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::uint8_t length = 0;
};

// Encodes codes up to 0xFFFF, which covers every glyph here; there is no four-byte form. 0x00E9
// becomes C3 A9, and 0x2500 becomes E2 94 80.
constexpr Utf8Glyph encodeUtf8(char32_t code) {
  Utf8Glyph glyph;
  auto put = [&glyph](unsigned value) {
    glyph.bytes[glyph.length++] = static_cast<char>(static_cast<unsigned char>(value));
  };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
  return glyph;
}

constexpr std::array<Utf8Glyph, 256> makeUtf8Table() {
  std::array<Utf8Glyph, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    // The same ranges as in cp437CodePoint: a change to one must be made in the other, or the two
    // forms of a glyph disagree.
    char32_t code = byte < 32     ? kControlGlyphs[byte]
                    : byte < 127  ? static_cast<char32_t>(byte)
                    : byte == 127 ? char32_t{0x2302}
                                  : kUpperGlyphs[byte - 128];
    table[byte] = encodeUtf8(code);
  }
  return table;
}

constexpr std::array<Utf8Glyph, 256> kUtf8Glyphs = makeUtf8Table();

}  // namespace

char32_t cp437CodePoint(std::uint8_t byte) {
  if (byte < 32) return kControlGlyphs[byte];
  if (byte < 127) return byte;
  if (byte == 127) return 0x2302;
  return kUpperGlyphs[byte - 128u];
}

std::string_view cp437Utf8(std::uint8_t byte) {
  const Utf8Glyph& glyph = kUtf8Glyphs[byte];
  // The view points into the constant table, so it stays valid for the whole run.
  return std::string_view(glyph.bytes.data(), glyph.length);
}

char cp437Ascii(std::uint8_t byte) {
  if (byte < 32) return kControlLookAlikes[byte];
  if (byte < 127) return static_cast<char>(byte);
  return kUpperLookAlikes[byte - 127u];
}

}  // namespace korvelt
