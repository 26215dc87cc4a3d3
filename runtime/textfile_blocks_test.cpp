// The block reading of `input` channels and the arithmetic of readLine's gathering, each
// checked against the channels' own line by line reading.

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

// The line read is dropped at once, so its room is back in the pool before the caller goes on.
std::optional<ErrorCode> codeOfReadLine(int channelNumber) {
  try {
    readLine(channelNumber, kTestSite);
  } catch (const RunError& error) {
    return error.code();
  }
  return std::nullopt;
}

// A spare with room for `blockBytes` and the slack behind them.
std::vector<std::uint8_t> spareFor(std::size_t blockBytes) {
  // viewBlock keeps kViewSlack bytes of the spare for itself, so adding them here makes
  // `blockBytes` the largest block: a spare made for 2 gives at most 2 bytes.
  return std::vector<std::uint8_t>(blockBytes + kViewSlack);
}

// Joins blocks until an empty one comes, which marks the physical end. Each block is copied before
// the next call, since its bytes stay readable only until then.
std::string readAllBlocks(int channelNumber, std::size_t blockBytes) {
  std::string bytes;
  std::vector<std::uint8_t> spare = spareFor(blockBytes);
  for (;;) {
    const std::span<const std::uint8_t> block = viewBlock(channelNumber, spare, kTestSite);
    if (block.empty()) return bytes;
    EXPECT_LE(block.size(), blockBytes);
    bytes.append(block.begin(), block.end());
  }
}

TEST(TextFileBlocks, BlocksGiveEveryByteOfTheFileThenTheEnd) {
  std::string bytes;
  // 7 shares no factor with 256, so each run of 256 bytes holds every byte value once. Byte 26
  // first comes at i = 150 (1050 = 4 * 256 + 26).
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7 % 256));
  // The sizes lie below, at and just above the 512-byte buffer, and 4096 and 65536 exceed the
  // whole file.
  for (std::size_t blockBytes : {1, 7, 512, 513, 4096, 65536}) {
    SCOPED_TRACE(blockBytes);
    FakeDos dos;
    dos.putFile("ACTIVITY.LOG", bytes);
    ScopedRun run(dos);
    openChannel("activity.log", 1, ChannelMode::input, kTestSite);
    EXPECT_EQ(readAllBlocks(1, blockBytes), bytes);  // byte 26 included: not looked for
    EXPECT_TRUE(atEndOfFile(1, kTestSite));
  }
}

TEST(TextFileBlocks, BytesWaitingInTheBufferComeFirst) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", "first\r\n" + std::string(1000, 'r'));
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  EXPECT_EQ(readLine(1, kTestSite).view(), "first");
  // readLine must have taken the LF along with its CR, or the first block would begin with it.
  EXPECT_EQ(readAllBlocks(1, 64), std::string(1000, 'r'));
}

TEST(TextFileBlocks, EndOfInputDataLeavesTheRestUnread) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", "abc\x1a"s + "def");
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  std::vector<std::uint8_t> spare = spareFor(2);
  EXPECT_EQ(viewBlock(1, spare, kTestSite).size(), 2u);
  // Called with "c" still unread in front of byte 26: the end holds from the call on, wherever the
  // reader stands.
  endInputData(1);
  EXPECT_TRUE(atEndOfFile(1, kTestSite));
  EXPECT_TRUE(viewBlock(1, spare, kTestSite).empty());
}

TEST(TextFileBlocks, ARefusedReadRaisesItsCodeAtTheGivenLocation) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", "abc\r\n");
  // Set before the opening, which stands outside the try block: an `input` opening that read
  // anything would meet this refusal too early and fail the test.
  dos.refuse(FileCall::read, DosReason::deviceFailure);
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  std::vector<std::uint8_t> spare = spareFor(64);
  try {
    viewBlock(1, spare, CallSite{0x1234});
    ADD_FAILURE();
  } catch (const RunError& error) {
    EXPECT_EQ(error.code(), ErrorCode::deviceIoError);
    EXPECT_EQ(error.offset(), 0x1234);
  }
}

TEST(TextFileBlocks, ChannelsThatCannotGiveBlocksRaiseAsReadLineDoes) {
  FakeDos dos;
  ScopedRun run(dos);
  std::vector<std::uint8_t> spare = spareFor(64);
  openChannel("KORVELT.BBS", 2, ChannelMode::append, kTestSite);
  for (int number : {1, 2}) {
    try {
      viewBlock(number, spare, kTestSite);
      ADD_FAILURE() << number;
    } catch (const RunError& error) {
      EXPECT_EQ(error.code(),
                number == 1 ? ErrorCode::badFileNameOrNumber : ErrorCode::inputPastEndOfFile);
    }
  }
}

// --- the gathering of long lines ---

// The least room beside the line with which readLine gathers a line of `length` bytes.
std::size_t leastRoomFor(std::size_t length) {
  // Ends only for lengths whose joins stay within the longest text. A longer line fails with code
  // 5 whatever the room, and the loop would never stop.
  std::size_t room = 0;
  while (lineGatheringFailure(length, room)) room += 2;  // charges are even
  return room;
}

// readLine with exactly `available` bytes of the pool free beside the channel.
std::optional<ErrorCode> readLineWithRoom(std::size_t length, std::size_t available) {
  FakeDos dos;
  dos.putFile("ACTIVITY.LOG", std::string(length, 'L') + "\r\n");
  ScopedRun run(dos);
  openChannel("activity.log", 1, ChannelMode::input, kTestSite);
  // `available` must not exceed what is free once the channel has its record, or this subtraction
  // wraps. The calling test skips such values.
  const std::size_t filler = stringSpace().available() - available;
  stringSpace().take(filler, kTestSite);
  const std::optional<ErrorCode> code = codeOfReadLine(1);
  stringSpace().give(filler);
  return code;
}

TEST(TextFileGathering, ReadLineFailsExactlyWhereTheArithmeticSays) {
  // Lengths around the multiples of 255, where one more byte brings one more join: 255 bytes need
  // one request of 258, while 256 need 258 + 258 = 516. The largest, 30345, still fits beside one
  // channel.
  std::vector<std::size_t> lengths = {0,     1,     2,     254,   255,   256,  509,
                                      510,   511,   512,   765,   766,   1000, 5000,
                                      12345, 20000, 29835, 30090, 30091, 30345};
  std::mt19937 random(3);
  for (int i = 0; i < 12; ++i) lengths.push_back(random() % 30345);
  for (std::size_t length : lengths) {
    const std::size_t least = leastRoomFor(length);
    for (std::size_t available : {least - 1, least, least + 1}) {
      // No pool holds more; and a line that needs no room has no room below it.
      if (available > kStringSpaceBytes - kChannelRecordBytes || available + 1 == 0) continue;
      SCOPED_TRACE(testing::Message() << length << " bytes with " << available << " free");
      EXPECT_EQ(readLineWithRoom(length, available), lineGatheringFailure(length, available));
    }
  }
}

TEST(TextFileGathering, JoinsSoFarAreThoseOfTheLineThatEndsAtTheLastJoin) {
  for (std::size_t gathered : {1, 255, 256, 510, 511, 7000, 30000, 30346}) {
    // The last full piece is joined only when a byte follows it: 255 gathered bytes have made no
    // join, 256 have made the one of 255, and 511 have made those of 255 and 510.
    const std::size_t lastJoin = (gathered - 1) / kLinePieceBytes * kLinePieceBytes;
    // 258 is exactly the room for the first 255 bytes, and 770 = 258 + 512 exactly that for
    // joining them into 510.
    for (std::size_t available : {0, 258, 770, 30000, 60000}) {
      SCOPED_TRACE(testing::Message() << gathered << " gathered with " << available << " free");
      const std::optional<ErrorCode> expected =
          lastJoin == 0 ? std::nullopt : lineGatheringFailure(lastJoin, available);
      EXPECT_EQ(lineGatheringFailureSoFar(gathered, available), expected);
    }
  }
}

TEST(TextFileGathering, LinesBeyondTheLongestTextFailWithIllegalFunctionCall) {
  // Room enough that only the length limit can fail.
  const std::size_t roomy = 1'000'000;
  EXPECT_EQ(lineGatheringFailure(kMaxTextLength, roomy), std::nullopt);
  EXPECT_EQ(lineGatheringFailure(kMaxTextLength + 1, roomy), ErrorCode::illegalFunctionCall);
  EXPECT_EQ(lineGatheringFailure(40000, roomy), ErrorCode::illegalFunctionCall);
  EXPECT_EQ(lineGatheringFailureSoFar(40000, roomy), ErrorCode::illegalFunctionCall);
  // With 60000 bytes the room runs out first: the join to 30345 bytes needs 30092 + 30348 = 60440,
  // long before a join passes 32767.
  EXPECT_EQ(lineGatheringFailure(40000, 60000), ErrorCode::outOfStringSpace);
}

}  // namespace
}  // namespace korvelt
