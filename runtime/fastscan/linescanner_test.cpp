#include "runtime/fastscan/linescanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/runstate.h"
#include "runtime/textfile.h"
#include "testing/fakedos.h"
#include "testing/scannedlines.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

using namespace std::string_literals;

// Whether the scanner gives the lines of readLine over `log`, in blocks of each size and
// with each finder; else which of them does not, and where.
testing::AssertionResult scansAsReadLine(std::string_view log, std::size_t plainBound,
                                         std::initializer_list<std::size_t> blockSizes,
                                         std::span<const ByteFinder* const> finders = byteFinders(),
                                         std::optional<int> refusedRead = std::nullopt) {
  const Seen expected = linesOfReadLine(log, plainBound, refusedRead);
  for (std::size_t blockBytes : blockSizes) {
    for (const ByteFinder* finder : finders) {
      FakeDos blocks;
      putLog(blocks, log, refusedRead);
      const Seen actual = scanInBlocks(blocks, plainBound, blockBytes, *finder);
      if (actual == expected) continue;
      return testing::AssertionFailure()
             << "block " << blockBytes << ", " << finder->name << ", plain below " << plainBound
             << ": " << firstDifference(actual, expected);
    }
  }
  return testing::AssertionSuccess();
}

// Logs that put every rule of the line ends where block edges fall: short and long lines,
// every line end, bytes 0 and 26, the pattern whole, cut, doubled and at the ends of lines,
// bytes from 128 up.
std::string randomLog(std::mt19937& random) {
  static const std::vector<std::string> pieces = {"\r\n",
                                                  "\r",
                                                  "\n",
                                                  "\r\r\n",
                                                  "\n\r",
                                                  std::string(1, '\0'),
                                                  "Time Logged:",
                                                  " 30",
                                                  "Time",
                                                  " Logged:",
                                                  "T",
                                                  ":",
                                                  "Time Logged: 5",
                                                  "xTime Logged:Time Logged:",
                                                  "Time\0 Logged: 7"s,
                                                  "abc",
                                                  "Caller 17 logged on at 2400 baud",
                                                  "Caf\x82 \xb0\xb1\xb2"};
  std::string log;
  const std::size_t pieceCount = random() % 200;
  for (std::size_t i = 0; i < pieceCount; ++i) {
    const auto kind = random() % 100;
    if (kind < 80) {
      log += pieces[random() % pieces.size()];
    } else if (kind < 95) {
      log += std::string(random() % 300, static_cast<char>('a' + random() % 26));
    } else if (kind < 99) {
      // Long stretches with nothing to find, of plain letters and of bytes from 128 up.
      log += std::string(random() % 3000, random() % 2 == 0 ? 'L' : '\xdb');
    } else {
      log += '\x1a';
    }
  }
  return log;
}

TEST(LineScanner, GivesTheLinesOfReadLineWhateverTheBlockSize) {
  std::mt19937 random(17);
  for (int round = 0; round < 300; ++round) {
    const std::span<const ByteFinder* const> finders = byteFinders();
    const ByteFinder* finder = finders[static_cast<std::size_t>(round) % finders.size()];
    const std::string log = randomLog(random);
    const std::size_t plainBound =
        std::vector<std::size_t>{0, 1, 5, 64, 65, 100, 1000, 100000}[random() % 8];
    const std::size_t blockBytes =
        std::vector<std::size_t>{1, 2, 3, 7, 13, 64, 100, 512, 4096, 65536}[random() % 10];
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_TRUE(scansAsReadLine(log, plainBound, {blockBytes}, {&finder, 1}));
  }
}

// Lines of every length up to two chunks of 64 bytes, so that every line end, and both
// halves of every CR LF, fall on every place of a chunk and of a block.
TEST(LineScanner, LineEndsOnEveryPlaceOfAChunk) {
  const std::vector<std::pair<std::string, std::string>> lineEnds = {
      {"\r\n", "\r\n"}, {"\r", "\r"}, {"\n", "\n"}, {"\r\n", "\r"}, {"\r", "\r\n"}, {"\n", "\r"}};
  for (const auto& [even, odd] : lineEnds) {
    for (std::size_t length = 0; length <= 130; ++length) {
      std::string log = "x";  // shifts every line by one byte against the chunks
      for (int line = 0; line < 12; ++line) {
        std::string text(length, static_cast<char>('a' + line));
        if (length >= kScannedPattern.size() && line % 3 == 0)
          text.replace(0, kScannedPattern.size(), kScannedPattern);
        log += text + (line % 2 == 0 ? even : odd);
      }
      SCOPED_TRACE(testing::Message() << "lines of " << length);
      ASSERT_TRUE(scansAsReadLine(log, 100, {64, 65, 128, 4096}));
    }
  }
}

// Runs of byte 0 of every length around a chunk's, before and after labels, line ends and
// byte 26, and across block ends: the lines are those of readLine.
TEST(LineScanner, RunsOfByteZeroAnywhere) {
  const std::vector<std::string> around = {"Time Logged: 5\r\n", "\r", "\n",  "\r\n",
                                           "Time Logged:",       "T",  "abc", "\x1a"};
  std::mt19937 random(0);
  for (std::size_t run : {1, 2, 7, 8, 9, 63, 64, 65, 127, 128, 129, 1000, 5000}) {
    for (int round = 0; round < 12; ++round) {
      std::string log;
      for (int piece = 0; piece < 10; ++piece) {
        log += around[random() % around.size()];
        if (random() % 2 == 0) log += std::string(run, '\0');
      }
      if (round % 3 == 0) std::erase(log, '\x1a');
      SCOPED_TRACE(testing::Message() << "runs of " << run << ", round " << round);
      ASSERT_TRUE(scansAsReadLine(log, 100, {7, 64, 100, 4096}));
    }
  }
}

// Zeros in front of a line's text, in runs that start at every place of a chunk and reach
// across chunk ends, among short plain lines that are counted a chunk at a time: in front of
// the last line of such a stretch, of a label, of a LF after a CR, of byte 26, of the end.
TEST(LineScanner, ByteZeroInFrontOfLines) {
  const std::vector<std::string> texts = {"ab", "Time Logged: 4", "", "x\0y", "\n", "q", "\x1a"};
  for (std::size_t run : {1, 5, 63, 64, 65, 130}) {
    for (std::size_t shift = 0; shift < 64; shift += 9) {
      std::string log(shift, 'p');
      for (std::size_t line = 0; line < 60; ++line) {
        if (line % 5 != 4) log += std::string(line % 3 == 0 ? run : 1 + line % 4, '\0');
        log += texts[(line * 5 + run + shift) % texts.size()];
        log += line % 2 == 0 ? "\r" : "\n";
      }
      log += std::string(run, '\0');
      for (const bool withEndMarker : {false, true}) {
        std::string file = log;
        if (!withEndMarker) std::erase(file, '\x1a');
        SCOPED_TRACE(testing::Message()
                     << "runs of " << run << ", shift " << shift << ", byte 26 " << withEndMarker);
        ASSERT_TRUE(scansAsReadLine(file, 100, {64, 100, 4096}));
      }
    }
  }
}

// A CR on the last byte of a chunk, chunks that hold no byte the finder seeks, then a LF on
// the first byte of the next chunk it finds: the LF ends a line of its own, whatever the
// chunk of the CR and the chunk of the LF hold besides.
TEST(LineScanner, ChunkSeamsAcrossQuietChunks) {
  // The chunks are 64 bytes each; a chunk of a label and a line comes first.
  const std::string first = "Time Logged: 1\r\n" + std::string(46, 'p') + "\r\n";
  const std::vector<std::pair<const char*, std::string>> crChunks = {
      {"short lines", "ab\r\ncd\ne\r" + std::string(54, 'f')},
      {"a line of its own", std::string(63, 'a')},
      {"a label", "Time Logged: 7" + std::string(49, 'a')},
      {"byte 0", "a\0b"s + std::string(60, 'a')},
  };
  const std::vector<std::pair<const char*, std::string>> lfChunks = {
      {"line ends", "cd\r\nef\n"},
      {"byte 0", "c\0d\r\nef\n"s},
      {"byte 26", "cd\r\n\x1aTime Logged: 9\r\n"},
      {"a label", "Time Logged: 5\r\nef\n"},
  };
  for (const auto& [crName, crChunk] : crChunks) {
    for (std::size_t quiet = 1; quiet <= 3; ++quiet) {
      for (const auto& [lfName, lfChunk] : lfChunks) {
        // The LF's chunk ends in a line end of its own, so that what follows is not in it.
        std::string lfChunkWhole = "\n" + lfChunk;
        lfChunkWhole += std::string(63 - lfChunkWhole.size(), 'z') + "\n";
        const std::string log = first + crChunk + "\r" + std::string(quiet * 64, 'x') +
                                lfChunkWhole + "gh\r\nTime Logged: 2\r\nend";
        for (std::size_t plainBound : {100, 150, 300, 1000}) {
          SCOPED_TRACE(testing::Message()
                       << "CR after " << crName << ", " << quiet << " quiet, LF before " << lfName);
          ASSERT_TRUE(scansAsReadLine(log, plainBound, {100, 128, 4096, 65536}));
        }
      }
    }
  }
}

// The best finder, adding up the bytes that its passPlain passes over.
std::size_t bytesPassed = 0;
std::size_t countedPass(const std::uint8_t* data, std::size_t from, std::size_t end,
                        PatternEnds pattern, std::size_t stretch) {
  const std::size_t to = bestByteFinder().passPlain(data, from, end, pattern, stretch);
  bytesPassed += to - from;
  return to;
}

// More plain lines in a row than are counted, passed over by stretches: the lines around them
// are those of readLine, with long lines hidden among them (just under and over the bound,
// and about as long as two stretches), labels, bytes 0 and 26, every line end, and runs of
// lines that end where a stretch or a block does.
TEST(LineScanner, LongRunsOfPlainLines) {
  const std::vector<std::string> lineEnds = {"\r\n", "\r", "\n"};
  const ByteFinder counting{"counting", bestByteFinder().find, &countedPass,
                            bestByteFinder().passPatterns};
  std::mt19937 random(64);
  std::size_t bytesScanned = 0;
  bytesPassed = 0;
  for (int round = 0; round < 150; ++round) {
    const std::size_t plainBound =
        std::vector<std::size_t>{128, 129, 200, 256, 1000, 4000}[random() % 6];
    const std::size_t stretches = 2 * (plainBound / 128) * 64;
    std::string log;
    while (log.size() < 30000) {
      // About one line in seventy is notable.
      const auto kind = random() % 1000;
      std::size_t length = random() % (kind < 600 ? 20 : 127);
      if (kind >= 985 && kind < 991) {
        const std::size_t around = kind % 2 == 0 ? plainBound : stretches;
        length = around - 3 + random() % 6;
      }
      std::string line(length, static_cast<char>('a' + random() % 26));
      if (kind >= 991 && kind < 995 && length >= kScannedPattern.size()) {
        line.replace(random() % (length - kScannedPattern.size() + 1), kScannedPattern.size(),
                     kScannedPattern);
      } else if (kind >= 995 && kind < 998 && length > 0) {
        line[random() % length] = '\0';
      } else if (kind >= 998 && round % 4 == 0) {
        line += '\x1a';
      }
      log += line + lineEnds[random() % lineEnds.size()];
    }
    std::vector<const ByteFinder*> finders(byteFinders().begin(), byteFinders().end());
    finders.push_back(&counting);
    SCOPED_TRACE(testing::Message() << "round " << round);
    ASSERT_TRUE(scansAsReadLine(log, plainBound, {100, 200, 4096, 65536}, finders));
    bytesScanned += 4 * log.size();
  }
  // The stretches passed over are a good share of what was scanned (about a seventh: each run
  // is counted line by line for its first 64 lines).
  EXPECT_GT(bytesPassed, bytesScanned / 10);
}

// Once the caller gives matches only, the scan finds them by the pattern alone: the same
// matches, and the same other notable lines, around long lines, byte 0 in lines and in front
// of them, byte 26, doubled and cut patterns, look-alikes and labels at the ends of lines and
// blocks; and the plain counts tell wherever a line not given in full stands.
TEST(LineScanner, GivingMatchesOnlyFindsThemByThePatternAlone) {
  const std::vector<std::string> lineEnds = {"\r\n", "\r", "\n"};
  // Fields with bytes below 32 and from 127 up, which are text to the line rule.
  const std::vector<std::string> fields = {
      " 30", " 5 min", "", "7", " 12 Time Logged: 9", "\t30", "\0015", "4\037", "\177\3771"};
  std::mt19937 random(33);
  int patternOnly = 0;  // matches given pattern only
  int cutMatches = 0;   // matches plain but for their pattern
  for (int round = 0; round < 100; ++round) {
    const std::size_t plainBound =
        std::vector<std::size_t>{128, 129, 200, 1000, 4000}[random() % 5];
    std::string log;
    // Some rounds have matches and short lines alone: passes then stop for want of room.
    const bool dense = round % 5 == 4;
    while (log.size() < 20000) {
      const auto kind = dense ? random() % 50 : random() % 100;
      std::string line(random() % 40, static_cast<char>('a' + random() % 26));
      if (kind < 45) {
        line += "Time Logged:" + fields[random() % fields.size()];
      } else if (kind < 50) {
        line += "Tim  Logged:T          :Time Logged: 1";
      } else if (kind < 53) {
        line = std::string(plainBound - 3 + random() % 6, 'L');
        if (random() % 2 == 0) line += "Time Logged: 4";
      } else if (kind < 55) {
        // Longer than a stretch, shorter than the bound, with the pattern anywhere.
        line = std::string(plainBound / 2 + random() % (plainBound / 2 - 20), 'M');
        line.insert(random() % line.size(), "Time Logged: 6");
      } else if (kind < 58) {
        line.insert(random() % (line.size() + 1), 1, '\0');
        line += "Time Logged:" + fields[random() % fields.size()];
      } else if (kind < 59 && round % 4 == 0) {
        line += '\x1a';
      }
      // Zeros in front of lines, as in a damaged log, and between a CR and a LF.
      const auto zeros = round % 2 == 0 && !dense ? random() % 8 : 7;
      if (zeros < 3) line.insert(0, zeros, '\0');
      log += line + (zeros == 3 ? "\r\0\n"s : lineEnds[random() % lineEnds.size()]);
    }
    if (round % 3 == 0) log += "Time Logged: 8";  // the last line has no line end
    FakeDos reference;
    reference.putFile("ACTIVITY.LOG", log);
    const SeenMatchesOnly expected =
        matchesOnlyOf(readLineByLine(reference, plainBound), plainBound);
    for (std::size_t blockBytes : {100, 200, 4096, 65536}) {
      for (const ByteFinder* finder : byteFinders()) {
        // From the start, or once the batches before have counted their plain lines.
        const int batchesBefore = static_cast<int>(random() % 3);
        SCOPED_TRACE(testing::Message() << "round " << round << ", plain below " << plainBound
                                        << ", block " << blockBytes << ", " << finder->name
                                        << ", after " << batchesBefore << " batches");
        MappingLikeDos blocks;
        blocks.putFile("ACTIVITY.LOG", log);
        ASSERT_TRUE(scanMatchesOnly(blocks, plainBound, blockBytes, *finder, batchesBefore,
                                    patternOnly) == expected);
        for (const SeenLine& line : expected.lines) cutMatches += line.length == 0 ? 1 : 0;
      }
    }
  }
  // A good share of them is found by the pattern alone (about an eighth: blocks of 100 and
  // 200 bytes are too short for a pass, and half the lines match).
  EXPECT_GT(patternOnly, cutMatches / 20);
}

// With blocks of the channel's own 512 bytes, a refused read meets both at the same place:
// the lines before it are given, and it raises where readLine or atEndOfFile would.
TEST(LineScanner, ARefusedReadStopsWhereLineByLineReadingStops) {
  std::mt19937 random(23);
  for (int round = 0; round < 200; ++round) {
    std::string log = randomLog(random);
    while (log.size() < 2000) log += randomLog(random);
    const int refusedRead = static_cast<int>(random() % (log.size() / 512 + 1));
    SCOPED_TRACE(testing::Message() << "round " << round << ", read " << refusedRead);
    // Only a read before the data ends can be refused.
    const std::optional<ErrorCode> code = linesOfReadLine(log, 100, refusedRead).code;
    if (!code) continue;
    EXPECT_EQ(code, ErrorCode::deviceIoError);
    const ByteFinder* best = &bestByteFinder();
    EXPECT_TRUE(scansAsReadLine(log, 100, {kBufferBytes}, {&best, 1}, refusedRead));
  }
}

TEST(LineScanner, ALineGoingOnIntoTheNextBlockIsInProgressWithItsBytesSoFar) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", "one\r\ntw\0o"s + "ooo\r\nthree");
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  LineScanner scanner(1, kScannedPattern, 100, 0, 9);
  ASSERT_TRUE(scanner.nextBatch(kBetweenLines, kWithinLine));
  EXPECT_EQ(scanner.batch().plainAfter, 1u);
  EXPECT_TRUE(scanner.lineInProgress());
  EXPECT_EQ(scanner.gatheredLength(), 3u);                     // "two", byte 0 dropped
  ASSERT_TRUE(scanner.nextBatch(kBetweenLines, kWithinLine));  // "ooo\r\nthre"
  EXPECT_EQ(scanner.batch().plainAfter, 1u);
  EXPECT_EQ(scanner.batch().lastLength, 6u);  // "twoooo"
  EXPECT_EQ(scanner.gatheredLength(), 4u);
  ASSERT_TRUE(scanner.nextBatch(kBetweenLines, kWithinLine));  // "e"
  EXPECT_EQ(scanner.batch().plainAfter, 0u);
  EXPECT_EQ(scanner.gatheredLength(), 5u);
  ASSERT_TRUE(scanner.nextBatch(kBetweenLines, kWithinLine));  // the physical end
  EXPECT_EQ(scanner.batch().plainAfter, 1u);
  EXPECT_FALSE(scanner.lineInProgress());
  EXPECT_FALSE(scanner.nextBatch(kBetweenLines, kWithinLine));
  EXPECT_EQ(std::string(scanner.lastLine().begin(), scanner.lastLine().end()), "three");
}

TEST(LineScanner, MemoryForALongLineStopsAtTheLongestText) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", std::string(100000, 'L') + "\r\nTime Logged: 1\r\n");
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  LineScanner scanner(1, kScannedPattern, 100, 0, 4096);
  std::vector<NotableLine> notable;
  std::size_t gathered = 0;
  while (scanner.nextBatch(kBetweenLines, kWithinLine)) {
    if (scanner.lineInProgress()) gathered = scanner.gatheredLength();
    for (const NotableLine& line : scanner.batch().notable) {
      EXPECT_LE(line.text.size(), kMaxTextLength);
      notable.push_back(line);
    }
  }
  EXPECT_EQ(gathered, 98304u);  // 24 blocks of the line so far
  ASSERT_EQ(notable.size(), 2u);
  EXPECT_EQ(notable[0].length, 100000u);
  EXPECT_EQ(notable[1].previousLength, 100000u);
  EXPECT_EQ(notable[1].patternAt, 1u);
}

}  // namespace
}  // namespace korvelt
