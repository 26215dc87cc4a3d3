// The fast scan against the line-by-line one, whole runs on the fake system: generated boards
// run both ways must leave the same screen, cursor, standard output, files and exit status.

#include "tally/scan.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "runtime/fastscan/linescanner.h"
#include "runtime/runerror.h"
#include "runtime/textfile.h"
#include "runtime/textvalue.h"
#include "tally/failingoperations.h"
#include "tally/tally.h"
#include "testing/fakedos.h"
#include "testing/runoutcome.h"
#include "testing/scanreference.h"

namespace korvelt {
namespace {

using namespace std::string_literals;

constexpr std::size_t kShortViewBytes = 128 * 1024;

struct Board {
  std::string config = "Board\r\n";
  std::string log;
  bool redirected = false;
  bool inputIsConsole = true;
  std::optional<int> refusedRead;        // the read of activity.log refused, counted from 0
  std::optional<std::size_t> badOffset;  // where activity.log cannot be read from
  std::map<std::string, std::string> reports;
  // The most a view of the log gives, fewer bytes than the scan asks for: a block ends this
  // often, as it does at the end of a mapped window or on a pipe.
  std::size_t viewBytes = kShortViewBytes;
};

// A disk on which activity.log cannot be read from one offset on, as a bad sector does: a
// read that reaches it gives the bytes before it, and the next read is refused. Both ways of
// scanning then stop at the same byte, whatever the size of their reads. Its views are cut to
// the board's viewBytes.
class BadSectorDos : public FakeDos {
 public:
  BadSectorDos(std::optional<std::size_t> badOffset, std::size_t viewBytes)
      : badOffset_(badOffset), viewBytes_(viewBytes) {}

  DosResult<FileHandle> openFile(std::string_view name, FileAccess access) override {
    DosResult<FileHandle> opened = FakeDos::openFile(name, access);
    if (opened.ok() && name == "activity.log") offsets_[opened.value()] = 0;
    return opened;
  }
  DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into) override {
    auto log = offsets_.find(handle);
    if (log == offsets_.end() || !badOffset_) return FakeDos::readFile(handle, into);
    if (log->second >= *badOffset_) return DosReason::deviceFailure;
    DosResult<std::size_t> read =
        FakeDos::readFile(handle, into.first(std::min(into.size(), *badOffset_ - log->second)));
    if (read.ok()) log->second += read.value();
    return read;
  }
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override {
    return FakeDos::viewFile(handle, std::min(count, viewBytes_));
  }

 private:
  std::optional<std::size_t> badOffset_;
  std::size_t viewBytes_;
  std::map<FileHandle, std::size_t> offsets_;
};

RunOutcome run(const Board& board, ProgramEntry program) {
  BadSectorDos dos(board.badOffset, board.viewBytes);
  dos.putFile("KORVELT.CFG", board.config);
  dos.putFile("ACTIVITY.LOG", board.log);
  for (const auto& [name, bytes] : board.reports) dos.putFile(name, bytes);
  dos.stdoutIsConsole = !board.redirected;
  dos.stdinIsConsole = board.inputIsConsole;
  dos.keys.push_back('x');
  if (board.refusedRead) {
    dos.refuse(FileCall::read, DosReason::deviceFailure, "ACTIVITY.LOG", *board.refusedRead);
  }
  const int status = startUp(dos, program);
  return outcomeOf(dos, status);
}

// Runs the board both ways; gives the status both ended with.
int expectSameRuns(const Board& board) {
  const RunOutcome expected = run(board, runTallyLineByLine);
  const RunOutcome actual = run(board, runTally);
  EXPECT_TRUE(actual == expected) << differenceBetween(expected, actual);
  return expected.status;
}

// --- generated boards ---------------------------------------------------------------------

const std::vector<std::string> kFields = {" 30", " 45", "  5", "120", " 1",  "",    " 7 ",
                                          "abc", "-5",  "1:3", ".5",  "9E9", "&H1", "5%",
                                          "1 2", " 1E", "&17", "007", "#",   "-.5"};
const std::vector<std::string> kRefusedFields = {" %5", "%", "1.%", ".&", "&H%"};
const std::vector<std::string> kLineEnds = {"\r\n", "\n", "\r"};

std::string pick(std::mt19937& random, const std::vector<std::string>& from) {
  return from[random() % from.size()];
}

// One line of a board's log, without its end.
std::string logLine(std::mt19937& random, int matchPercent, int refusePermille) {
  static const std::vector<std::string> plain = {"03/14/93 21:07 Caller 17 logged on at 2400 baud",
                                                 "03/14/93 21:09 Downloaded QWK.ZIP",
                                                 "",
                                                 "Time logged: 10",
                                                 "Time Logged : 10",
                                                 "Time Log",
                                                 "ged: 10",
                                                 "T:",
                                                 "Logged:",
                                                 "*** Sysop paged ***"};
  if (static_cast<int>(random() % 100) >= matchPercent) return pick(random, plain);
  std::string before = random() % 3 == 0 ? "" : "03/14/93 21:37 Caller 17 ";
  std::string field = static_cast<int>(random() % 1000) < refusePermille
                          ? pick(random, kRefusedFields)
                          : pick(random, kFields);
  std::string after = random() % 4 == 0 ? " min" : "";
  if (random() % 20 == 0) after += " Time Logged: 99";
  std::string label = random() % 25 == 0 ? "Time\0 Logged:"s : "Time Logged:";
  return before + label + field + after;
}

std::string lineEndOf(std::mt19937& random, const std::string& style) {
  return style.empty() ? pick(random, kLineEnds) : style;
}

// A log of `lines` lines; `style` empty mixes the line ends.
std::string randomLog(std::mt19937& random, int lines, int matchPercent, const std::string& style,
                      int refusePermille) {
  std::string log;
  for (int line = 0; line < lines; ++line) {
    log += logLine(random, matchPercent, refusePermille);
    const auto odd = random() % 200;
    if (odd == 0) log += '\0';
    if (odd == 1) log += std::string(random() % 2000, 'w');
    if (odd == 2 && random() % 4 == 0) log += '\x1a';
    log += lineEndOf(random, style);
    if (odd == 3) log += std::string("\0\0", 2);
  }
  if (random() % 3 == 0) log += logLine(random, matchPercent, refusePermille);  // no line end
  return log;
}

TEST(ScanAgainstLineByLine, GeneratedLogsOfEveryKind) {
  std::mt19937 random(1993);
  std::map<int, int> statuses;
  for (int round = 0; round < 2500; ++round) {
    Board board;
    const std::string style = random() % 4 == 0 ? "" : pick(random, kLineEnds);
    board.log = randomLog(random, static_cast<int>(random() % 60), static_cast<int>(random() % 101),
                          style, 4);
    board.redirected = random() % 2 == 0;
    board.inputIsConsole = random() % 2 == 0;
    if (random() % 10 == 0) board.config = random() % 2 == 0 ? "" : "\r\n";
    if (random() % 5 == 0) board.reports["KORVELT.BBS"] = "older\r\n\x1a";
    // Both read a log of fewer than 512 bytes with one read and meet its end with the next.
    if (board.log.size() < kBufferBytes && random() % 8 == 0) {
      board.refusedRead = static_cast<int>(random() % 2);
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    const int status = expectSameRuns(board);
    ++statuses[status];
    if (HasFailure()) return;
  }
  // The boards reach the ends a scan can have: normal, a refused field, a refused read.
  EXPECT_GT(statuses[0], 1000);
  EXPECT_GT(statuses[13], 20);
  EXPECT_GT(statuses[57], 20);
}

// Long lines and long titles leave little room in the string space, so that every step of a
// line runs out of it somewhere.
TEST(ScanAgainstLineByLine, LinesThatFillTheStringSpace) {
  std::mt19937 random(14);
  std::map<int, int> statuses;
  for (int round = 0; round < 250; ++round) {
    Board board;
    board.config = std::string(random() % 30300, 'T') + "\r\n";
    const std::string style = pick(random, kLineEnds);
    const int lines = static_cast<int>(random() % 8) + 1;
    for (int line = 0; line < lines; ++line) {
      const auto kind = random() % 4;
      if (kind == 0) {
        board.log += std::string(12000 + random() % 19000, 'x');
      } else if (kind == 1) {
        std::string text =
            std::string(random() % 31000, 'y') + "Time Logged:" + pick(random, kFields);
        board.log += text;
      } else {
        board.log += logLine(random, 50, 0);
      }
      board.log += style;
    }
    board.redirected = random() % 2 == 0;
    board.inputIsConsole = false;
    SCOPED_TRACE(testing::Message() << "round " << round);
    ++statuses[expectSameRuns(board)];
    if (HasFailure()) return;
  }
  EXPECT_GT(statuses[0], 10);
  EXPECT_GT(statuses[14], 50);
}

// The address that the report of an "Out of string space" names, if there is one.
std::optional<std::string> addressOfOutOfStringSpace(const RunOutcome& outcome) {
  const std::string report = "Out of string space in module KORVELT  at address ";
  const std::size_t at = outcome.standardOutput.find(report);
  if (at == std::string::npos) return std::nullopt;
  return outcome.standardOutput.substr(at + report.size(), 9);
}

std::string addressOf(const CallSite& site) {
  char digits[10];
  std::snprintf(digits, sizeof digits, "1F3A:%04X", site.offset);
  return digits;
}

std::size_t charge(std::size_t length) { return StringSpace::chargeFor(length); }

// A title that leaves `room` bytes of the pool once the log's channel is open.
std::string titleLeaving(std::size_t room) {
  const std::size_t titleCharge = kStringSpaceBytes - kChannelRecordBytes - room;
  return std::string(titleCharge - 2, 'T') + "\r\n";  // an even length takes its length + 2
}

// For each step of a line, the least room it needs: with two bytes less the run stops there,
// with that room it gets past it. The long line comes first, after nothing, so its needs are
// its own: readLine's joins, the copy, the label (12 bytes take 14), a field of three bytes
// (6) or two (4) or none, textToNumber's copy one byte longer, the mark (4); the progress text
// of 100 marks comes after 100 short matching lines, whose label and field (4) stay held.
TEST(ScanAgainstLineByLine, EachStepOfALineNeedsItsOwnRoomAndNoMore) {
  constexpr std::size_t kLength = 15100;
  const std::string plainLine(kLength, 'x');
  const std::string matchingLine = std::string(kLength - 15, 'y') + "Time Logged: 30";
  const std::string twoByteField = std::string(kLength - 14, 'y') + "Time Logged: 5";
  const std::string noField = std::string(kLength - 12, 'y') + "Time Logged:";
  std::string hundredMatches;
  for (int i = 0; i < 100; ++i) hundredMatches += "Time Logged: 1\r\n";
  const std::size_t both = 2 * charge(kLength);
  const std::size_t joins = kLength / kLinePieceBytes * kLinePieceBytes;
  struct Row {
    const char* step;
    std::size_t leastRoom;
    std::string log;
    const CallSite& site;
  };
  const std::vector<Row> rows = {
      {"gathering", charge(joins) + charge(kLength), plainLine, scansites::readLine},
      {"copy", both, plainLine, scansites::copyLine},
      {"label", both + 14, plainLine, scansites::assignLabel},
      {"mark", both + 14 + 4, plainLine, scansites::markProgress},
      {"field", both + 14 + 6, matchingLine, scansites::takeField},
      {"working copy", both + 14 + 6 + 6, matchingLine, scansites::readMinutes},
      {"field of two", both + 14 + 4, twoByteField, scansites::takeField},
      {"working copy of three", both + 14 + 4 + 6, twoByteField, scansites::readMinutes},
      {"working copy of one", both + 14 + 4, noField, scansites::readMinutes},
      {"progress text", both + 14 + 4 + charge(100), hundredMatches + plainLine,
       scansites::buildProgress},
  };
  for (const Row& row : rows) {
    for (std::size_t room : {row.leastRoom - 2, row.leastRoom}) {
      for (bool redirected : {false, true}) {
        SCOPED_TRACE(testing::Message() << row.step << " with " << room << " bytes"
                                        << (redirected ? ", redirected" : ""));
        Board board;
        board.config = titleLeaving(room);
        board.log = row.log + "\r\n";
        board.redirected = redirected;
        board.inputIsConsole = false;
        expectSameRuns(board);
        board.redirected = true;
        const std::optional<std::string> address =
            addressOfOutOfStringSpace(run(board, runTallyLineByLine));
        if (room < row.leastRoom) {
          EXPECT_EQ(address, addressOf(row.site));
        } else {
          EXPECT_NE(address, addressOf(row.site));
        }
      }
    }
  }
}

// Lines as long as the plain bound, after which lines are checked, right after a full
// progress line: with three-byte fields the progress text of 32767 marks no longer fits
// beside two lines of 13,831 bytes, but does beside two of 13,830.
TEST(ScanAgainstLineByLine, LinesAroundThePlainBoundBesideAFullProgressLine) {
  std::string matches;
  for (int i = 0; i < 32767; ++i) matches += "Time Logged: 20\n";
  for (std::size_t length : {13829, 13830, 13831, 13832}) {
    SCOPED_TRACE(length);
    Board board;
    board.redirected = true;
    board.log = matches + std::string(length, 'a') + "\n" + std::string(length, 'b') + "\n";
    const int status = expectSameRuns(board);
    EXPECT_EQ(status, length <= 13830 ? 0 : 14);
  }
  // One such line among more short lines than are counted one by one, at any place.
  std::mt19937 random(13830);
  std::map<int, int> statuses;
  for (int round = 0; round < 12; ++round) {
    Board board;
    board.redirected = true;
    board.log = matches;
    for (auto plain = 100 + random() % 2000; plain > 0; --plain) {
      board.log += std::string(random() % 40, 'p') + "\n";
    }
    const std::size_t length = 13661 + random() % 340;
    board.log += std::string(length, 'a') + "\nshort\n";
    SCOPED_TRACE(testing::Message() << "round " << round << ", line of " << length);
    ++statuses[expectSameRuns(board)];
  }
  EXPECT_GT(statuses[0], 2);
  EXPECT_GT(statuses[14], 2);
}

// Short and long lines in turn, the lengths of the short ones mattering for the long ones.
TEST(ScanAgainstLineByLine, ShortLinesBetweenLongOnes) {
  std::mt19937 random(31);
  std::map<int, int> statuses;
  for (int round = 0; round < 150; ++round) {
    Board board;
    board.config = std::string(random() % 200, 'T') + "\r\n";
    for (int line = 0; line < 12; ++line) {
      const auto kind = random() % 20;
      const std::size_t length = kind < 10   ? random() % 100
                                 : kind < 17 ? 1000 + random() % 13000
                                             : 20000 + random() % 11000;
      board.log += random() % 3 == 0 ? std::string(length, 'z') + "Time Logged: 45"
                                     : std::string(length, 'z');
      board.log += "\r\n";
    }
    board.redirected = true;
    SCOPED_TRACE(testing::Message() << "round " << round);
    ++statuses[expectSameRuns(board)];
    if (HasFailure()) return;
  }
  EXPECT_GT(statuses[0], 10);
  EXPECT_GT(statuses[14], 10);
}

// Long runs of short plain lines, more than the scan counts one by one, around lines about as
// long as the plain bound and lines too long to gather, and around matches.
TEST(ScanAgainstLineByLine, LongRunsOfPlainLinesAroundLongOnes) {
  std::mt19937 random(77);
  std::map<int, int> statuses;
  for (int round = 0; round < 40; ++round) {
    Board board;
    board.redirected = round % 2 == 0;
    const std::string style = pick(random, kLineEnds);
    for (int run = 0; run < 6; ++run) {
      for (auto plain = 60 + random() % 3000; plain > 0; --plain) {
        board.log += std::string(random() % 70, 'p') + style;
      }
      const auto kind = random() % 4;
      const std::size_t length = kind == 0   ? 13827 + random() % 8
                                 : kind == 1 ? 20000 + random() % 11000
                                             : random() % 60;
      board.log += std::string(length, 'L') + (kind == 3 ? "Time Logged: 12" : "") + style;
    }
    SCOPED_TRACE(testing::Message() << "round " << round);
    ++statuses[expectSameRuns(board)];
    if (HasFailure()) return;
  }
  EXPECT_GT(statuses[0], 5);
  EXPECT_GT(statuses[14], 5);
}

// A bad sector anywhere in the log: both stop at the same byte with the same code, at the
// location of the operation that was reading, readLine or atEndOfFile; or a line too long to
// gather stops them before they reach it.
TEST(ScanAgainstLineByLine, ABadSectorStopsBothAtTheSameByte) {
  std::mt19937 random(57);
  std::map<int, int> statuses;
  for (int round = 0; round < 120; ++round) {
    Board board;
    board.redirected = random() % 2 == 0;
    board.inputIsConsole = false;
    const std::string style = pick(random, kLineEnds);
    while (board.log.size() < 150000) {
      board.log += random() % 40 == 0 ? std::string(20000 + random() % 30000, 'L') + style
                                      : randomLog(random, 40, 30, style, 0);
    }
    std::erase(board.log, '\x1a');  // the data must not end before the bad sector
    board.badOffset =
        random() % 4 == 0 ? (random() % 300) * kBufferBytes : random() % board.log.size();
    SCOPED_TRACE(testing::Message() << "round " << round << ", bad at " << *board.badOffset);
    ++statuses[expectSameRuns(board)];
    if (HasFailure()) return;
  }
  EXPECT_GT(statuses[57], 60);
  EXPECT_GT(statuses[14], 5);
}

// Enough matches to fill row 9, move to row 10, fill the rows down to 24 and scroll, with
// many plain lines between them while the screen scrolls.
TEST(ScanAgainstLineByLine, ProgressLinesThatWrapAndScroll) {
  for (int matches : {75, 76, 77, 80, 81, 1119, 1120, 1121, 1122, 1125, 1130, 1200, 1201, 1500,
                      1840, 1841, 2100}) {
    for (bool redirected : {false, true}) {
      SCOPED_TRACE(testing::Message() << matches << (redirected ? " redirected" : ""));
      Board board;
      board.redirected = redirected;
      for (int match = 0; match < matches; ++match) {
        board.log += "Time Logged: " + std::to_string(match % 60) + "\r\n";
        // Plain lines between the matches redraw the same count, which moves the rows once
        // more while the screen scrolls.
        if (match > 1110) {
          for (int plain = 2 + match % 2; plain > 0; --plain) board.log += "plain line\r\n";
        }
        // More than are counted one by one, and just as many, while the line scrolls by one row
        // and by more.
        if ((match > 1270 && match < 1290) || (match > 1350 && match < 1360)) {
          const int plain = std::vector<int>{63, 64, 65, 300}[static_cast<std::size_t>(match % 4)];
          for (int line = 0; line < plain; ++line) board.log += "more plain\r\n";
        }
      }
      expectSameRuns(board);
      if (HasFailure()) return;
    }
  }
}

// The progress line stops at 32767 marks while the count goes on. The line-by-line scan
// writes each line in full, so it is run where that costs least: on a redirected output.
TEST(ScanAgainstLineByLine, MoreMatchesThanTheProgressLineHolds) {
  Board board;
  board.redirected = true;
  for (int match = 0; match < 32800; ++match) {
    board.log += match % 1000 == 999 ? "no label\n" : "Time Logged: 2\n";
  }
  EXPECT_EQ(expectSameRuns(board), 0);
}

// Once the progress line is full and shows no more redraws, matches are found by their label
// alone: the runs stay the same around all that the scan looks at closer, for blocks on end:
// lines about as long as the plain bound and longer, byte 0 in lines and in front of them,
// labels twice in a line, cut and across the edges of blocks, fields cut by line ends, refused
// fields and byte 26.
TEST(ScanAgainstLineByLine, MatchesAfterTheProgressLineIsFull) {
  std::string full;
  for (int match = 0; match < 32767 + 60; ++match) full += "Time Logged: 1\r\n";
  std::mt19937 random(32767);
  std::map<int, int> statuses;
  for (int round = 0; round < 8; ++round) {
    Board board;
    board.redirected = true;
    board.log = full;
    const std::string style = round < 6 ? kLineEnds[static_cast<std::size_t>(round % 3)] : "";
    while (board.log.size() < full.size() + 3 * kShortViewBytes) {
      const auto kind = random() % 100;
      if (kind == 0) {
        board.log += std::string(13827 + random() % 6, 'L') + style;
      } else if (kind == 1) {
        board.log += std::string(random() % 13000, 'M') + "Time Logged: 3" + style;
      } else {
        // Byte 0 in front of each line in some rounds, as in a damaged log.
        board.log +=
            (round % 3 == 1 ? "\0"s : "") + randomLog(random, 1, 25, style, round == 7 ? 2 : 0);
      }
    }
    // Byte 26 ends the data: only the last rounds have it, past the middle.
    if (round < 6) std::erase(board.log, '\x1a');
    SCOPED_TRACE(testing::Message() << "round " << round);
    ++statuses[expectSameRuns(board)];
    if (HasFailure()) return;
  }
  EXPECT_GT(statuses[0] + statuses[14], 4);
}

// Logs of several blocks: lines, labels and line ends that cross the edges of the blocks.
TEST(ScanAgainstLineByLine, LogsLongerThanABlock) {
  std::mt19937 random(64);
  for (int round = 0; round < 6; ++round) {
    Board board;
    board.redirected = round % 2 == 0;
    const std::string style = round < 4 ? kLineEnds[static_cast<std::size_t>(round % 3)] : "";
    // Half the rounds with views as long as the scan asks for, half with short ones.
    if (round >= 3) board.viewBytes = LineScanner::kBlockBytes;
    while (board.log.size() < 3 * board.viewBytes) {
      board.log += randomLog(random, 50, 2, style, 0);
    }
    SCOPED_TRACE(round);
    EXPECT_EQ(expectSameRuns(board), 0);
  }
}

// Byte 0 in front of every line, inside labels, between CR and LF, and in runs longer than a
// block, with byte 26 behind some of them: the same runs, whatever the count of zeros.
TEST(ScanAgainstLineByLine, ByteZeroNextToLabelsAndInRunsAcrossBlocks) {
  std::mt19937 random(100);
  for (int round = 0; round < 8; ++round) {
    Board board;
    board.redirected = round % 2 == 0;
    const std::string style = kLineEnds[static_cast<std::size_t>(round % 3)];
    while (board.log.size() < 2 * kShortViewBytes) {
      const auto kind = random() % 10;
      if (kind == 0) {
        board.log += std::string(random() % (kShortViewBytes + 200), '\0');
      } else if (kind == 1) {
        board.log += "Time\0 Logged:\0 2\0"s + style;
      } else if (kind == 2) {
        board.log += "Time Logged: 3\r"s + std::string(1 + random() % 70, '\0') + "\n";
      } else {
        board.log += "\0"s + randomLog(random, 1, 50, style, 0);
      }
    }
    if (round >= 6) board.log += std::string(100, '\0') + "\x1aTime Logged: 9\r\n";
    SCOPED_TRACE(round);
    EXPECT_EQ(expectSameRuns(board), 0);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace korvelt
