#include "runtime/fastscan/bytefinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvelt {
namespace {

using namespace std::string_literals;

// Every chunk a finder puts out, asking for `room` at a time until it has looked at them all.
std::vector<FoundChunk> allFound(const ByteFinder& finder, const std::vector<std::uint8_t>& data,
                                 std::size_t from, std::size_t end, PatternEnds pattern,
                                 std::size_t room) {
  std::vector<FoundChunk> found;
  std::vector<FoundChunk> batch(room);
  for (std::size_t next = from; next < end;) {
    const std::size_t before = next;
    const std::size_t count =
        finder.find(data.data(), next, end, pattern, batch.data(), room, next);
    EXPECT_LE(count, room);
    EXPECT_GT(next, before);  // each call goes on
    EXPECT_EQ((next - from) % kChunkBytes, 0u);
    found.insert(found.end(), batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(count));
    if (count < room) {
      EXPECT_GE(next, end);  // only a full batch stops before the end
    }
  }
  return found;
}

bool sameChunks(const std::vector<FoundChunk>& a, const std::vector<FoundChunk>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t at = 0; at < a.size(); ++at) {
    const ChunkBits& x = a[at].bits;
    const ChunkBits& y = b[at].bits;
    if (a[at].base != b[at].base || x.carriageReturns != y.carriageReturns ||
        x.lineFeeds != y.lineFeeds || x.candidates != y.candidates || x.rare != y.rare) {
      return false;
    }
  }
  return true;
}

TEST(ByteFinder, PortableBitsOfOneChunk) {
  std::vector<std::uint8_t> data(kChunkBytes + kFinderReach, 'x');
  data[3] = 13;
  data[4] = 10;
  data[10] = 'T';
  data[21] = ':';  // eleven bytes on: a candidate at 10
  data[30] = 'T';  // with no ':' behind it: none
  data[20] = 0;
  data[63] = 26;
  data[64] = 13;  // the next chunk's
  const PatternEnds pattern{'T', ':', 11};
  const std::vector<FoundChunk> found =
      allFound(portableByteFinder(), data, 0, kChunkBytes, pattern, 4);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].base, 0u);
  EXPECT_EQ(found[0].bits.carriageReturns, std::uint64_t{1} << 3);
  EXPECT_EQ(found[0].bits.lineFeeds, std::uint64_t{1} << 4);
  EXPECT_EQ(found[0].bits.candidates, std::uint64_t{1} << 10);
  EXPECT_EQ(found[0].bits.rare, std::uint64_t{1} << 20 | std::uint64_t{1} << 63);
  const RareBits rare = rareBitsOf(data.data());
  EXPECT_EQ(rare.zeros, std::uint64_t{1} << 20);
  EXPECT_EQ(rare.endMarkers, std::uint64_t{1} << 63);
}

TEST(ByteFinder, ChunksWithNothingSoughtAreNotGiven) {
  // Plain letters, bytes from 128 up, tabs and the pattern's first byte alone are not sought.
  std::vector<std::uint8_t> data(4 * kChunkBytes + kFinderReach, 'a');
  std::fill(data.begin() + 64, data.begin() + 128, 0xdb);
  data[130] = 9;
  data[200] = 'T';
  for (const ByteFinder* finder : byteFinders()) {
    SCOPED_TRACE(finder->name);
    EXPECT_TRUE(allFound(*finder, data, 0, 4 * kChunkBytes, {'T', ':', 11}, 8).empty());
  }
}

// Both ways of telling bytes 0 and 26 apart give what each byte is, for chunks with a few of
// them and for chunks full of them, at every place of the chunk.
TEST(ByteFinder, RareBitsTellZerosFromEndMarkers) {
  std::mt19937 random(26);
  for (int round = 0; round < 2000; ++round) {
    std::vector<std::uint8_t> chunk(kChunkBytes);
    const auto share = random() % 100;
    RareBits expected{};
    for (std::size_t at = 0; at < kChunkBytes; ++at) {
      const auto kind = random() % 100;
      chunk[at] = kind >= share ? static_cast<std::uint8_t>(1 + random() % 255) : kind % 2 ? 0 : 26;
      if (chunk[at] == 26) chunk[at] = kind % 3 == 0 ? 26 : 27;  // 27 and 25 sit beside 26
      if (chunk[at] == 0) expected.zeros |= std::uint64_t{1} << at;
      if (chunk[at] == 26) expected.endMarkers |= std::uint64_t{1} << at;
    }
    const std::uint64_t rare = expected.zeros | expected.endMarkers;
    SCOPED_TRACE(testing::Message() << "round " << round);
    const RareBits whole = rareBitsOf(chunk.data());
    EXPECT_EQ(whole.zeros, expected.zeros);
    EXPECT_EQ(whole.endMarkers, expected.endMarkers);
    const RareBits byBits = rareBitsOf(chunk.data(), rare);
    EXPECT_EQ(byBits.zeros, expected.zeros);
    EXPECT_EQ(byBits.endMarkers, expected.endMarkers);
    if (HasFailure()) return;
  }
}

// Buffers of every kind against the portable finder: runs of each byte sought, the pattern's
// ends near and across chunk edges, long quiet stretches, bytes from 128 up; every start, end
// and batch size.
TEST(ByteFinder, EveryFinderFindsWhatThePortableOneFinds) {
  const std::vector<std::uint8_t> alphabet = {0,   9,   10,  13,   26,   27,
                                              'T', ':', 'a', 0x80, 0xdb, 0xff};
  const std::vector<PatternEnds> patterns = {
      {'T', ':', 11}, {0, 0, 0}, {13, 10, 1}, {'a', 'a', 63}};
  std::mt19937 random(41);
  for (int round = 0; round < 400; ++round) {
    const std::size_t length = random() % 1500;
    std::vector<std::uint8_t> data(length + kFinderReach + kChunkBytes);
    const bool quiet = random() % 3 == 0;  // mostly letters, a sought byte here and there
    for (std::uint8_t& byte : data) {
      byte = quiet && random() % 100 != 0 ? 'a' : alphabet[random() % alphabet.size()];
    }
    const std::size_t from = (random() % (length / kChunkBytes + 1)) * kChunkBytes;
    const PatternEnds pattern = patterns[random() % patterns.size()];
    const std::size_t room = std::vector<std::size_t>{1, 2, 5, 32}[random() % 4];
    const std::vector<FoundChunk> expected =
        allFound(portableByteFinder(), data, from, length, pattern, room);
    for (const ByteFinder* finder : byteFinders()) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << finder->name);
      EXPECT_TRUE(sameChunks(allFound(*finder, data, from, length, pattern, room), expected));
    }
  }
}

// Plain text with a line end in every stretch of two chunks is passed over up to what stops
// it: byte 0, byte 26, a candidate, two chunks without a line byte, or the end.
TEST(ByteFinder, PassesPlainChunksUpToWhatStopsThem) {
  constexpr std::size_t kChunks = 12;
  constexpr PatternEnds kPattern{'T', ':', 11};
  struct Case {
    const char* what;
    std::size_t at;  // where the byte goes
    std::uint8_t byte;
    std::size_t passedTo;
  };
  const std::vector<Case> cases = {
      {"nothing", 0, 'a', kChunks * kChunkBytes},
      {"byte 0", 5 * kChunkBytes + 7, 0, 5 * kChunkBytes},
      {"byte 26", 3 * kChunkBytes, 26, 3 * kChunkBytes},
      {"a candidate", 7 * kChunkBytes + 63, 'T', 7 * kChunkBytes},
      {"the pattern's first byte alone", 7 * kChunkBytes + 3, 'T', kChunks * kChunkBytes},
      {"a tab", 2 * kChunkBytes, 9, kChunks * kChunkBytes},
  };
  for (const Case& test : cases) {
    std::vector<std::uint8_t> data(kChunks * kChunkBytes + kFinderReach, 'a');
    for (std::size_t at = 0; at < kChunks * kChunkBytes; at += 2 * kChunkBytes) data[at + 40] = 10;
    data[7 * kChunkBytes + 63 + 11] = ':';
    data[test.at] = test.byte;
    for (const ByteFinder* finder : byteFinders()) {
      SCOPED_TRACE(testing::Message() << test.what << ", " << finder->name);
      EXPECT_EQ(finder->passPlain(data.data(), 0, kChunks * kChunkBytes, kPattern, 2),
                test.passedTo);
      // Stretches of two chunks counted from chunk 1 have a line byte each too, and the end
      // cuts the last chunk that reaches past it.
      EXPECT_EQ(finder->passPlain(data.data(), kChunkBytes, kChunks * kChunkBytes - 1, kPattern, 2),
                std::min(test.passedTo, (kChunks - 1) * kChunkBytes));
    }
  }
  // Stretches of three chunks counted from chunk 2: chunks 2 to 4 hold a line byte, chunks 5
  // to 7 do not.
  std::vector<std::uint8_t> data(kChunks * kChunkBytes + kFinderReach, 'a');
  data[3 * kChunkBytes] = 13;
  data[9 * kChunkBytes] = 13;
  for (const ByteFinder* finder : byteFinders()) {
    SCOPED_TRACE(finder->name);
    EXPECT_EQ(finder->passPlain(data.data(), 2 * kChunkBytes, kChunks * kChunkBytes, kPattern, 3),
              5 * kChunkBytes);
    // Chunks 2 to 9 hold both; the last stretch, cut short by the end, needs none.
    EXPECT_EQ(finder->passPlain(data.data(), 2 * kChunkBytes, kChunks * kChunkBytes, kPattern, 8),
              kChunks * kChunkBytes);
  }
}

// Plain text with line bytes near and far apart and a sought byte now and then: every finder
// passes what the portable one passes, for every start, end and stretch.
TEST(ByteFinder, EveryFinderPassesWhatThePortableOnePasses) {
  const std::vector<std::uint8_t> rare = {0, 9, 26, 27, 'T', ':', 0x80, 0xff};
  const std::vector<PatternEnds> patterns = {{'T', ':', 11}, {13, 10, 1}, {'a', 'a', 63}};
  std::mt19937 random(42);
  for (int round = 0; round < 400; ++round) {
    const std::size_t length = random() % 3000;
    std::vector<std::uint8_t> data(length + kFinderReach + kChunkBytes);
    const auto lineShare = 1 + random() % 100;  // of line bytes, per 1000
    const auto rareShare = random() % 20;       // of the others, per 10000
    for (std::uint8_t& byte : data) {
      byte = random() % 1000 < lineShare    ? (random() % 2 == 0 ? 13 : 10)
             : random() % 10000 < rareShare ? rare[random() % rare.size()]
                                            : 'a';
    }
    const std::size_t from = (random() % (length / kChunkBytes + 1)) * kChunkBytes;
    const PatternEnds pattern = patterns[random() % patterns.size()];
    const std::size_t stretch = 1 + random() % 6;
    const std::size_t expected =
        portableByteFinder().passPlain(data.data(), from, length, pattern, stretch);
    EXPECT_EQ((expected - from) % kChunkBytes, 0u);
    for (const ByteFinder* finder : byteFinders()) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << finder->name);
      EXPECT_EQ(finder->passPlain(data.data(), from, length, pattern, stretch), expected);
    }
  }
}

struct PatternPass {
  std::size_t stop;
  std::vector<std::size_t> starts;
  bool operator==(const PatternPass&) const = default;
};

PatternPass passPatterns(const ByteFinder& finder, const std::vector<std::uint8_t>& data,
                         std::size_t from, std::size_t end, std::string_view pattern,
                         std::size_t stretch, std::size_t room = 256, bool lineByteBefore = false) {
  const PatternEnds ends{static_cast<std::uint8_t>(pattern.front()),
                         static_cast<std::uint8_t>(pattern.back()), pattern.size() - 1};
  std::vector<std::size_t> starts(room);
  std::size_t count = room + 1;
  const std::size_t stop = finder.passPatterns(
      data.data(), from, end, ends, reinterpret_cast<const std::uint8_t*>(pattern.data()),
      pattern.size(), stretch, lineByteBefore, starts.data(), room, count);
  EXPECT_LE(count, room);
  starts.resize(count);
  return {stop, starts};
}

// A pass through patterns keeps the first whole pattern after each line byte, goes on through
// chunks that hold them, and stops where passPlain would for any other reason, or where the
// room left might not hold a chunk's patterns.
TEST(ByteFinder, PassesPatternsKeepingTheFirstAfterEachLineByte) {
  constexpr std::size_t kChunks = 8;
  constexpr std::string_view kLabel = "Time Logged:";
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::string>> put;  // bytes put at places
    PatternPass passed;
    std::size_t room = 256;
  };
  const std::size_t end = kChunks * kChunkBytes;
  const std::vector<Case> cases = {
      {"nothing", {}, {end, {}}},
      {"one pattern", {{70, "Time Logged:"}}, {end, {70}}},
      {"two in one line", {{70, "Time Logged:"}, {90, "Time Logged:"}}, {end, {70}}},
      {"two lines", {{70, "Time Logged:"}, {88, "\n"}, {90, "Time Logged:"}}, {end, {70, 90}}},
      {"a line byte between in the next chunk",
       {{120, "Time Logged:"}, {140, "\r"}, {150, "Time Logged:"}},
       {end, {120, 150}}},
      {"one in the same line in the next chunk, after a line byte",
       {{66, "\n"}, {70, "Time Logged:"}, {130, "Time Logged:"}},
       {end, {70}}},
      {"a CR at a chunk's last byte, its LF and a pattern behind them in the next",
       {{70, "Time Logged:"}, {127, "\r\nTime Logged:"}},
       {end, {70, 129}}},
      {"zeros in front of a line across two chunks",
       {{120, "\n"s + std::string(20, '\0')}},
       {end, {}}},
      {"a candidate that is not the pattern first",
       {{70, "Tim  Logged:"}, {90, "Time Logged:"}},
       {end, {90}}},
      {"from the first byte", {{0, "Time Logged:"}}, {end, {0}}},
      {"across chunks", {{60, "Time Logged:"}}, {end, {60}}},
      {"byte 0 stops the chunk before its pattern",
       {{70, "Time Logged:"}, {200, "Time Logged:"}, {230, std::string(1, '\0')}},
       {192, {70}}},
      {"byte 26", {{300, "\x1a"}}, {256, {}}},
      {"zeros after a line byte", {{179, std::string(3, '\0')}, {200, "\r\0\n\0"s}}, {end, {}}},
      {"a zero after a pattern",
       {{70, "Time Logged:"}, {180, "Time Logged: \0"s}},
       {192, {70, 180}}},
      {"a zero inside a pattern", {{140, "Time\0 Logged: 3"s}}, {128, {}}},
      {"a zero after text", {{310, "x\0"s}}, {256, {}}},
      {"no room for a chunk more", {{70, "Time Logged:"}, {200, "Time Logged:"}}, {192, {70}}, 64},
  };
  for (const Case& test : cases) {
    std::vector<std::uint8_t> data(end + kFinderReach, 'a');
    // A line byte in every other chunk, away from the patterns.
    for (std::size_t at = 0; at < end; at += 2 * kChunkBytes) data[at + 50] = 10;
    for (const auto& [at, bytes] : test.put)
      std::copy(bytes.begin(), bytes.end(), data.begin() + at);
    for (const ByteFinder* finder : byteFinders()) {
      SCOPED_TRACE(testing::Message() << test.what << ", " << finder->name);
      EXPECT_EQ(passPatterns(*finder, data, 0, end, kLabel, 2, test.room), test.passed);
    }
  }
  // A zero at the start of the pass follows a line byte only if the byte before it is one.
  {
    std::vector<std::uint8_t> data(end + kFinderReach, 'a');
    for (std::size_t at = 0; at < end; at += kChunkBytes) data[at + 20] = 10;
    data[0] = 0;
    for (const ByteFinder* finder : byteFinders()) {
      SCOPED_TRACE(finder->name);
      EXPECT_EQ(passPatterns(*finder, data, 0, end, kLabel, 2, 256, true), (PatternPass{end, {}}));
      EXPECT_EQ(passPatterns(*finder, data, 0, end, kLabel, 2, 256, false), (PatternPass{0, {}}));
    }
  }
  // Two chunks without a line byte stop the pass at the first of them, after their patterns.
  std::vector<std::uint8_t> data(end + kFinderReach, 'a');
  data[10] = 13;
  std::copy(kLabel.begin(), kLabel.end(), data.begin() + 140);
  for (const ByteFinder* finder : byteFinders()) {
    SCOPED_TRACE(finder->name);
    EXPECT_EQ(passPatterns(*finder, data, 0, end, kLabel, 2), (PatternPass{128, {140}}));
  }
}

// Lines with patterns, cut ones and look-alikes, and now and then a rare byte: every finder
// passes and keeps what the portable one does, for patterns of every length.
TEST(ByteFinder, EveryFinderPassesPatternsAsThePortableOneDoes) {
  const std::vector<std::string> patterns = {"Time Logged:", "T", "ab", "Time Logged: and more"};
  std::mt19937 random(12);
  for (int round = 0; round < 400; ++round) {
    const std::string& pattern = patterns[random() % patterns.size()];
    const std::size_t length = random() % 4000;
    std::vector<std::uint8_t> data;
    while (data.size() < length + kFinderReach + kChunkBytes) {
      const auto kind = random() % 100;
      const std::string piece =
          kind < 30   ? pattern
          : kind < 40 ? pattern.substr(0, random() % pattern.size())
          : kind < 60 ? std::string(1, random() % 2 == 0 ? 13 : 10)
          : kind < 61 ? std::string(1, random() % 2 == 0 ? 0 : 26)
          : kind < 64 ? "\n"s + std::string(random() % 3, '\0')
                      : std::string(random() % 40, static_cast<char>('a' + random() % 26));
      data.insert(data.end(), piece.begin(), piece.end());
    }
    const std::size_t from = (random() % (length / kChunkBytes + 1)) * kChunkBytes;
    const std::size_t stretch = 1 + random() % 4;
    const std::size_t room = 64 + random() % 100;
    const bool lineByteBefore = random() % 2 == 0;
    const PatternPass expected = passPatterns(portableByteFinder(), data, from, length, pattern,
                                              stretch, room, lineByteBefore);
    for (const ByteFinder* finder : byteFinders()) {
      SCOPED_TRACE(testing::Message() << "round " << round << ", " << finder->name);
      EXPECT_EQ(passPatterns(*finder, data, from, length, pattern, stretch, room, lineByteBefore),
                expected);
    }
  }
}

// The family is asked of the compiler here, not of the build's decision, so that a build
// that took the wrong family (and fell back on the portable finder) fails: every x86-64
// processor has SSE2, every aarch64 one NEON.
TEST(ByteFinder, TheBestIsTheWidestThatTheProcessorFamilyHas) {
#if defined(__x86_64__) || defined(_M_X64)
  const std::string widest = __builtin_cpu_supports("avx2") ? "avx2" : "sse2";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const std::string widest = "neon";
#else
  const std::string widest = "portable";
#endif
  EXPECT_EQ(bestByteFinder().name, widest);
  RecordProperty("bestByteFinder", bestByteFinder().name);
}

TEST(ByteFinder, ThePortableOneIsLastAndEveryOneIsNamed) {
  const std::span<const ByteFinder* const> finders = byteFinders();
  ASSERT_FALSE(finders.empty());
  EXPECT_EQ(finders.back(), &portableByteFinder());
  EXPECT_EQ(&bestByteFinder(), finders.front());
  for (const ByteFinder* finder : finders) EXPECT_FALSE(std::string(finder->name).empty());
}

}  // namespace
}  // namespace korvelt
