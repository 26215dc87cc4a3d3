#include "platform/posix/mappedreader.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/posix/descriptorread.h"
#include "platform/posix/errnoreasons.h"

namespace korvelt {

namespace {

// Small enough that the pages a run has mapped stay a few megabytes; large enough that the
// mapping costs little beside the reading. Windows start at multiples of it, which are where the
// page cache's largest pieces of a file start, so that the kernel can map a piece at once
// instead of page by page; a window reaches into the next only by a view's slack.
constexpr std::size_t kWindowBytes = 8 * 1024 * 1024;

std::size_t pageBytes() {
  static const auto bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return bytes;
}

}  // namespace

MappedReader::MappedReader(int fd, MapFunction map, MappingChoice::FaultCounter faults,
                           int aheadHelpers)
    : fd_(fd),
      map_(map != nullptr ? map : &mmap),
      position_(lseek(fd, 0, SEEK_CUR)),
      choice_(faults),
      aheadHelpers_(aheadHelpers >= 0 ? aheadHelpers : ReadAhead::helpersHere()) {
  // A descriptor with no offset (a pipe) is read as it comes.
  if (position_ < 0) {
    position_ = 0;
    mapping_ = false;
  }
}

MappedReader::~MappedReader() { unmap(); }

void MappedReader::settle() {
  if (!offsetBehind_) return;
  lseek(fd_, position_, SEEK_SET);
  offsetBehind_ = false;
}

DosResult<std::span<const std::uint8_t>> MappedReader::next(std::size_t count) {
  if (guard_ && guard_->broken()) {
    unmap();
    mapping_ = false;
    return DosReason::deviceFailure;
  }
  if (mapping_ && count > 0) {
    // The file as it stands now: one cut short since the window was mapped is read to its
    // new end, as read would.
    const std::optional<off_t> size = regularFileSize();
    // A view ends where its window does: the next one starts the next window, and no page is
    // mapped by two.
    const std::size_t viewed =
        std::min(count, kWindowBytes -
                            static_cast<std::size_t>(position_ % static_cast<off_t>(kWindowBytes)));
    if (!size) {
      mapping_ = false;
    } else if (*size - position_ >= static_cast<off_t>(viewed + kViewSlack)) {
      if (!covers(viewed) && readsWindow()) return readAhead(viewed);
      if (!covers(viewed)) mapWindow(*size);
      if (covers(viewed)) {
        const std::uint8_t* bytes = window_ + static_cast<std::size_t>(position_ - windowStart_);
        position_ += static_cast<off_t>(viewed);
        offsetBehind_ = true;
        return std::span(bytes, viewed);
      }
    }
  }
  return readCopy(count);
}

// Once the file is known to be regular, its size is asked of lseek, which costs less than
// fstat; the offset it moves is put back before any read.
std::optional<off_t> MappedReader::regularFileSize() {
  if (regular_) {
    const off_t end = lseek(fd_, 0, SEEK_END);
    if (end < 0) return std::nullopt;
    offsetBehind_ = true;
    return end;
  }
  struct stat status{};
  if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  regular_ = true;
  return status.st_size;
}

// Whether the window of the position is read rather than mapped: chosen once per window, as
// it is reached.
bool MappedReader::readsWindow() {
  const off_t start = position_ - position_ % static_cast<off_t>(kWindowBytes);
  if (start != chosenWindow_) {
    chosenWindow_ = start;
    readWindow_ = !choice_.mapNext();
    if (readWindow_) unmap();
  }
  return readWindow_;
}

bool MappedReader::covers(std::size_t count) const {
  return window_ != nullptr && position_ >= windowStart_ &&
         static_cast<std::size_t>(position_ - windowStart_) + count + kViewSlack <= windowBytes_;
}

// The window of the position, with the slack of a view that ends with it behind it, as far as
// a file of `size` bytes goes.
void MappedReader::mapWindow(off_t size) {
  unmap();
  const off_t start = position_ - position_ % static_cast<off_t>(kWindowBytes);
  const std::size_t bytes =
      std::min(kWindowBytes + kViewSlack, static_cast<std::size_t>(size - start));
  const std::size_t mapped = (bytes + pageBytes() - 1) / pageBytes() * pageBytes();
  void* window = map_(nullptr, mapped, PROT_READ, MAP_PRIVATE, fd_, start);
  if (window == MAP_FAILED) {
    mapping_ = false;
    return;
  }
  window_ = static_cast<const std::uint8_t*>(window);
  windowStart_ = start;
  windowBytes_ = bytes;
  mappedBytes_ = mapped;
  guard_ = std::make_unique<GuardedWindow>(window_, mappedBytes_);
  if (!guard_->watched()) {
    unmap();
    mapping_ = false;
  }
}

void MappedReader::unmap() {
  if (window_ == nullptr) return;
  guard_.reset();
  munmap(const_cast<std::uint8_t*>(window_), mappedBytes_);
  window_ = nullptr;
  windowBytes_ = mappedBytes_ = 0;
}

// A block of a read window, which the file holds whole as it stands now: from the helpers
// where they read ahead from here, else read here. Helpers that read ahead from elsewhere (a
// window mapped since, a block that came short) are stopped and started again from here.
DosResult<std::span<const std::uint8_t>> MappedReader::readAhead(std::size_t count) {
  if (ahead_ && (ahead_->nextOffset() != position_ || ahead_->blockBytes() != count)) {
    ahead_.reset();
  }
  if (!ahead_ && aheadHelpers_ > 0) {
    ahead_ = ReadAhead::start(fd_, position_, count, kViewSlack, aheadHelpers_);
    if (!ahead_) aheadHelpers_ = 0;
  }
  if (!ahead_) return readCopy(count);
  DosResult<std::span<const std::uint8_t>> block = ahead_->take();
  if (block.ok()) {
    position_ += static_cast<off_t>(block.value().size());
    offsetBehind_ = true;
  }
  return block;
}

// The read loop of every other read, from where the views have got to: at the position on a
// regular file, else from the descriptor's offset. Blocks read ahead are no longer wanted: the
// file may have changed under them.
DosResult<std::span<const std::uint8_t>> MappedReader::readCopy(std::size_t count) {
  ahead_.reset();
  copy_.resize(count + kViewSlack);
  const std::span<std::uint8_t> into(copy_.data(), count);
  if (!regular_ && offsetBehind_ && lseek(fd_, position_, SEEK_SET) < 0) {
    return reasonForErrno(errno, FileOperation::read);
  }
  offsetBehind_ = regular_;
  DosResult<std::size_t> read =
      regular_ ? readDescriptorAt(fd_, into, position_) : readDescriptor(fd_, into);
  if (!read.ok()) return read.reason();
  position_ += static_cast<off_t>(read.value());
  return std::span<const std::uint8_t>(copy_.data(), read.value());
}

}  // namespace korvelt
