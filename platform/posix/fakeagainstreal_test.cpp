// The fake system held to the real one where tests on the fake rely on the two answering
// alike: the same calls on both, in a scratch directory and in memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <span>
#include <string>

#include "platform/posix/posixdos.h"
#include "testing/fakedos.h"
#include "testing/scratchdirectory.h"

namespace korvelt {
namespace {

struct BothSystems : ::testing::Test {
  ScratchDirectory directory;
  InsideDirectory inside{directory.path()};
  int nullFd = open("/dev/null", O_RDWR | O_CLOEXEC);
  // Standard handles that are no terminal: nothing is presented, no setting is taken.
  std::unique_ptr<DosApi> real = makePosixDos(StandardDescriptors{nullFd, nullFd});
  FakeDos fake;

  ~BothSystems() override {
    real.reset();
    close(nullFd);
  }

  // The same file on both systems.
  void putFile(const std::string& name, const std::string& bytes) {
    directory.put(name, bytes);
    fake.putFile(name, bytes);
  }
};

// A seek to before the first byte is refused, from the start or from the end, and the
// position stays where it was.
TEST_F(BothSystems, ASeekBeforeTheStartIsRefused) {
  putFile("KORVELT.BBS", "0123456789");
  for (DosApi* system : {real.get(), static_cast<DosApi*>(&fake)}) {
    SCOPED_TRACE(system == &fake ? "the fake" : "the real system");
    DosResult<FileHandle> handle = system->openFile("KORVELT.BBS", FileAccess::readWrite);
    ASSERT_TRUE(handle.ok());
    ASSERT_EQ(system->seekFile(handle.value(), 4, SeekFrom::start).value(), 4);
    const DosResult<std::int64_t> fromStart = system->seekFile(handle.value(), -1, SeekFrom::start);
    ASSERT_FALSE(fromStart.ok());
    EXPECT_EQ(fromStart.reason(), DosReason::other);
    const DosResult<std::int64_t> fromEnd = system->seekFile(handle.value(), -11, SeekFrom::end);
    ASSERT_FALSE(fromEnd.ok());
    EXPECT_EQ(fromEnd.reason(), DosReason::other);
    std::uint8_t next = 0;
    ASSERT_EQ(system->readFile(handle.value(), std::span(&next, 1)).value(), 1u);
    EXPECT_EQ(next, '4');
    EXPECT_EQ(system->seekFile(handle.value(), -10, SeekFrom::end).value(), 0);
    system->closeFile(handle.value());
  }
}

}  // namespace
}  // namespace korvelt
