// Views of a file that cannot be mapped, is refused a mapping, or maps at a cost, are read: the
// same bytes, the same end.

#include "platform/posix/mappedreader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

// Mappings that the hooks below allowed, then refused.
int mapsAllowed = 0;
int mapsRefused = 0;

void* refuseEveryMap(void*, std::size_t, int, int, int, off_t) {
  ++mapsRefused;
  return MAP_FAILED;
}

void* allowTheFirstMapOnly(void* address, std::size_t length, int protection, int flags, int fd,
                           off_t offset) {
  if (mapsAllowed > 0) return refuseEveryMap(address, length, protection, flags, fd, offset);
  ++mapsAllowed;
  return mmap(address, length, protection, flags, fd, offset);
}

std::vector<off_t> mappedOffsets;
std::vector<std::size_t> mappedLengths;

void* recordTheOffset(void* address, std::size_t length, int protection, int flags, int fd,
                      off_t offset) {
  mappedOffsets.push_back(offset);
  mappedLengths.push_back(length);
  return mmap(address, length, protection, flags, fd, offset);
}

std::string numberedBytes(std::size_t bytes) {
  std::string text;
  for (std::size_t line = 0; text.size() < bytes; ++line) text += std::to_string(line) + "\r\n";
  text.resize(bytes);
  return text;
}

std::string viewAll(MappedReader& reader, std::size_t count) {
  std::string bytes;
  for (;;) {
    DosResult<std::span<const std::uint8_t>> view = reader.next(count);
    EXPECT_TRUE(view.ok());
    if (!view.ok() || view.value().empty()) return bytes;
    EXPECT_LE(view.value().size(), count);
    bytes.append(reinterpret_cast<const char*>(view.value().data()), view.value().size());
  }
}

struct MappedReaderTest : ::testing::Test {
  ScratchDirectory directory;
  MappedReaderTest() {
    mapsAllowed = mapsRefused = 0;
    mappedOffsets.clear();
    mappedLengths.clear();
  }

  int openedFile(const std::string& content) {
    directory.put("ACTIVITY.LOG", content);
    return open((directory / "ACTIVITY.LOG").c_str(), O_RDONLY | O_CLOEXEC);
  }
};

// Page faults as a file in large pieces costs them when mapped, and as one in single pages.
std::int64_t faultsSoFar = 0;
std::int64_t noFaults() { return 0; }
std::int64_t singlePageFaults() { return faultsSoFar += 128; }

std::ptrdiff_t threadsOfThisProcess() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

// All that a reader with `map` gives of `fd` in views of `count`, its offset settled after.
std::string viewedThrough(int fd, MappedReader::MapFunction map, std::size_t count,
                          MappingChoice::FaultCounter faults = &noFaults) {
  MappedReader reader(fd, map, faults);
  std::string bytes = viewAll(reader, count);
  reader.settle();
  return bytes;
}

TEST_F(MappedReaderTest, ARefusedMappingIsReadInstead) {
  const std::string content = numberedBytes(3 * 1024 * 1024 + 77);
  const int fd = openedFile(content);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 10, SEEK_SET), 10);
  EXPECT_TRUE(viewedThrough(fd, &refuseEveryMap, 131072) == content.substr(10));
  EXPECT_EQ(mapsRefused, 1);  // then no mapping is tried again
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(content.size()));
  close(fd);
}

// Past the first window of 8 MB, whose mapping was allowed: the reads go on from where the
// views from the mapping got to.
TEST_F(MappedReaderTest, AMappingRefusedPartWayGoesOnWithReads) {
  const std::string content = numberedBytes(9 * 1024 * 1024 + 5);
  const int fd = openedFile(content);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(viewedThrough(fd, &allowTheFirstMapOnly, 131072) == content);
  EXPECT_EQ(mapsAllowed, 1);
  EXPECT_EQ(mapsRefused, 1);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(content.size()));
  close(fd);
}

// Each window starts at a multiple of its 8 MB and is mapped once, however the views fall, and
// reaches into the next only by the slack behind a view: a view ends where its window does.
// Their bytes are the file's.
TEST_F(MappedReaderTest, EachWindowStartsAtAMultipleOfItsSizeAndIsMappedOnce) {
  constexpr off_t kWindow = 8 * 1024 * 1024;
  const std::string content = numberedBytes(19 * 1024 * 1024 + 5);
  const int fd = openedFile(content);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 4097, SEEK_SET), 4097);
  EXPECT_TRUE(viewedThrough(fd, &recordTheOffset, 100003) == content.substr(4097));
  EXPECT_EQ(mappedOffsets, (std::vector<off_t>{0, kWindow, 2 * kWindow}));
  for (const std::size_t length : mappedLengths) {
    EXPECT_LE(length, kWindow + static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
  }
  close(fd);
}

// After a window that faulted as single pages do, the next ones are read, from where the
// views got to, and the file's bytes come all the same. The first window is not judged.
TEST_F(MappedReaderTest, WindowsAfterOneThatFaultedAsSinglePagesAreRead) {
  const std::string content = numberedBytes(27 * 1024 * 1024 + 5);
  const int fd = openedFile(content);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(viewedThrough(fd, &recordTheOffset, 100003, &singlePageFaults) == content);
  EXPECT_EQ(mappedOffsets, (std::vector<off_t>{0, 8 * 1024 * 1024}));
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), static_cast<off_t>(content.size()));
  close(fd);
}

// A file cut short while its windows are read, not mapped, is read to its new end, and one
// that grows again goes on with the new bytes, with no error; with blocks read ahead too.
TEST_F(MappedReaderTest, AReadWindowFollowsAFileCutShortOrGrown) {
  constexpr std::size_t kWindow = 8 * 1024 * 1024;
  for (const int helpers : {0, 2}) {
    SCOPED_TRACE(helpers);
    mappedOffsets.clear();
    const std::string content = numberedBytes(4 * kWindow);
    const int fd = openedFile(content);
    ASSERT_GE(fd, 0);
    MappedReader reader(fd, &recordTheOffset, &singlePageFaults, helpers);
    std::string bytes;
    while (bytes.size() < 2 * kWindow + 4096) {
      DosResult<std::span<const std::uint8_t>> view = reader.next(4096);
      ASSERT_TRUE(view.ok());
      bytes.append(reinterpret_cast<const char*>(view.value().data()), view.value().size());
    }
    ASSERT_EQ(mappedOffsets, (std::vector<off_t>{0, kWindow}));  // the third window is read
    const std::size_t cut = 2 * kWindow + 100000;
    ASSERT_EQ(truncate((directory / "ACTIVITY.LOG").c_str(), static_cast<off_t>(cut)), 0);
    bytes += viewAll(reader, 4096);
    EXPECT_TRUE(bytes == content.substr(0, cut));
    const std::string more = numberedBytes(5000);
    const int appender =
        open((directory / "ACTIVITY.LOG").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(appender, 0);
    ASSERT_EQ(write(appender, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    close(appender);
    EXPECT_TRUE(viewAll(reader, 4096) == more);
    close(fd);
  }
}

// Read windows of a regular file are read ahead by helper threads, which are gone with the
// reader; the bytes are the file's.
TEST_F(MappedReaderTest, ReadWindowsAreReadAheadByHelpersThatGoWithTheReader) {
  const std::string content = numberedBytes(27 * 1024 * 1024 + 5);
  const int fd = openedFile(content);
  ASSERT_GE(fd, 0);
  const std::ptrdiff_t before = threadsOfThisProcess();
  std::ptrdiff_t most = before;
  {
    MappedReader reader(fd, &recordTheOffset, &singlePageFaults, 2);
    std::string bytes;
    for (;;) {
      DosResult<std::span<const std::uint8_t>> view = reader.next(262144);
      ASSERT_TRUE(view.ok());
      if (view.value().empty()) break;
      bytes.append(reinterpret_cast<const char*>(view.value().data()), view.value().size());
      most = std::max(most, threadsOfThisProcess());
    }
    EXPECT_TRUE(bytes == content);
  }
  EXPECT_EQ(most, before + 2);
  EXPECT_EQ(threadsOfThisProcess(), before);
  close(fd);
}

// The writer has written everything and gone before the reading starts, so no read waits.
TEST_F(MappedReaderTest, APipeIsReadAsItComes) {
  const std::string content = numberedBytes(50000);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(write(ends[1], content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(ends[1]);
  const std::ptrdiff_t threads = threadsOfThisProcess();
  {
    MappedReader reader(ends[0], &refuseEveryMap, nullptr, 2);
    EXPECT_TRUE(viewAll(reader, 4096) == content);
    EXPECT_EQ(threadsOfThisProcess(), threads);  // nothing read ahead of a live reader
  }
  EXPECT_EQ(mapsRefused, 0);  // no mapping is tried
  close(ends[0]);
}

}  // namespace
}  // namespace korvelt
