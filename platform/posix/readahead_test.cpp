// Blocks read ahead by helpers come in order as reads at their offsets give them, a failure in
// its place; the helpers hold every signal and read no further than their slots allow.

#include "platform/posix/readahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/posix/descriptorread.h"
#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

std::string numberedBytes(std::size_t bytes) {
  std::string text;
  for (std::size_t line = 0; text.size() < bytes; ++line) text += std::to_string(line) + "\r\n";
  text.resize(bytes);
  return text;
}

// What the reads of a test saw of the threads that made them.
std::atomic<int> readsMade{0};
std::atomic<int> readsOnTheTestsThread{0};
std::atomic<int> readsWithASignalOpen{0};
std::thread::id testsThread;
off_t failingOffset = -1;
// The signals that this system lets a thread block (the C library keeps some for itself, and
// an emulator some more).
sigset_t blockable;

void findBlockableSignals() {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  pthread_sigmask(SIG_SETMASK, &before, &blockable);
}

DosResult<std::size_t> watchedRead(int fd, std::span<std::uint8_t> into, off_t offset) {
  ++readsMade;
  if (std::this_thread::get_id() == testsThread) ++readsOnTheTestsThread;
  sigset_t held;
  pthread_sigmask(SIG_BLOCK, nullptr, &held);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&blockable, signal) == 1 && sigismember(&held, signal) == 0) {
      ++readsWithASignalOpen;
      break;
    }
  }
  if (offset == failingOffset) return DosReason::deviceFailure;
  return readDescriptorAt(fd, into, offset);
}

struct ReadAheadTest : ::testing::Test {
  ScratchDirectory directory;
  ReadAheadTest() {
    readsMade = readsOnTheTestsThread = readsWithASignalOpen = 0;
    testsThread = std::this_thread::get_id();
    failingOffset = -1;
    findBlockableSignals();
  }
  int openedFile(const std::string& content) {
    directory.put("ACTIVITY.LOG", content);
    return open((directory / "ACTIVITY.LOG").c_str(), O_RDONLY | O_CLOEXEC);
  }
};

// Everything the blocks give until the first that comes short.
std::string takeAll(ReadAhead& ahead) {
  std::string bytes;
  for (;;) {
    DosResult<std::span<const std::uint8_t>> block = ahead.take();
    EXPECT_TRUE(block.ok());
    if (!block.ok()) return bytes;
    bytes.append(reinterpret_cast<const char*>(block.value().data()), block.value().size());
    if (block.value().size() < ahead.blockBytes()) return bytes;
  }
}

TEST_F(ReadAheadTest, BlocksComeInOrderFromHelpersThatHoldEverySignal) {
  ASSERT_EQ(sigismember(&blockable, SIGTERM), 1);
  ASSERT_EQ(sigismember(&blockable, SIGHUP), 1);
  struct Case {
    std::size_t fileBytes;
    std::size_t blockBytes;
    off_t start;
  };
  for (const Case& c : {Case{0, 4096, 0}, Case{4096 * 7, 4096, 0}, Case{100003, 4096, 0},
                        Case{1000003, 65536, 12345}, Case{5000, 4096, 9000}}) {
    SCOPED_TRACE(c.fileBytes);
    readsMade = readsOnTheTestsThread = readsWithASignalOpen = 0;
    const std::string content = numberedBytes(c.fileBytes);
    const int fd = openedFile(content);
    ASSERT_GE(fd, 0);
    {
      std::unique_ptr<ReadAhead> ahead =
          ReadAhead::start(fd, c.start, c.blockBytes, 128, 2, &watchedRead);
      ASSERT_NE(ahead, nullptr);
      const std::string expected = static_cast<std::size_t>(c.start) < content.size()
                                       ? content.substr(static_cast<std::size_t>(c.start))
                                       : std::string();
      EXPECT_TRUE(takeAll(*ahead) == expected);
      EXPECT_EQ(ahead->nextOffset() - c.start,
                static_cast<off_t>((expected.size() / c.blockBytes + 1) * c.blockBytes));
    }
    EXPECT_GT(readsMade, 0);
    EXPECT_EQ(readsOnTheTestsThread, 0);
    EXPECT_EQ(readsWithASignalOpen, 0);
    close(fd);
  }
}

TEST_F(ReadAheadTest, AFailedReadComesInItsBlocksPlace) {
  const std::string content = numberedBytes(40 * 4096);
  const int fd = openedFile(content);
  ASSERT_GE(fd, 0);
  failingOffset = 5 * 4096;
  std::unique_ptr<ReadAhead> ahead = ReadAhead::start(fd, 0, 4096, 128, 2, &watchedRead);
  ASSERT_NE(ahead, nullptr);
  for (int block = 0; block < 5; ++block) {
    DosResult<std::span<const std::uint8_t>> taken = ahead->take();
    ASSERT_TRUE(taken.ok());
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(taken.value().data()), 4096) ==
                content.substr(static_cast<std::size_t>(block) * 4096, 4096));
  }
  DosResult<std::span<const std::uint8_t>> failed = ahead->take();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.reason(), DosReason::deviceFailure);
  close(fd);
}

// However long the scan takes over a block, the helpers read only as far as their slots go:
// two blocks each, besides the one the scan holds.
TEST_F(ReadAheadTest, HelpersReadNoFurtherThanTheirSlots) {
  const std::string content = numberedBytes(100 * 4096);
  const int fd = openedFile(content);
  ASSERT_GE(fd, 0);
  std::unique_ptr<ReadAhead> ahead = ReadAhead::start(fd, 0, 4096, 128, 2, &watchedRead);
  ASSERT_NE(ahead, nullptr);
  ASSERT_TRUE(ahead->take().ok());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (readsMade < 5 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(readsMade, 5);
  ahead.reset();  // joins the helpers, which wait for a slot
  close(fd);
}

TEST(ReadAheadHelpers, NoneUnlessTheScanKeepsAProcessorOfItsOwn) {
  struct Case {
    int processors;
    int helpers;
  };
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{3, 2}, Case{64, 2}}) {
    EXPECT_EQ(ReadAhead::helpersFor(c.processors), c.helpers) << c.processors;
  }
  EXPECT_EQ(ReadAhead::start(0, 0, 4096, 128, 0), nullptr);
}

}  // namespace
}  // namespace korvelt
