#pragma once
// Blocks of a regular file read ahead of the scan by helper threads, each block by one pread at
// its offset, handed out in order. Where a file sits in the page cache in single pages the
// kernel's copy is most of a run's time, and two copies at once take little more than one.
// The helpers hold every signal, read regular files only (the owner's promise) and are joined
// when the ReadAhead goes; after a block that came short or failed they read no further.

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "platform/posix/alignedbytes.h"
#include "runtime/dosapi.h"

namespace korvelt {

class ReadAhead {
 public:
  // Reads as readDescriptorAt does; a test may pass one of its own.
  using ReadAt = DosResult<std::size_t> (*)(int fd, std::span<std::uint8_t> into, off_t offset);

  // Helpers worth starting for a process that may run on `processors` processors: none where
  // they would take the scan's own processor from it.
  static int helpersFor(int processors);
  // The same for the processors this process may run on now.
  static int helpersHere();

  // Blocks of `blockBytes` of `fd` from `start` on, each with `slackBytes` of room behind it,
  // read by `helpers` threads. Null when no helper could be started.
  static std::unique_ptr<ReadAhead> start(int fd, off_t start, std::size_t blockBytes,
                                          std::size_t slackBytes, int helpers,
                                          ReadAt read = nullptr);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Where the block that take() gives next starts, and the size of a block.
  off_t nextOffset() const;
  std::size_t blockBytes() const { return blockBytes_; }

  // The next block, as its read gave it (fewer bytes at the file's end), once it is read; its
  // bytes stay until the next call. Not to be called again after a block that came short or
  // failed.
  DosResult<std::span<const std::uint8_t>> take();

 private:
  ReadAhead(int fd, off_t start, std::size_t blockBytes, ReadAt read);
  void startHelpers(int helpers);
  void readBlocks();
  bool mayClaim() const;

  struct Slot {
    AlignedBytes bytes;
    std::int64_t block = -1;  // the block whose read it holds, once that read is done
    std::optional<DosResult<std::size_t>> read;
  };

  const int fd_;
  const off_t start_;
  const std::size_t blockBytes_;
  const ReadAt read_;
  std::vector<Slot> slots_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t claimed_ = 0;  // blocks a helper has taken on
  std::int64_t given_ = 0;    // blocks take() has handed out
  bool ended_ = false;        // a block came short or failed: none is read behind it
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace korvelt
