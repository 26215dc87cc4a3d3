#include "platform/posix/busguard.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <csignal>

namespace korvelt {

namespace {

// What the handler reads; lock-free atomics, so that a signal may read them at any moment.
struct Slot {
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> broken{false};
};

std::array<Slot, 8> slots;
struct sigaction previous{};

void onBusError(int /*signal*/, siginfo_t* info, void* /*context*/) {
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    const std::uintptr_t begin = slot.begin.load();
    const std::size_t length = slot.length.load();
    if (begin == 0 || address < begin || address - begin >= length) continue;
    // The faulting read goes on, and every later one, over zeros in place of the file.
    if (mmap(reinterpret_cast<void*>(begin), length, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      break;
    }
    slot.broken.store(true);
    return;
  }
  // Not a page of ours, or no zeros to put there: the fault comes again, to whatever handled
  // it before.
  sigaction(SIGBUS, &previous, nullptr);
}

bool installHandler() {
  static const bool installed = [] {
    struct sigaction action{};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previous) == 0;
  }();
  return installed;
}

}  // namespace

GuardedWindow::GuardedWindow(const std::uint8_t* begin, std::size_t length) {
  if (!installHandler()) return;
  for (std::size_t index = 0; index < slots.size(); ++index) {
    Slot& slot = slots[index];
    if (slot.begin.load() != 0) continue;
    slot.broken.store(false);
    slot.length.store(length);
    slot.begin.store(reinterpret_cast<std::uintptr_t>(begin));
    slot_ = static_cast<int>(index);
    return;
  }
}

GuardedWindow::~GuardedWindow() {
  if (slot_ >= 0) slots[static_cast<std::size_t>(slot_)].begin.store(0);
}

bool GuardedWindow::broken() const {
  return slot_ >= 0 && slots[static_cast<std::size_t>(slot_)].broken.load();
}

}  // namespace korvelt
