#pragma once
// A file read a view at a time: by the same read loop as every read of a file, and, as an
// optimisation on top of it, by mapping a regular file a window at a time instead of copying
// it where mapping costs less (a file that sits in the page cache in large pieces; see
// MappingChoice). Wherever mapping is no good (not a regular file, such as a pipe; a mapping
// refused; a window that mapping would make slower; the last bytes of the file) the bytes are
// read, so that errors and the end come back as read gives them; the blocks of windows read
// rather than mapped may be read ahead by helper threads (ReadAhead) where the processors allow,
// each handed out only while the file still holds it whole. A mapped page that faults
// under the reader (the file cut short between the check of its size and the reading, or a
// disk error) reads as zeros, and the next call is refused as a device failure; a file cut
// short under a read is read to its new end.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/posix/alignedbytes.h"
#include "platform/posix/busguard.h"
#include "platform/posix/mappingchoice.h"
#include "platform/posix/readahead.h"
#include "runtime/dosapi.h"

namespace korvelt {

class MappedReader {
 public:
  // Maps as mmap does; a test may pass one that refuses.
  using MapFunction = void* (*)(void* address, std::size_t length, int protection, int flags,
                                int fd, off_t offset);

  // Reads `fd` from its current offset on. A test may pass the page faults that the choice
  // between mapping and reading counts (see MappingChoice), and the helpers that read ahead
  // (by default as many as ReadAhead::helpersHere gives).
  explicit MappedReader(int fd, MapFunction map = nullptr,
                        MappingChoice::FaultCounter faults = nullptr, int aheadHelpers = -1);
  ~MappedReader();
  MappedReader(const MappedReader&) = delete;
  MappedReader& operator=(const MappedReader&) = delete;

  // The next bytes, at most `count`, as viewFile gives them. A window that broke under the
  // bytes given last is a device failure: those bytes were not the file's.
  DosResult<std::span<const std::uint8_t>> next(std::size_t count);
  // Puts the descriptor's offset where the views have got to: it is left behind while they
  // come from a mapping.
  void settle();

 private:
  std::optional<off_t> regularFileSize();
  bool readsWindow();
  bool covers(std::size_t count) const;
  void mapWindow(off_t size);
  void unmap();
  DosResult<std::span<const std::uint8_t>> readAhead(std::size_t count);
  DosResult<std::span<const std::uint8_t>> readCopy(std::size_t count);

  int fd_;
  MapFunction map_;
  off_t position_;
  bool mapping_ = true;        // false once mapping has proved no good for this file
  bool regular_ = false;       // fstat has found a regular file
  bool offsetBehind_ = false;  // the descriptor's offset may not be where the views have got to
  const std::uint8_t* window_ = nullptr;
  off_t windowStart_ = 0;
  std::size_t windowBytes_ = 0;  // of the file, from windowStart_
  std::size_t mappedBytes_ = 0;  // whole pages
  std::unique_ptr<GuardedWindow> guard_;
  MappingChoice choice_;
  off_t chosenWindow_ = -1;  // the start of the window last chosen for
  bool readWindow_ = false;  // that window is read, not mapped
  AlignedBytes copy_;
  int aheadHelpers_;
  std::unique_ptr<ReadAhead> ahead_;
};

}  // namespace korvelt
