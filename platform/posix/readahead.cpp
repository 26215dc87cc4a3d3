#include "platform/posix/readahead.h"

#include <sched.h>
#include <signal.h>

#include <cassert>
#include <new>
#include <system_error>

#include "platform/posix/descriptorread.h"

namespace korvelt {

namespace {

// Two helpers copy about 1.6 times as fast as one thread here; a third adds little.
constexpr int kMostHelpers = 2;
// Blocks each helper may have read before the scan takes them.
constexpr std::size_t kBlocksPerHelper = 2;

}  // namespace

int ReadAhead::helpersFor(int processors) {
  return processors >= kMostHelpers + 1 ? kMostHelpers : 0;
}

int ReadAhead::helpersHere() {
  static const int helpers = [] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    return helpersFor(CPU_COUNT(&set));
  }();
  return helpers;
}

std::unique_ptr<ReadAhead> ReadAhead::start(int fd, off_t start, std::size_t blockBytes,
                                            std::size_t slackBytes, int helpers, ReadAt read) {
  if (helpers <= 0) return nullptr;
  std::unique_ptr<ReadAhead> ahead;
  try {
    ahead.reset(new ReadAhead(fd, start, blockBytes, read != nullptr ? read : &readDescriptorAt));
    ahead->slots_.resize(kBlocksPerHelper * static_cast<std::size_t>(helpers) + 1);
    for (Slot& slot : ahead->slots_) slot.bytes.resize(blockBytes + slackBytes);
  } catch (const std::bad_alloc&) {
    return nullptr;  // the owner reads as it would without
  }
  ahead->startHelpers(helpers);
  if (ahead->helpers_.empty()) return nullptr;
  return ahead;
}

ReadAhead::ReadAhead(int fd, off_t start, std::size_t blockBytes, ReadAt read)
    : fd_(fd), start_(start), blockBytes_(blockBytes), read_(read) {
  assert(blockBytes > 0);
}

// The helpers are made with every signal blocked, which they keep: a signal is the scan's
// thread's to take, as it would be without them.
void ReadAhead::startHelpers(int helpers) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  for (int helper = 0; helper < helpers; ++helper) {
    try {
      helpers_.emplace_back([this] { readBlocks(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

off_t ReadAhead::nextOffset() const {
  const std::lock_guard lock(mutex_);
  return start_ + static_cast<off_t>(given_) * static_cast<off_t>(blockBytes_);
}

// A slot is free once the block it held was handed out and the one after was asked for: every
// block before the one handed out last.
bool ReadAhead::mayClaim() const {
  const std::int64_t released = given_ > 0 ? given_ - 1 : 0;
  return claimed_ < released + static_cast<std::int64_t>(slots_.size());
}

void ReadAhead::readBlocks() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || ended_ || mayClaim(); });
    if (stopping_ || ended_) return;
    const std::int64_t block = claimed_++;
    Slot& slot = slots_[static_cast<std::size_t>(block) % slots_.size()];
    slot.block = -1;
    lock.unlock();
    DosResult<std::size_t> read =
        read_(fd_, std::span(slot.bytes.data(), blockBytes_),
              start_ + static_cast<off_t>(block) * static_cast<off_t>(blockBytes_));
    lock.lock();
    ended_ = ended_ || !read.ok() || read.value() < blockBytes_;
    slot.read = read;
    slot.block = block;
    changed_.notify_all();
  }
}

DosResult<std::span<const std::uint8_t>> ReadAhead::take() {
  std::unique_lock lock(mutex_);
  const std::int64_t block = given_++;
  changed_.notify_all();  // the slot of the block handed out before is free
  Slot& slot = slots_[static_cast<std::size_t>(block) % slots_.size()];
  changed_.wait(lock, [&] { return slot.block == block; });
  const DosResult<std::size_t> read = *slot.read;
  if (!read.ok()) return read.reason();
  return std::span<const std::uint8_t>(slot.bytes.data(), read.value());
}

}  // namespace korvelt
