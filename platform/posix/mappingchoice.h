#pragma once
// Whether mapping the next window of a file pays over reading it, judged by what mapping the
// last one cost. A file that was written in large writes, or read back from the disk, sits in
// the page cache in large pieces that a page fault maps whole, and mapping it beats copying
// it. One appended a line at a time, as a board writes its log, sits in single pages, mapped
// a few at a fault at great cost, and copying it is faster. The page faults of a window that
// was mapped tell the two apart at the price of one getrusage per window: a file in large
// pieces takes about one per megabyte, one in single pages one per 64 KB. After a window that
// faulted as single pages do, the next ones are read, and every so many a window is mapped
// again to look, since a log may sit one way in its older part and the other in its newer.
// The first window mapped is not judged (mapNext).

#include <cstdint>

namespace korvelt {

class MappingChoice {
 public:
  // The minor page faults of this thread so far; a test may pass a counter of its own.
  using FaultCounter = std::int64_t (*)();

  explicit MappingChoice(FaultCounter faults = nullptr);

  // Called once at the start of every window, in order: true to map it, false to read it.
  bool mapNext();

  // More faults than this over one window (8 MB) say it sits in single pages: one per 256 KB.
  static constexpr std::int64_t kSinglePageFaults = 32;
  // Windows read after one that faulted as single pages, before one is mapped again.
  static constexpr int kReadsBetweenLooks = 15;

 private:
  FaultCounter faults_;
  bool lastMapped_ = false;
  bool judging_ = false;  // the first window mapped has passed: the next ones are judged
  std::int64_t faultsAtMapping_ = 0;
  int readsLeft_ = 0;
};

}  // namespace korvelt
