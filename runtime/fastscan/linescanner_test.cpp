#include "runtime/fastscan/linescanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/runstate.h"
#include "runtime/textfile.h"
#include "testing/fakedos.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

using namespace std::string_literals;

constexpr std::string_view kPattern = "Time Logged:";

// What the caller of a scanner sees, line by line: the text and pattern of a notable line, or
// only that a line was plain.
struct SeenLine {
  bool notable;
  std::string text;  // notable lines only
  std::size_t length;
  std::size_t previousLength;
  std::size_t patternAt;
  bool operator==(const SeenLine&) const = default;
};

struct Seen {
  std::vector<SeenLine> lines;
  std::string lastLine;
  std::optional<ErrorCode> code;
  std::uint16_t offset = 0;
  bool operator==(const Seen&) const = default;
};

std::size_t patternAt(const std::string& line) {
  const std::size_t at = line.find(kPattern);
  return at == std::string::npos ? 0 : at + 1;
}

// Two locations of the test's own, so that a failure shows which of the two it came from.
constexpr CallSite kBetweenLines{0xFFF1};
constexpr CallSite kWithinLine{0xFFF2};

// The lines as readLine gives them, sorted the way the scanner sorts them.
Seen readLineByLine(FakeDos& dos, std::size_t plainBound) {
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  Seen seen;
  std::size_t previous = 0;
  try {
    while (!atEndOfFile(1, kBetweenLines)) {
      const std::string line(readLine(1, kWithinLine).view());
      const std::size_t at = patternAt(line);
      const bool notable = at != 0 || line.size() >= plainBound || previous >= plainBound;
      seen.lines.push_back({notable, notable ? line : "", line.size(), notable ? previous : 0, at});
      previous = line.size();
      seen.lastLine = line;
    }
  } catch (const RunError& error) {
    seen.code = error.code();
    seen.offset = error.offset();
    seen.lastLine.clear();
  }
  return seen;
}

// Plain lines in a row beyond those the scanner counts stand for no more than those.
void capPlainRuns(Seen& seen) {
  std::vector<SeenLine> capped;
  std::size_t plainInRow = 0;
  for (const SeenLine& line : seen.lines) {
    plainInRow = line.notable ? 0 : plainInRow + 1;
    if (plainInRow <= kPlainLinesCounted) capped.push_back(line);
  }
  seen.lines = std::move(capped);
}

Seen scanInBlocks(FakeDos& dos, std::size_t plainBound, std::size_t blockBytes,
                  const ByteFinder& finder = bestByteFinder()) {
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  Seen seen;
  LineScanner scanner(1, kPattern, plainBound, 0, blockBytes, finder);
  auto addPlain = [&](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) seen.lines.push_back({false, "", 0, 0, 0});
  };
  try {
    while (scanner.nextBatch(kBetweenLines, kWithinLine)) {
      for (const NotableLine& line : scanner.batch().notable) {
        addPlain(line.plainBefore);
        seen.lines.push_back({true, std::string(line.text.begin(), line.text.end()), line.length,
                              line.previousLength, line.patternAt});
      }
      addPlain(scanner.batch().plainAfter);
    }
    seen.lastLine.assign(scanner.lastLine().begin(), scanner.lastLine().end());
    EXPECT_TRUE(atEndOfFile(1, kTestSite));
  } catch (const RunError& error) {
    seen.code = error.code();
    seen.offset = error.offset();
  }
  // A count of plain lines that reached the bound goes on into the next batch: together the
  // batches may give more.
  capPlainRuns(seen);
  return seen;
}

// The plain lines of the line-by-line reading keep only their length where the scanner keeps
// nothing; the lengths are checked through the notable line after them.
void forgetPlainLengths(Seen& seen) {
  for (SeenLine& line : seen.lines) {
    if (!line.notable) line.length = 0;
  }
  capPlainRuns(seen);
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
    const ByteFinder& finder = *finders[static_cast<std::size_t>(round) % finders.size()];
    const std::string log = randomLog(random);
    const std::size_t plainBound =
        std::vector<std::size_t>{0, 1, 5, 64, 65, 100, 1000, 100000}[random() % 8];
    const std::size_t blockBytes =
        std::vector<std::size_t>{1, 2, 3, 7, 13, 64, 100, 512, 4096, 65536}[random() % 10];
    SCOPED_TRACE(testing::Message() << "round " << round << ", block " << blockBytes
                                    << ", plain below " << plainBound << ", " << finder.name);
    FakeDos reference;
    reference.putFile("ACTIVITY.LOG", log);
    FakeDos blocks;
    blocks.putFile("ACTIVITY.LOG", log);
    Seen expected = readLineByLine(reference, plainBound);
    Seen actual = scanInBlocks(blocks, plainBound, blockBytes, finder);
    forgetPlainLengths(expected);
    ASSERT_EQ(actual.lines.size(), expected.lines.size());
    for (std::size_t at = 0; at < expected.lines.size(); ++at) {
      ASSERT_TRUE(actual.lines[at] == expected.lines[at]) << "line " << at;
    }
    EXPECT_EQ(actual.lastLine, expected.lastLine);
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
        if (length >= kPattern.size() && line % 3 == 0) text.replace(0, kPattern.size(), kPattern);
        log += text + (line % 2 == 0 ? even : odd);
      }
      FakeDos reference;
      reference.putFile("ACTIVITY.LOG", log);
      Seen expected = readLineByLine(reference, 100);
      forgetPlainLengths(expected);
      for (std::size_t blockBytes : {64, 65, 128, 4096}) {
        for (const ByteFinder* finder : byteFinders()) {
          SCOPED_TRACE(testing::Message() << "lines of " << length << ", block " << blockBytes
                                          << ", " << finder->name);
          FakeDos blocks;
          blocks.putFile("ACTIVITY.LOG", log);
          ASSERT_TRUE(scanInBlocks(blocks, 100, blockBytes, *finder) == expected);
        }
      }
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
      FakeDos reference;
      reference.putFile("ACTIVITY.LOG", log);
      Seen expected = readLineByLine(reference, 100);
      forgetPlainLengths(expected);
      for (std::size_t blockBytes : {7, 64, 100, 4096}) {
        for (const ByteFinder* finder : byteFinders()) {
          SCOPED_TRACE(testing::Message() << "runs of " << run << ", round " << round << ", block "
                                          << blockBytes << ", " << finder->name);
          FakeDos blocks;
          blocks.putFile("ACTIVITY.LOG", log);
          ASSERT_TRUE(scanInBlocks(blocks, 100, blockBytes, *finder) == expected);
        }
      }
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
        FakeDos reference;
        reference.putFile("ACTIVITY.LOG", file);
        Seen expected = readLineByLine(reference, 100);
        forgetPlainLengths(expected);
        for (std::size_t blockBytes : {64, 100, 4096}) {
          for (const ByteFinder* finder : byteFinders()) {
            SCOPED_TRACE(testing::Message()
                         << "runs of " << run << ", shift " << shift << ", byte 26 "
                         << withEndMarker << ", block " << blockBytes << ", " << finder->name);
            FakeDos blocks;
            blocks.putFile("ACTIVITY.LOG", file);
            ASSERT_TRUE(scanInBlocks(blocks, 100, blockBytes, *finder) == expected);
          }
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
      if (kind >= 991 && kind < 995 && length >= kPattern.size()) {
        line.replace(random() % (length - kPattern.size() + 1), kPattern.size(), kPattern);
      } else if (kind >= 995 && kind < 998 && length > 0) {
        line[random() % length] = '\0';
      } else if (kind >= 998 && round % 4 == 0) {
        line += '\x1a';
      }
      log += line + lineEnds[random() % lineEnds.size()];
    }
    FakeDos reference;
    reference.putFile("ACTIVITY.LOG", log);
    Seen expected = readLineByLine(reference, plainBound);
    forgetPlainLengths(expected);
    std::vector<const ByteFinder*> finders(byteFinders().begin(), byteFinders().end());
    finders.push_back(&counting);
    for (std::size_t blockBytes : {100, 200, 4096, 65536}) {
      for (const ByteFinder* finder : finders) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", plain below " << plainBound
                                        << ", block " << blockBytes << ", " << finder->name);
        FakeDos blocks;
        blocks.putFile("ACTIVITY.LOG", log);
        ASSERT_TRUE(scanInBlocks(blocks, plainBound, blockBytes, *finder) == expected);
      }
      bytesScanned += log.size();
    }
  }
  // The stretches passed over are a good share of what was scanned (about a seventh: each run
  // is counted line by line for its first 64 lines).
  EXPECT_GT(bytesPassed, bytesScanned / 10);
}

// What a caller that gives matches only sees of the lines: the notable ones, with each match
// that is plain but for its pattern cut to the pattern and the three bytes behind it.
struct SeenMatchesOnly {
  std::vector<SeenLine> lines;
  std::string lastLine;
  // Lines given in full for which a caller that takes the length of each line given in full,
  // and the previous length wherever plain lines are counted before a line, would not know
  // the length of the line before: one given pattern only stands there uncounted.
  std::size_t wronglyNoted = 0;
  bool operator==(const SeenMatchesOnly&) const = default;
};

SeenLine cutToPattern(const SeenLine& line, std::size_t plainBound) {
  if (line.patternAt == 0 || line.length >= plainBound || line.previousLength >= plainBound) {
    return line;
  }
  return {true, line.text.substr(line.patternAt - 1, kPattern.size() + 3), 0, 0, 1};
}

SeenMatchesOnly matchesOnlyOf(const Seen& lineByLine, std::size_t plainBound) {
  SeenMatchesOnly seen;
  for (const SeenLine& line : lineByLine.lines) {
    if (line.notable) seen.lines.push_back(cutToPattern(line, plainBound));
  }
  seen.lastLine = lineByLine.lastLine;
  return seen;
}

// A system whose views have the file's next bytes behind them, as a mapping's have, so that a
// pattern can be seen to reach past the end of a block.
class MappingLikeDos : public FakeDos {
 public:
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override {
    DosResult<std::span<const std::uint8_t>> view = FakeDos::viewFile(handle, count);
    if (!view.ok()) return view;
    const std::string& file = files["ACTIVITY.LOG"].bytes;
    bytes_.assign(view.value().begin(), view.value().end());
    offset_ += bytes_.size();
    for (std::size_t at = offset_; at < offset_ + kViewSlack; ++at) {
      bytes_.push_back(at < file.size() ? static_cast<std::uint8_t>(file[at]) : 0);
    }
    return std::span<const std::uint8_t>(bytes_.data(), view.value().size());
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t offset_ = 0;
};

// Scans in blocks, giving matches only from the batch after `batchesBefore` batches on.
SeenMatchesOnly scanMatchesOnly(FakeDos& dos, std::size_t plainBound, std::size_t blockBytes,
                                const ByteFinder& finder, int batchesBefore, int& patternOnly) {
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  SeenMatchesOnly seen;
  LineScanner scanner(1, kPattern, plainBound, 0, blockBytes, finder);
  std::optional<std::size_t> noted = 0;  // the length taken for the line before
  for (int batches = 0;; ++batches) {
    if (batches == batchesBefore) scanner.giveMatchesOnly(3);
    if (!scanner.nextBatch(kBetweenLines, kWithinLine)) break;
    for (const NotableLine& line : scanner.batch().notable) {
      if (line.patternOnly) {
        seen.lines.push_back({true, std::string(line.text.begin(), line.text.end()), 0, 0, 1});
        ++patternOnly;
        noted.reset();
        continue;
      }
      if (line.plainBefore != 0) noted = line.previousLength;
      if (noted != line.previousLength) ++seen.wronglyNoted;
      noted = line.length;
      seen.lines.push_back(cutToPattern({true, std::string(line.text.begin(), line.text.end()),
                                         line.length, line.previousLength, line.patternAt},
                                        plainBound));
    }
    if (scanner.batch().plainAfter != 0) noted = scanner.batch().lastLength;
  }
  seen.lastLine.assign(scanner.lastLine().begin(), scanner.lastLine().end());
  return seen;
}

// Once the caller gives matches only, the scan finds them by the pattern alone: the same
// matches, and the same other notable lines, around long lines, byte 0 in lines and in front
// of them, byte 26, doubled and cut patterns, look-alikes and labels at the ends of lines and
// blocks; and the plain counts tell wherever a line not given in full stands.
TEST(LineScanner, GivingMatchesOnlyFindsThemByThePatternAlone) {
  const std::vector<std::string> lineEnds = {"\r\n", "\r", "\n"};
  const std::vector<std::string> fields = {" 30", " 5 min", "", "7", " 12 Time Logged: 9"};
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
    FakeDos reference;
    reference.putFile("ACTIVITY.LOG", log);
    reference.refuse(FileCall::read, DosReason::deviceFailure, "", refusedRead);
    FakeDos blocks;
    blocks.putFile("ACTIVITY.LOG", log);
    blocks.refuse(FileCall::read, DosReason::deviceFailure, "", refusedRead);
    Seen expected = readLineByLine(reference, 100);
    Seen actual = scanInBlocks(blocks, 100, kBufferBytes);
    forgetPlainLengths(expected);
    if (!expected.code) continue;  // the data ended before that read
    EXPECT_TRUE(actual == expected);
    EXPECT_EQ(actual.code, ErrorCode::deviceIoError);
  }
}

TEST(LineScanner, ALineGoingOnIntoTheNextBlockIsInProgressWithItsBytesSoFar) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", "one\r\ntw\0o"s + "ooo\r\nthree");
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  LineScanner scanner(1, kPattern, 100, 0, 9);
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
  LineScanner scanner(1, kPattern, 100, 0, 4096);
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
