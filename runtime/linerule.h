#pragma once
// The line rule of a text file being read: what a byte is to the lines, given the byte right
// before it. A CR ends a line and a LF right behind it belongs to that line end; a LF after any
// other byte ends a line; byte 0 is dropped; byte 26 ends the data. Since the rule looks no
// further than one byte back, a reader may apply it at any offset, forward or backward, to one
// byte (lineRole) or to 64 bytes at once as bit masks (lineRoles). readLine and the fast scan
// both ask it (doc/design.md, "The line rule").

#include <cstddef>
#include <cstdint>

namespace korvelt {

// The bytes the rule tells apart; every other byte goes into the line as it is.
inline constexpr std::uint8_t kDroppedByte = 0;
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kCarriageReturn = 13;
inline constexpr std::uint8_t kEndMarker = 26;
// None of them is above this: a stretch with no byte up to it is all text.
inline constexpr std::uint8_t kHighestLineByte = kEndMarker;
static_assert(kDroppedByte <= kHighestLineByte && kLineFeed <= kHighestLineByte &&
              kCarriageReturn <= kHighestLineByte);

enum class ByteRole : std::uint8_t {
  text,          // goes into the line
  dropped,       // read, but never part of a line
  endsLine,      // ends the line before it and is not part of it
  joinsLineEnd,  // the LF of a CR LF: part of the line end right before it
  endsData,      // the data ends before it; it stays unread
};

// Which of the bytes the rule tells apart a byte is, in lanes: `bool` for one byte, or
// `std::uint64_t` for 64 bytes with one bit each. The rule below is written once for both.
template <class Lanes>
struct LineBytes {
  Lanes carriageReturn{};
  Lanes lineFeed{};
  Lanes dropped{};
  Lanes endMarker{};
};

// The roles of the bytes that are not text, in the same lanes.
template <class Lanes>
struct LineRoles {
  Lanes endsLine{};
  Lanes joinsLineEnd{};
  Lanes dropped{};
  Lanes endsData{};
};

namespace lanes {
constexpr bool both(bool a, bool b) { return a && b; }
constexpr bool either(bool a, bool b) { return a || b; }
constexpr bool without(bool a, bool b) { return a && !b; }
constexpr std::uint64_t both(std::uint64_t a, std::uint64_t b) { return a & b; }
constexpr std::uint64_t either(std::uint64_t a, std::uint64_t b) { return a | b; }
constexpr std::uint64_t without(std::uint64_t a, std::uint64_t b) { return a & ~b; }
}  // namespace lanes

// The rule: the roles of `bytes`, each given the byte right before it in `before`.
template <class Lanes>
constexpr LineRoles<Lanes> lineRoles(const LineBytes<Lanes>& bytes,
                                     const LineBytes<Lanes>& before) {
  using namespace lanes;
  const Lanes joins = both(bytes.lineFeed, before.carriageReturn);
  return {without(either(bytes.carriageReturn, bytes.lineFeed), joins), joins, bytes.dropped,
          bytes.endMarker};
}

constexpr LineBytes<bool> lineBytesOf(std::uint8_t byte) {
  return {byte == kCarriageReturn, byte == kLineFeed, byte == kDroppedByte, byte == kEndMarker};
}

// The role of `byte` given the byte before it; at the start of the data, or where the byte
// before has been taken with an earlier line end, nothing stands before it.
constexpr ByteRole lineRole(std::uint8_t byte, const LineBytes<bool>& before) {
  const LineRoles<bool> roles = lineRoles(lineBytesOf(byte), before);
  if (roles.endsData) return ByteRole::endsData;
  if (roles.dropped) return ByteRole::dropped;
  if (roles.endsLine) return ByteRole::endsLine;
  if (roles.joinsLineEnd) return ByteRole::joinsLineEnd;
  return ByteRole::text;
}
constexpr ByteRole lineRole(std::uint8_t byte, std::uint8_t before) {
  return lineRole(byte, lineBytesOf(before));
}
constexpr ByteRole lineRole(std::uint8_t byte) { return lineRole(byte, LineBytes<bool>{}); }

// Whether a line end at `ending` may take the byte after it with it (so a reader must see that
// byte before it knows where the next line starts): whether a byte of any kind would join it.
constexpr bool lineEndMayGoOn(std::uint8_t ending) {
  const LineBytes<bool> before = lineBytesOf(ending);
  constexpr LineBytes<bool> kKinds[] = {{true, false, false, false},
                                        {false, true, false, false},
                                        {false, false, true, false},
                                        {false, false, false, true},
                                        {false, false, false, false}};
  for (const LineBytes<bool>& next : kKinds) {
    if (lineRoles(next, before).joinsLineEnd) return true;
  }
  return false;
}

}  // namespace korvelt
