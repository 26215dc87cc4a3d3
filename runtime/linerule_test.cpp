/*
 * Checks the line rule in three ways: chosen byte pairs against the role expected of them, the
 * look-ahead question for all 256 byte values, and the 64-lane form against the one-byte form for
 * every pair.
 */
#include "runtime/linerule.h"

#include <gtest/gtest.h>

#include <vector>

namespace korvelt {
namespace {

struct RoleCase {
  const char* name;
  std::uint8_t byte;
  std::uint8_t before;
  ByteRole role;
};

TEST(LineRule, RoleOfAByteGivenTheByteBefore) {
  // The rule sees one byte back and no further, so in CR, 0, LF the LF finds the 0 before it and
  // ends a second line instead of joining the CR.
  const std::vector<RoleCase> cases = {
      {"CrEndsALine", 13, 'a', ByteRole::endsLine},
      {"CrAfterCrEndsAnEmptyLine", 13, 13, ByteRole::endsLine},
      {"LfAfterCrIsOneEnd", 10, 13, ByteRole::joinsLineEnd},
      {"LfAloneEndsALine", 10, 'a', ByteRole::endsLine},
      {"LfAfterLfEndsAnEmptyLine", 10, 10, ByteRole::endsLine},
      {"LfAfterDroppedByteEndsALine", 10, 0, ByteRole::endsLine},
      {"CrAfterLfEndsALine", 13, 10, ByteRole::endsLine},
      {"ZeroIsDropped", 0, 'a', ByteRole::dropped},
      {"MarkerEndsTheData", 26, 13, ByteRole::endsData},
      {"LetterIsText", 'a', 13, ByteRole::text},
      {"HighByteIsText", 0xff, 10, ByteRole::text},
      {"ByteBelowTheMarkerIsText", 9, 13, ByteRole::text},
  };
  for (const RoleCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(lineRole(row.byte, row.before), row.role);
  }
  EXPECT_EQ(lineRole(10), ByteRole::endsLine);  // at the start of the data
}

// The argument need not be a line end: any byte value gets an answer, and 10 gives false because a
// LF joins nothing but a CR.
TEST(LineRule, OnlyACrLineEndMayGoOn) {
  for (int byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(lineEndMayGoOn(static_cast<std::uint8_t>(byte)), byte == 13) << byte;
  }
}

// The 64-lane form gives every pair of bytes the role that the one-byte form gives.
TEST(LineRule, SixtyFourBytesAtOnceAsOneByOne) {
  for (int before = 0; before < 256; ++before) {
    for (int byte = 0; byte < 256; ++byte) {
      const LineBytes<bool> one = lineBytesOf(static_cast<std::uint8_t>(byte));
      const LineBytes<bool> previous = lineBytesOf(static_cast<std::uint8_t>(before));
      // Lane 5 holds the pair; the other lanes hold nothing the rule looks at.
      auto lane = [](bool set) { return set ? std::uint64_t{1} << 5 : 0; };
      // Both arguments use the same lane, as lineRoles does no shifting itself: the caller lines
      // up each byte with the one before it. For CR then LF both masks are 32, so joinsLineEnd is
      // 32 and endsLine is 32 & ~32 = 0.
      const LineRoles<std::uint64_t> roles =
          lineRoles(LineBytes<std::uint64_t>{lane(one.carriageReturn), lane(one.lineFeed),
                                             lane(one.dropped), lane(one.endMarker)},
                    LineBytes<std::uint64_t>{lane(previous.carriageReturn), lane(previous.lineFeed),
                                             lane(previous.dropped), lane(previous.endMarker)});
      const ByteRole role =
          lineRole(static_cast<std::uint8_t>(byte), static_cast<std::uint8_t>(before));
      // A text byte needs no check of its own: its role makes all four right-hand sides false, so
      // every mask must be zero.
      ASSERT_EQ(roles.endsLine != 0, role == ByteRole::endsLine) << before << " " << byte;
      ASSERT_EQ(roles.joinsLineEnd != 0, role == ByteRole::joinsLineEnd) << before << " " << byte;
      ASSERT_EQ(roles.dropped != 0, role == ByteRole::dropped) << before << " " << byte;
      ASSERT_EQ(roles.endsData != 0, role == ByteRole::endsData) << before << " " << byte;
    }
  }
}

}  // namespace
}  // namespace korvelt
