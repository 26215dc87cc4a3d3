/*
 * Exercises the numbered text channels, which read lines or append them, against a fake DOS held
 * in memory. A test fills a FakeDos with files, starts a ScopedRun on it, calls the channel
 * functions and compares the outcome with the fake's file bytes, call log, write sizes and open
 * handles. The run also carries the table of open channels and the string pool, so leaks show as
 * counts that do not return to their old value. Refusals are queued on the fake before the call
 * that should meet them, so their place among the channel calls matters. Larger rule sets are
 * tables run row by row, with a new fake and run for each row.
 */
#include "runtime/textfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/runstate.h"
#include "testing/fakedos.h"
#include "testing/raised.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

using namespace std::string_literals;

// Gives 0 when the action raises nothing; the long-line rows that expect code 0 rely on this.
int codeRaisedBy(const std::function<void()>& action) { return raisedCode(action); }

// Counts the non-null slots of the current run's channel table, so a ScopedRun must be alive when
// it is called.
int openChannels() {
  int count = 0;
  for (const auto& channel : currentRun().channels.open) count += channel != nullptr;
  return count;
}

// Asks for the end of file before each read, so a normal end does not raise 62. The bytes are
// copied into a std::string while the value returned by readLine still exists, so the result holds
// no room in the string pool.
std::vector<std::string> readAllLines(int channelNumber) {
  std::vector<std::string> lines;
  while (!atEndOfFile(channelNumber, kTestSite))
    lines.emplace_back(readLine(channelNumber, kTestSite).view());
  return lines;
}

// --- reading ---

struct ReadingCase {
  const char* name;
  // A std::string and not a C string, because some rows hold byte 0 in the middle of the data.
  std::string bytes;
  std::vector<std::string> lines;
};

// Builds 252 bytes: 1 to 255 without 10 and 13, which end lines, and 26, which ends the data. Byte
// 0 is left out because the reader drops it. The counter is an int since a char could not count
// past 255 to end the loop.
std::string allBytesALineKeeps() {
  std::string bytes;
  for (int value = 1; value <= 255; ++value) {
    if (value != 10 && value != 13 && value != 26) bytes.push_back(static_cast<char>(value));
  }
  return bytes;
}

TEST(TextFileReading, LinesComeOutAsTheReadingRulesSay) {
  // 511 letters and a carriage return make 512 bytes, so whatever follows is the first byte of the
  // next block. The reader then has to fetch that block to learn whether a line feed belongs to
  // the carriage return.
  const std::string x511(511, 'x');
  // Some literals are split behind the end marker because a hex escape takes in every hex digit
  // after it: written in one piece, the marker followed by abc would be a single escape. The s
  // suffix keeps the bytes behind a zero, which a plain C string would lose.
  const std::vector<ReadingCase> cases = {
      {"EmptyFileHasNoLine", "", {}},
      {"FirstByteEndMarkerHidesTheRest",
       "\x1a"
       "abc\r\n",
       {}},
      {"PhysicalEndEndsTheLastLine", "abc", {"abc"}},
      {"CarriageReturnAtEndGivesNoEmptyLine", "abc\r", {"abc"}},
      {"LineFeedAfterCarriageReturnLineFeedEndsAnEmptyLine", "abc\r\n\n", {"abc", ""}},
      {"CarriageReturnAfterCarriageReturnEndsAnEmptyLine", "abc\r\r\n", {"abc", ""}},
      {"LineFeedAloneEndsALine", "a\nb\r\n", {"a", "b"}},
      {"LineFeedsOnlyGiveOneLineEach", "one\ntwo\nthree", {"one", "two", "three"}},
      {"CarriageReturnAfterLineFeedEndsAnEmptyLine", "a\n\rb\r", {"a", "", "b"}},
      {"ByteZeroIsDropped", "a\0b\r"s, {"ab"}},
      {"ZerosAfterTheLastLineEndGiveAnEmptyLine", "abc\r\n\0\0"s, {"abc", ""}},
      {"EndMarkerStopsTheData",
       "abc\r\n\x1a"
       "def\r\n",
       {"abc"}},
      {"EndMarkerBehindCarriageReturnIsNotALineFeed", "abc\r\x1a\n", {"abc"}},
      {"CarriageReturnLineFeedPairsOnly", "\r\n\r\n", {"", ""}},
      {"LineFeedInTheNextBlockJoinsTheCarriageReturn", x511 + "\r\ny", {x511, "y"}},
      {"EndMarkerInTheNextBlockEndsTheData",
       x511 + "\r\x1a"
              "z",
       {x511}},
      {"PieceSizedLinesReadWhole",
       std::string(255, 'a') + "\r\n" + std::string(256, 'b') + "\r\n" + std::string(511, 'c'),
       {std::string(255, 'a'), std::string(256, 'b'), std::string(511, 'c')}},
      {"EveryOtherByteGoesIntoTheLineUnchanged",
       allBytesALineKeeps() + "\r\n",
       {allBytesALineKeeps()}},
  };
  for (const ReadingCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeDos dos;
    // The name is stored in capitals and opened in small letters, so each row also depends on the
    // fake finding files whatever the letter case.
    dos.putFile("DATA.TXT", row.bytes);
    ScopedRun run(dos);
    openChannel("data.txt", 1, ChannelMode::input, kTestSite);
    EXPECT_EQ(readAllLines(1), row.lines);
    // Reading past the end raises 62 but leaves the channel open, so the close below still has
    // something to release.
    EXPECT_EQ(codeRaisedBy([] { readLine(1, kTestSite); }), 62);
    closeChannel(1, kTestSite);
    // Zero means that the channel record and the room of the lines read have both gone back to the
    // pool.
    EXPECT_EQ(stringSpace().used(), 0u);
  }
}

TEST(TextFileReading, TheSystemIsAskedForTheNameAsTheProgramSpellsIt) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", "line\r\n");
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  // The name reaches the system in small letters although resolvePath capitalises it: the
  // capitalised path is not what gets opened. Comparing the whole log also shows that no second
  // open is tried.
  EXPECT_EQ(dos.callLog, std::vector<std::string>{"open activity.log"});
  EXPECT_EQ(readAllLines(1), std::vector<std::string>{"line"});
}

// A file that is not there is made under the name as the program spells it; one that is
// there in another letter case is the one appended to.
TEST(TextFileAppending, AMissingFileIsMadeUnderTheProgramsSpelling) {
  for (const bool there : {false, true}) {
    FakeDos dos;
    if (there) dos.putFile("KORVELT.BBS", "");
    ScopedRun run(dos);
    openChannel("Korvelt.bbs", 1, ChannelMode::append, kTestSite);
    writeLine(1, "x", kTestSite);
    closeChannel(1, kTestSite);
    EXPECT_EQ(dos.fileBytes(there ? "KORVELT.BBS" : "Korvelt.bbs"), "x\r\n");
    // One file in both passes: the append to the existing KORVELT.BBS must not leave a second
    // entry under the mixed-case spelling.
    EXPECT_EQ(dos.files.size(), 1u);
  }
}

TEST(TextFileReading, PathIsTheDirectoryAndTheCapitalisedName) {
  FakeDos dos;
  ScopedRun run(dos);
  EXPECT_EQ(resolvePath("korvelt.bbs", kTestSite), "BOARD\\KORVELT.BBS");
  EXPECT_EQ(resolvePath("caf\x82.txt", kTestSite), "BOARD\\CAF\x82.TXT");  // only a to z change
  // A root directory already ends in a backslash, so none is added between it and the name. BOARD
  // in the checks above has none and gets one.
  dos.workingDirectory = "C:\\";
  EXPECT_EQ(resolvePath("Korvelt.Cfg", kTestSite), "C:\\KORVELT.CFG");
}

// A line of n bytes lastly holds the 255k bytes joined so far, k = (n - 1) / 255, while it
// asks for room for all n. With one channel open the pool has 61,066 - 602 = 60,464 bytes:
// n = 30,345 (k = 118) needs 30,092 + 30,348 = 60,440 and fits; n = 30,346 (k = 119) needs
// 30,348 + 30,348 = 60,696 and does not.
constexpr std::size_t kLongestReadableLine = 30345;
// Ties the figures worked out above to the real constants. A change of the pool or record size
// stops the build here, and the limit must then be worked out again.
static_assert(kStringSpaceBytes - kChannelRecordBytes == 60464);
// This assertion and the next hold the limit from both sides: the longest line fits together with
// its last partial join, and one byte more does not. The figures used here match a charge of the
// length plus 2, rounded up to an even number: 30,090 gives 30,092 and 30,345 gives 30,348.
static_assert(StringSpace::chargeFor(255 * 118) + StringSpace::chargeFor(kLongestReadableLine) <=
              kStringSpaceBytes - kChannelRecordBytes);
static_assert(StringSpace::chargeFor(255 * 119) + StringSpace::chargeFor(kLongestReadableLine + 1) >
              kStringSpaceBytes - kChannelRecordBytes);

TEST(TextFileReading, LongLinesReadUntilTheirJoinNoLongerFits) {
  struct LongLineCase {
    std::size_t length;
    // 0 for a line that reads whole, otherwise the code raised when the pool has no room for the
    // join.
    int code;
  };
  const std::vector<LongLineCase> cases = {
      {5000, 0}, {kLongestReadableLine, 0}, {kLongestReadableLine + 1, 14}, {40000, 14}};
  for (const LongLineCase& row : cases) {
    SCOPED_TRACE(row.length);
    FakeDos dos;
    dos.putFile("ACTIVITY.LOG", std::string(row.length, 'L') + "\r\nnext\r\n");
    ScopedRun run(dos);
    openChannel("activity.log", 1, ChannelMode::input, kTestSite);
    // Stays 0 when readLine raises, because the assignment is then skipped; the check below uses
    // that to show no partial length came back.
    std::size_t lengthRead = 0;
    EXPECT_EQ(codeRaisedBy([&] { lengthRead = readLine(1, kTestSite).length(); }), row.code);
    EXPECT_EQ(lengthRead, row.code == 0 ? row.length : 0);
    // The value returned by readLine dies inside the lambda, so after a success as well as a
    // failure only the channel's own record may still be charged.
    EXPECT_EQ(stringSpace().used(), kChannelRecordBytes);  // nothing of the line is left over
    EXPECT_EQ(openChannels(), 1);
  }
}

// --- appending ---

struct AppendCase {
  const char* name;
  // No value means the file does not exist, which is a different case from an empty string, a file
  // of no bytes.
  std::optional<std::string> before;
  std::vector<std::string> lines;
  // The whole file after the close, including old bytes that lie behind the new lines, since
  // appending over an end marker does not shorten the file.
  std::string after;
};

// The offset must be below size, as the index is not checked. The filler is a plain dot so that
// the single marker is the only byte the search can stop at.
std::string withMarkerAt(std::size_t size, std::size_t offset) {
  std::string bytes(size, '.');
  bytes[offset] = '\x1a';
  return bytes;
}

TEST(TextFileAppending, NewLinesStartAtTheWritePosition) {
  // The opening looks for an end marker in the last 128 bytes only. In a file of 1000 bytes that
  // range starts at 1000 - 128 = 872, so 872 is the first offset found, and 871 and 100 are passed
  // over.
  const std::string markerAt100 = withMarkerAt(1000, 100);
  const std::string markerAt872 = withMarkerAt(1000, 872);  // 128 bytes from the end
  const std::string markerAt871 = withMarkerAt(1000, 871);  // 129 bytes from the end
  // Where a marker is found, new bytes overwrite from its position. In
  // AppendOverEndMarkerKeepsTail the marker is at offset 1 and the four bytes of hi with its line
  // end cover the marker, A, B and C, leaving DEFGH. In the 872 row they cover 872 to 875, so the
  // old text goes on from 876.
  const std::vector<AppendCase> cases = {
      {"MissingFileIsCreatedAndTakesTheLineEnd", std::nullopt, {""}, "\r\n"},
      {"EmptyFileTakesTheLines", "", {"hi", "ho"}, "hi\r\nho\r\n"},
      {"EndMarkerAsLastByteIsOverwritten", "123456789\x1a", {"hi"}, "123456789hi\r\n"},
      {"AppendOverEndMarkerKeepsTail",
       "x\x1a"
       "ABCDEFGH",
       {"hi"},
       "xhi\r\nDEFGH"},
      {"FirstOfTwoEndMarkersIsTheWritePosition",
       "ab\x1a"
       "c\x1a"
       "d",
       {"hi"},
       "abhi\r\n"},
      {"EndMarkerFarFromTheEndIsNotLookedFor", markerAt100, {"hi"}, markerAt100 + "hi\r\n"},
      {"EndMarker128BytesFromTheEndIsFound",
       markerAt872,
       {"hi"},
       markerAt872.substr(0, 872) + "hi\r\n" + markerAt872.substr(876)},
      {"EndMarker129BytesFromTheEndIsNotLookedFor", markerAt871, {"hi"}, markerAt871 + "hi\r\n"},
      {"TextIsWrittenUnchangedEndMarkerIncluded", "OLD\r\n", {"a\x1a\0b"s}, "OLD\r\na\x1a\0b\r\n"s},
  };
  for (const AppendCase& row : cases) {
    SCOPED_TRACE(row.name);
    FakeDos dos;
    if (row.before) dos.putFile("KORVELT.BBS", *row.before);
    ScopedRun run(dos);
    openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
    // The view carries the length, so the last row's text goes out whole although it contains a
    // byte 0.
    for (const std::string& line : row.lines) writeLine(1, std::string_view(line), kTestSite);
    closeChannel(1, kTestSite);
    EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), row.after);
    EXPECT_EQ(dos.files.size(), 1u);
    EXPECT_EQ(dos.openHandles(), 0);
  }
}

// The handle that made a missing report is the one its lines go through: nothing is closed
// and opened again in between, where the name could be swapped.
TEST(TextFileAppending, AMissingReportIsWrittenThroughTheHandleThatMadeIt) {
  FakeDos dos;
  ScopedRun run(dos);
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  writeLine(1, "report", kTestSite);
  closeChannel(1, kTestSite);
  // The first open fails because the file is missing, and only then is it created. A second open
  // in this log would mean that the new handle had been given up.
  EXPECT_EQ(dos.callLog, (std::vector<std::string>{"open KORVELT.BBS", "create KORVELT.BBS",
                                                   "close KORVELT.BBS"}));
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "report\r\n");
}

// Another run made the report between this run's open and its creation: the report is
// opened as it stands and the lines go behind what that run left.
TEST(TextFileAppending, AReportMadeMeanwhileIsOpenedAsItStands) {
  FakeDos dos;
  dos.putFile("KORVELT.BBS", "other run\r\n");
  // The file is there, but the first open is told it is not. The refusal is used up by that one
  // call; the creation then fails because the file exists, and the second open succeeds.
  dos.refuse(FileCall::open, DosReason::fileNotFound, "KORVELT.BBS");
  ScopedRun run(dos);
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  writeLine(1, "report", kTestSite);
  closeChannel(1, kTestSite);
  EXPECT_EQ(dos.callLog, (std::vector<std::string>{"open KORVELT.BBS", "create KORVELT.BBS",
                                                   "open KORVELT.BBS", "close KORVELT.BBS"}));
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "other run\r\nreport\r\n");
}

TEST(TextFileAppending, EachOpeningAddsBehindTheLast) {
  FakeDos dos;
  ScopedRun run(dos);
  // The second round finds the first line without an end marker behind it, so closing adds none
  // and the new line starts at the true end of the file.
  for (const char* report : {"first", "second"}) {
    openChannel("KORVELT.SCR", 2, ChannelMode::append, kTestSite);
    writeLine(2, report, kTestSite);
    closeChannel(2, kTestSite);
  }
  EXPECT_EQ(dos.fileBytes("KORVELT.SCR"), "first\r\nsecond\r\n");
}

TEST(TextFileAppending, AReportHeldByAnotherAppendOpeningGives70AtOnceAndGetsNothing) {
  FakeDos dos;
  dos.putFile("KORVELT.BBS", "OLD\r\n");
  ScopedRun run(dos);
  // Opens the file straight on the fake, outside the channel table. It stands for another holder,
  // so the refusal comes from the system and not from the check for a path already open on a
  // channel.
  DosResult<FileHandle> held = dos.openFile("KORVELT.BBS", FileAccess::readWrite);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(codeRaisedBy([] { openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite); }),
            70);
  // The refused opening must leave no channel behind, and the one handle still counted below is
  // the one held by this test.
  EXPECT_EQ(openChannels(), 0);
  EXPECT_EQ(dos.openHandles(), 1);
  EXPECT_EQ(dos.writeSizes.size(), 0u);
  ASSERT_TRUE(dos.closeFile(held.value()).ok());
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  // While the channel is open it holds the file in turn.
  EXPECT_FALSE(dos.openFile("KORVELT.BBS", FileAccess::readWrite).ok());
  writeLine(1, "new", kTestSite);
  closeChannel(1, kTestSite);
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "OLD\r\nnew\r\n");
}

TEST(TextFileAppending, SixHundredByteLineReachesTheFileWholeInTwoWrites) {
  FakeDos dos;
  ScopedRun run(dos);
  openChannel("KORVELT.SCR", 2, ChannelMode::append, kTestSite);
  writeLine(2, std::string_view(std::string(600, 'c')), kTestSite);
  closeChannel(2, kTestSite);
  EXPECT_EQ(dos.fileBytes("KORVELT.SCR"), std::string(600, 'c') + "\r\n");
  // 600 letters and the line end are 602 bytes: one full buffer of 512, and the remaining 90
  // written by the close.
  EXPECT_EQ(dos.writeSizes, (std::vector<std::size_t>{512, 90}));
}

TEST(TextFileAppending, FullBufferWaitsForTheNextByteBeforeItIsWritten) {
  FakeDos dos;
  ScopedRun run(dos);
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  writeLine(1, std::string_view(std::string(510, 'a')), kTestSite);  // 512 bytes with the line end
  // A buffer that is exactly full stays in memory. It goes out when a further byte needs its
  // place, here the b of the next line, or when the channel closes.
  EXPECT_TRUE(dos.writeSizes.empty());
  writeLine(1, "b", kTestSite);
  EXPECT_EQ(dos.writeSizes, std::vector<std::size_t>{512});
  closeChannel(1, kTestSite);
  // The b and its line end are the last 3 bytes, which makes 512 + 3 = 515 in the file.
  EXPECT_EQ(dos.writeSizes, (std::vector<std::size_t>{512, 3}));
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS")->size(), 515u);
}

TEST(TextFileAppending, DiskFullMidReportKeepsTheBytesTakenAndFreesTheChannel) {
  FakeDos dos;
  dos.putFile("KORVELT.BBS", "OLD\r\n");
  dos.freeBytes = 700;
  ScopedRun run(dos);
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  std::string written;
  const int code = codeRaisedBy([&] {
    // With its line end each line is 300 bytes. The second brings the total to 600, so 512 go out
    // and 88 wait; the third makes that 388; the fourth would make 688 and forces the second
    // write, which meets the full disk.
    for (char letter : {'a', 'b', 'c', 'd'}) {
      std::string line(298, letter);
      writeLine(1, std::string_view(line), kTestSite);
      // Not reached for the fourth line, whose write raises. The three lines before it give 900
      // bytes, enough for the 700 compared below.
      written += line + "\r\n";
    }
  });
  EXPECT_EQ(code, 61);
  // The fourth line filled the buffer a second time: 512 bytes went, then 512 of which 188 fit.
  EXPECT_EQ(dos.writeSizes, (std::vector<std::size_t>{512, 512}));
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "OLD\r\n" + written.substr(0, 700));
  // A full disk closes the channel by itself, unlike a write refused for another reason, which
  // leaves it open.
  EXPECT_EQ(openChannels(), 0);
  EXPECT_EQ(dos.openHandles(), 0);
  EXPECT_EQ(stringSpace().used(), 0u);
}

TEST(TextFileAppending, RefusedWriteKeepsTheBytesWaitingForTheClose) {
  FakeDos dos;
  ScopedRun run(dos);
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  writeLine(1, std::string_view(std::string(400, 'a')), kTestSite);
  // Refuses one write only. 402 bytes are waiting, so 110 letters b fill the buffer and the next
  // one triggers this refusal.
  dos.refuse(FileCall::write, DosReason::other);
  EXPECT_EQ(codeRaisedBy([] { writeLine(1, std::string_view(std::string(200, 'b')), kTestSite); }),
            75);
  closeChannel(1, kTestSite);
  // The close writes the 512 bytes that were kept: 400 letters a, the line end and 110 letters b.
  // The other 90 letters and the second line end did not get into the buffer.
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), std::string(400, 'a') + "\r\n" + std::string(110, 'b'));
}

TEST(TextFileAppending,
     CloseAllStopsAtAFailureWithThatChannelFreedAndClosesTheRestWhenCalledAgain) {
  FakeDos dos;
  ScopedRun run(dos);
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  openChannel("KORVELT.SCR", 2, ChannelMode::append, kTestSite);
  writeLine(1, "plain", kTestSite);
  writeLine(2, "colour", kTestSite);
  // Both lines are short and still wait in their buffers, so the first write happens inside
  // closeAll. The refusal is bound to one name and cannot hit the other channel.
  dos.refuse(FileCall::write, DosReason::lockViolation, "KORVELT.BBS");
  EXPECT_EQ(codeRaisedBy([] { closeAll(kTestSite); }), 70);
  EXPECT_EQ(dos.fileBytes("KORVELT.BBS"), "");
  // Channel 1 is freed although its line was lost, and channel 2 has not been touched yet. Because
  // the failed channel is gone, the second closeAll does not meet the same failure again.
  EXPECT_EQ(openChannels(), 1);
  closeAll(kTestSite);
  EXPECT_EQ(dos.fileBytes("KORVELT.SCR"), "colour\r\n");
  EXPECT_EQ(openChannels(), 0);
  EXPECT_EQ(dos.openHandles(), 0);
}

// --- channels ---

TEST(TextFileChannels, CloseChannelOfNumberNotOpenDoesNothing) {
  FakeDos dos;
  dos.putFile("KORVELT.CFG", "Board\r\n");
  ScopedRun run(dos);
  openChannel("KORVELT.CFG", 1, ChannelMode::input, kTestSite);
  // Numbers outside the valid range are ignored here as well, whereas openChannel raises 52 for 0,
  // 256 and -1.
  for (int number : {0, 2, 255, 256, -1}) closeChannel(number, kTestSite);
  EXPECT_EQ(openChannels(), 1);
  EXPECT_EQ(dos.callLog, std::vector<std::string>{"open KORVELT.CFG"});
}

TEST(TextFileChannels, RecordAndBufferTakeTheirRoomFromThePoolWhileOpen) {
  FakeDos dos;
  dos.putFile("KORVELT.CFG", "Board\r\n");
  ScopedRun run(dos);
  // Leave exactly the room of one record: 30,002 + 30,462 + 602 = 61,066.
  TextValue first = TextValue::fromBytes(std::string(30000, 'f'), kTestSite);
  TextValue second = TextValue::fromBytes(std::string(30460, 's'), kTestSite);
  // The two values must stay alive to the end of the test, since their room would otherwise return
  // to the pool and the opening on channel 2 would no longer fail.
  ASSERT_EQ(stringSpace().available(), kChannelRecordBytes);
  openChannel("KORVELT.CFG", 1, ChannelMode::input, kTestSite);
  EXPECT_EQ(stringSpace().available(), 0u);
  // With no room for a second record the opening raises 7, and the first channel stays usable and
  // can be closed normally.
  EXPECT_EQ(codeRaisedBy([] { openChannel("KORVELT.BBS", 2, ChannelMode::append, kTestSite); }), 7);
  closeChannel(1, kTestSite);
  EXPECT_EQ(stringSpace().available(), kChannelRecordBytes);
  EXPECT_EQ(dos.openHandles(), 0);
}

TEST(TextFileChannels, OneNumberServesSeveralFilesInTurn) {
  FakeDos dos;
  dos.putFile("KORVELT.CFG", "Board\r\n");
  dos.putFile("ACTIVITY.LOG", "one\r\ntwo\r\n");
  ScopedRun run(dos);
  openChannel("KORVELT.CFG", 1, ChannelMode::input, kTestSite);
  EXPECT_EQ(readLine(1, kTestSite).view(), "Board");
  closeChannel(1, kTestSite);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  EXPECT_EQ(readAllLines(1), (std::vector<std::string>{"one", "two"}));
  closeChannel(1, kTestSite);
  // Nothing is written through this channel, so closeAll is also checked on an append channel with
  // an empty buffer.
  openChannel("KORVELT.BBS", 1, ChannelMode::append, kTestSite);
  closeAll(kTestSite);
  EXPECT_EQ(openChannels(), 0);
  EXPECT_EQ(dos.openHandles(), 0);
}

// --- errors ---

struct ErrorCase {
  std::string name;
  // Receives the fake so that a row can set file flags, the DOS version or refusals at the right
  // moment, before or after its own channel calls.
  std::function<void(FakeDos&)> act;
  int code;
  // Also the expected number of open handles and, times the record size, the expected pool use. It
  // is 0 where the failure itself frees the channel or none was opened.
  int channelsLeftOpen = 0;
};

// The table test puts KORVELT.CFG and KORVELT.BBS on the fake before each row, so these two
// helpers fail only through what the row arranges.
void openConfig(int channelNumber = 1) {
  openChannel("KORVELT.CFG", channelNumber, ChannelMode::input, kTestSite);
}
void openReport(int channelNumber = 1) {
  openChannel("KORVELT.BBS", channelNumber, ChannelMode::append, kTestSite);
}

// A report made anew on a system (the fake's own version, or `version`) that refuses its
// creation for `reason`.
std::function<void(FakeDos&)> creationRefused(DosReason reason,
                                              std::optional<DosVersion> version = {}) {
  // Captures by copy, because the returned function runs long after the arguments of this call are
  // gone. NEW.BBS is not among the files set up for the rows, so the open fails by itself and the
  // creation follows.
  return [=](FakeDos& dos) {
    if (version) dos.dosVersion = *version;
    dos.refuse(FileCall::create, reason);
    openChannel("NEW.BBS", 1, ChannelMode::append, kTestSite);
  };
}

// Leaves 600 bytes of the pool free, too few for a channel, for as long as the action runs.
void openWithPoolNearlyFull(const std::function<void()>& open) {
  TextValue first = TextValue::fromBytes(std::string(30000, 'f'), kTestSite);
  // The charges are 30,002 and 30,464, which leaves 61,066 - 60,466 = 600 bytes, 2 fewer than the
  // 602 of a channel record.
  TextValue second = TextValue::fromBytes(std::string(30462, 's'), kTestSite);
  open();
}

struct CriticalCase {
  const char* name;
  DosReason reason;
  int code;
};
// These causes give the same code for both kinds of opening, so one table serves both. Others
// differ: with no free handle, input gives 53 and append 75.
const CriticalCase kCriticalCases[] = {
    {"WriteProtected", DosReason::writeProtected, 70},
    {"NoSuchUnit", DosReason::noSuchUnit, 68},
    {"WriteFault", DosReason::writeFault, 25},
    {"DriveNotReady", DosReason::driveNotReady, 71},
    {"UnknownMedia", DosReason::unknownMedia, 72},
    {"DeviceFailure", DosReason::deviceFailure, 57},
};

std::vector<ErrorCase> errorCases() {
  std::vector<ErrorCase> cases = {
      // checks before any file is touched
      {"EmptyName", [](FakeDos&) { openChannel("", 1, ChannelMode::input, kTestSite); }, 52},
      {"StarWildcard", [](FakeDos&) { openChannel("KORV*.CFG", 1, ChannelMode::input, kTestSite); },
       64},
      {"QuestionWildcard",
       [](FakeDos&) { openChannel("KORVELT.CF?", 1, ChannelMode::input, kTestSite); }, 64},
      {"BadNameComesBeforeBadNumber",
       [](FakeDos&) { openChannel("A*", 0, ChannelMode::input, kTestSite); }, 64},
      {"ChannelZero", [](FakeDos&) { openConfig(0); }, 52},
      {"Channel256", [](FakeDos&) { openConfig(256); }, 52},
      {"NegativeChannel", [](FakeDos&) { openConfig(-1); }, 52},
      {"BadNumberComesBeforeTheDirectory",
       [](FakeDos& dos) {
         // This refusal must not be met. Asking for the directory before checking the channel
         // number would raise 71 instead of 52.
         dos.refuse(FileCall::currentDirectory, DosReason::driveNotReady);
         openConfig(0);
       },
       52},
      {"NumberAlreadyOpen",
       [](FakeDos&) {
         openConfig(1);
         openReport(1);
       },
       55, 1},
      {"AppendOfPathOpenOnAnotherChannel",
       [](FakeDos&) {
         openReport(1);
         // The small letters matter: both spellings resolve to the same capitalised path, and that
         // is what makes the second opening a duplicate.
         openChannel("korvelt.bbs", 2, ChannelMode::append, kTestSite);
       },
       55, 1},
      {"CurrentDirectoryUnreadable",
       [](FakeDos& dos) {
         dos.refuse(FileCall::currentDirectory, DosReason::other);
         openConfig();
       },
       68},
      // input opening
      {"InputFileMissing",
       [](FakeDos&) { openChannel("NOSUCH.CFG", 1, ChannelMode::input, kTestSite); }, 53},
      {"InputPathNotFound",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::pathNotFound);
         openConfig();
       },
       76},
      {"InputAccessDenied",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::accessDenied);
         openConfig();
       },
       75},
      {"InputDirectory",
       [](FakeDos& dos) {
         dos.files["KORVELT.CFG"].directory = true;
         openConfig();
       },
       75},
      {"InputLocked",
       [](FakeDos& dos) {
         dos.files["KORVELT.CFG"].locked = true;
         openConfig();
       },
       70},
      {"InputLockedBelowDos3",
       [](FakeDos& dos) {
         // The same lock as in the row before gives 75 and not 70 once the system reports version
         // 2.10.
         dos.dosVersion = {2, 10};
         dos.files["KORVELT.CFG"].locked = true;
         openConfig();
       },
       75},
      {"InputLockViolation",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::lockViolation);
         openConfig();
       },
       70},
      {"InputNoFreeHandle",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::noFreeHandle);
         openConfig();
       },
       53},
      {"InputDirectoryFull",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::directoryFull);
         openConfig();
       },
       53},
      {"InputOtherRefusal",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::other);
         openConfig();
       },
       53},
      {"InputNoRoomForRecord", [](FakeDos&) { openWithPoolNearlyFull([] { openConfig(); }); }, 7},
      // append opening
      {"AppendPathNotFound",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::pathNotFound);
         openReport();
       },
       76},
      {"AppendReadOnly",
       [](FakeDos& dos) {
         dos.files["KORVELT.BBS"].readOnly = true;
         openReport();
       },
       75},
      {"AppendDirectory",
       [](FakeDos& dos) {
         dos.files["KORVELT.BBS"].directory = true;
         openReport();
       },
       75},
      {"AppendLocked",
       [](FakeDos& dos) {
         dos.files["KORVELT.BBS"].locked = true;
         openReport();
       },
       70},
      {"AppendLockedBelowDos3",
       [](FakeDos& dos) {
         dos.dosVersion = {2, 10};
         dos.files["KORVELT.BBS"].locked = true;
         openReport();
       },
       75},
      {"AppendWriteOnlyOpensAfterAccessDenied",
       [](FakeDos& dos) {
         // Only the first open is refused. The result is still 75, even though a following open
         // would succeed, and no handle may stay open.
         dos.refuse(FileCall::open, DosReason::accessDenied);
         openReport();
       },
       75},
      {"AppendWriteOnlyRefusedByLock",
       [](FakeDos& dos) {
         // Refusals queued for the same call are met in order. The 70 can only come from the
         // second one, so an append refused for access does try a second open.
         dos.refuse(FileCall::open, DosReason::accessDenied);
         dos.refuse(FileCall::open, DosReason::lockViolation);
         openReport();
       },
       70},
      {"AppendNoFreeHandle",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::noFreeHandle);
         openReport();
       },
       75},
      {"AppendOtherRefusal",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::other);
         openReport();
       },
       75},
      {"AppendCreateDirectoryFull", creationRefused(DosReason::directoryFull), 67},
      {"AppendCreateAccessDenied", creationRefused(DosReason::accessDenied), 75},
      {"AppendCreateAccessDeniedBelowDos3",
       creationRefused(DosReason::accessDenied, DosVersion{2, 10}), 67},
      {"AppendCreateAccessDeniedDos3", creationRefused(DosReason::accessDenied, DosVersion{3, 30}),
       75},
      {"AppendCreateFileNotFound", creationRefused(DosReason::fileNotFound), 53},
      {"AppendCreateOtherRefusal", creationRefused(DosReason::noFreeHandle), 75},
      // Made meanwhile by another run, which holds it: the opening meets its lock.
      {"AppendCreateFindsAFileAnotherRunHolds",
       [](FakeDos& dos) {
         dos.refuse(FileCall::open, DosReason::fileNotFound, "KORVELT.BBS");
         dos.refuse(FileCall::create, DosReason::fileExists);
         dos.files["KORVELT.BBS"].locked = true;
         openReport();
       },
       70},
      // A name that is gone at every open and there at every creation.
      {"AppendNameThatComesAndGoes",
       [](FakeDos& dos) {
         // Queues eight rounds of a missing file that then exists. The opening has to give up
         // within them and raise 70; a ninth open would find the file and succeed.
         for (int attempt = 0; attempt < 8; ++attempt) {
           dos.refuse(FileCall::open, DosReason::fileNotFound, "KORVELT.BBS");
           dos.refuse(FileCall::create, DosReason::fileExists);
         }
         openReport();
       },
       70},
      {"AppendSizeUnknown",
       [](FakeDos& dos) {
         dos.refuse(FileCall::seek, DosReason::other);
         openReport();
       },
       75},
      {"AppendTailUnreadable",
       [](FakeDos& dos) {
         // An append opening reads the end of the file to look for the end marker, so a failing
         // read shows up before any line is written.
         dos.refuse(FileCall::read, DosReason::deviceFailure);
         openReport();
       },
       57},
      {"AppendNoRoomForRecord", [](FakeDos&) { openWithPoolNearlyFull([] { openReport(); }); }, 7},
      // reading
      {"ReadLineOnNumberNotOpen", [](FakeDos&) { readLine(3, kTestSite); }, 52},
      {"ReadLineOnChannelZero", [](FakeDos&) { readLine(0, kTestSite); }, 52},
      {"ReadLineOnAppendChannel",
       [](FakeDos&) {
         openReport();
         readLine(1, kTestSite);
       },
       62, 1},
      {"AtEndOfFileOnNumberNotOpen", [](FakeDos&) { atEndOfFile(1, kTestSite); }, 52},
      {"AtEndOfFileOnAppendChannel",
       [](FakeDos&) {
         openReport();
         atEndOfFile(1, kTestSite);
       },
       54, 1},
      {"ReadLinePastTheEnd",
       [](FakeDos&) {
         // KORVELT.CFG holds a single line, so the first read succeeds and the second one raises.
         openConfig();
         readLine(1, kTestSite);
         readLine(1, kTestSite);
       },
       62, 1},
      {"ReadRefused",
       [](FakeDos& dos) {
         openConfig();
         // Set after the opening and still met by readLine, so the opening does not fetch the data
         // in advance.
         dos.refuse(FileCall::read, DosReason::accessDenied);
         readLine(1, kTestSite);
       },
       75, 1},
      {"ReadRefusedBySharing",
       [](FakeDos& dos) {
         openConfig();
         dos.refuse(FileCall::read, DosReason::sharingViolation);
         // The end-of-file question may have to read from the file, so it can raise the same
         // errors as a read.
         atEndOfFile(1, kTestSite);
       },
       70, 1},
      {"ReadFails",
       [](FakeDos& dos) {
         openConfig();
         dos.refuse(FileCall::read, DosReason::deviceFailure);
         readLine(1, kTestSite);
       },
       57, 1},
      {"LineTooLongForThePool",
       [](FakeDos& dos) {
         dos.putFile("ACTIVITY.LOG", std::string(40000, 'L'));
         openChannel("activity.log", 1, ChannelMode::input, kTestSite);
         readLine(1, kTestSite);
       },
       14, 1},
      // writing and closing
      {"WriteLineOnNumberNotOpen", [](FakeDos&) { writeLine(2, "x", kTestSite); }, 52},
      {"WriteLineOnInputChannel",
       [](FakeDos&) {
         openConfig();
         writeLine(1, "x", kTestSite);
       },
       54, 1},
      {"WriteRefusedWhileWriting",
       [](FakeDos& dos) {
         openReport();
         dos.refuse(FileCall::write, DosReason::other);
         // 600 letters overflow the buffer, so the refused write happens inside writeLine. A short
         // line would wait, and the refusal would be met by the close, as in the next row.
         writeLine(1, std::string_view(std::string(600, 'w')), kTestSite);
       },
       75, 1},
      {"WriteRefusedAtClose",
       [](FakeDos& dos) {
         openReport();
         writeLine(1, "hi", kTestSite);
         dos.refuse(FileCall::write, DosReason::accessDenied);
         closeChannel(1, kTestSite);
       },
       75},
      {"WriteProtectedAtClose",
       [](FakeDos& dos) {
         openReport();
         writeLine(1, "hi", kTestSite);
         dos.refuse(FileCall::write, DosReason::writeProtected);
         closeChannel(1, kTestSite);
       },
       70},
      {"WriteFaultWhileWriting",
       [](FakeDos& dos) {
         openReport();
         dos.refuse(FileCall::write, DosReason::writeFault);
         writeLine(1, std::string_view(std::string(600, 'w')), kTestSite);
       },
       25, 1},
      {"DiskFullWhileWriting",
       [](FakeDos& dos) {
         openReport();
         dos.freeBytes = 100;
         writeLine(1, std::string_view(std::string(600, 'w')), kTestSite);
       },
       61},
      {"DiskFullAtClose",
       [](FakeDos& dos) {
         openReport();
         // Already in force when the line is written, yet writeLine succeeds because its 4 bytes
         // only go to the buffer; the close finds the disk full.
         dos.freeBytes = 1;
         writeLine(1, "hi", kTestSite);
         closeChannel(1, kTestSite);
       },
       61},
      {"CloseRefused",
       [](FakeDos& dos) {
         openConfig();
         // The channel and its handle count as released even though the system refuses the close,
         // so the number can be used again.
         dos.refuse(FileCall::close, DosReason::other);
         closeChannel(1, kTestSite);
       },
       75},
      {"DiskFoundFullByTheClose",
       [](FakeDos& dos) {
         openReport();
         writeLine(1, "hi", kTestSite);
         // Here the write itself succeeds and the close reports the full disk, which must raise 61
         // like a write cut short.
         dos.refuse(FileCall::close, DosReason::diskFull);
         closeChannel(1, kTestSite);
       },
       61},
      {"WriteFaultWhileTheCloseFlushes",
       [](FakeDos& dos) {
         openReport();
         writeLine(1, "hi", kTestSite);
         dos.refuse(FileCall::close, DosReason::writeFault);
         closeAll(kTestSite);
       },
       25},
      {"CloseRefusedByLock",
       [](FakeDos& dos) {
         openReport();
         dos.refuse(FileCall::close, DosReason::lockViolation);
         closeAll(kTestSite);
       },
       70},
  };
  // The s suffix makes this a std::string. Looping over the bare literal would also visit its
  // closing byte 0 and add a row that is not meant.
  for (char forbidden : "\"+,:;<=>[]|\x1f"s) {
    // The row is named by the character's number, so the trace stays readable for the control
    // character too; the quotation mark gives ForbiddenCharacter34.
    cases.push_back({"ForbiddenCharacter"s + std::to_string(static_cast<int>(forbidden)),
                     [forbidden](FakeDos&) {
                       openChannel(std::string_view("KORV"s + forbidden + "LT.CFG"), 1,
                                   ChannelMode::input, kTestSite);
                     },
                     64});
  }
  // Adds two rows for each cause, one per kind of opening, with the same expected code.
  for (const CriticalCase& critical : kCriticalCases) {
    cases.push_back({"InputOpening"s + critical.name,
                     [reason = critical.reason](FakeDos& dos) {
                       dos.refuse(FileCall::open, reason);
                       openConfig();
                     },
                     critical.code});
    cases.push_back({"AppendOpening"s + critical.name,
                     [reason = critical.reason](FakeDos& dos) {
                       dos.refuse(FileCall::open, reason);
                       openReport();
                     },
                     critical.code});
  }
  return cases;
}

TEST(TextFileErrors, EveryRefusalRaisesItsCodeAndNoFileLosesAByte) {
  for (const ErrorCase& row : errorCases()) {
    SCOPED_TRACE(row.name);
    FakeDos dos;
    dos.putFile("KORVELT.CFG", "Board\r\n");
    dos.putFile("KORVELT.BBS", "OLD\r\n");
    // A copy taken before the row acts, so later changes to the fake's files do not reach it.
    const std::map<std::string, FakeFile> before = dos.files;
    ScopedRun run(dos);
    EXPECT_EQ(codeRaisedBy([&] { row.act(dos); }), row.code);
    EXPECT_EQ(openChannels(), row.channelsLeftOpen);
    // An open channel holds exactly one handle, so a failed opening that forgets its handle shows
    // up here even when the channel count is right.
    EXPECT_EQ(dos.openHandles(), row.channelsLeftOpen);
    EXPECT_EQ(stringSpace().used(), row.channelsLeftOpen * kChannelRecordBytes);
    for (const auto& [name, file] : before) {
      // Compares only the first bytes, up to the old length, since a row may have appended behind
      // them. If a file had vanished, the index would make an empty entry and the comparison would
      // fail as it should.
      EXPECT_EQ(dos.files[name].bytes.substr(0, file.bytes.size()), file.bytes) << name;
    }
  }
}

}  // namespace
}  // namespace korvelt
