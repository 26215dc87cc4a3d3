#pragma once
// The lines of an `input` channel as readLine gives them, found a block at a time by the line
// rule (runtime/linerule.h). For every line the scanner knows its length and where a fixed
// pattern first occurs in it, from the bits that a byte finder (bytefinder.h) gives for each
// block. Lines that need the caller's attention come one by one, the others only as counts
// (linebatch.h). A line is kept across blocks up to the longest text a value can hold, so
// memory stays the same for any file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/fastscan/blockscan.h"
#include "runtime/fastscan/bytefinder.h"
#include "runtime/fastscan/carriedline.h"
#include "runtime/fastscan/linebatch.h"
#include "runtime/fastscan/scanpattern.h"
#include "runtime/fastscan/untouchedbytes.h"
#include "runtime/runerror.h"

namespace korvelt {

class LineScanner {
 public:
  // Half a core's L2 cache of these machines: the scan's tally then reads a block's fields
  // while they are still there (at 512 KB it waited on them on a log of many matches).
  static constexpr std::size_t kBlockBytes = 256 * 1024;

  // Lines on `channelNumber` that hold no `pattern` (1 to 64 bytes, none of them 0, 10, 13 or
  // 26), are shorter than `plainBound` and follow a line shorter than it are plain. Once a
  // batch has counted kPlainLinesCounted of them in a row, the scan passes over their text by
  // stretches without finding each line end.
  // `previousLength` stands for the line before the first. Every finder gives the same lines.
  LineScanner(int channelNumber, std::string_view pattern, std::size_t plainBound,
              std::size_t previousLength, std::size_t blockBytes = kBlockBytes,
              const ByteFinder& finder = bestByteFinder());
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  // Reads the next block and finds its lines; false, with no batch, once every line has been
  // given. A refused read raises its code at `withinLine` when part of a line had been read
  // (so readLine would be the one reading), else at `betweenLines` (atEndOfFile would be).
  // The channel's data ends with the batch that meets byte 26 or the physical end.
  bool nextBatch(const CallSite& betweenLines, const CallSite& withinLine);
  const LineBatch& batch() const { return records_.batch(); }

  // From the next batch on, the caller needs of the plain lines only whether there are any,
  // and of a matching line that is plain but for its pattern only the pattern and up to
  // `bytesAfter` bytes behind it. Such lines may come as patternOnly ones, found by the
  // pattern alone without each line end; plainBefore and plainAfter are then not 0 wherever
  // plain lines or patternOnly ones stand before, and otherwise no longer exact.
  void giveMatchesOnly(std::size_t bytesAfter);

  // A line that the end of the batch left unfinished, and its bytes so far, byte 0 dropped.
  bool lineInProgress() const { return carried_.inProgress(); }
  std::size_t gatheredLength() const { return carried_.gatheredLength(); }

  // Once nextBatch has given false: the bytes of the last line (empty when there was none).
  std::span<const std::uint8_t> lastLine() const { return records_.lastText(); }

 private:
  void scanBlock();
  void giveCarriedLine();

  int channel_;
  ScanPattern pattern_;
  const ByteFinder& finder_;
  // The block: the system's own bytes, or those the channel had waiting, copied into the
  // spare.
  UntouchedBytes spare_;
  std::span<const std::uint8_t> view_;
  ScanBlock block_;
  CarriedLine carried_;
  LineRecorder records_;
  // Given matches only: where a pass puts the places where the pattern starts.
  std::vector<std::size_t> patternStarts_;
  bool finished_ = false;
};

}  // namespace korvelt
