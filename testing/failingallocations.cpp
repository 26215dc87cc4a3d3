#include "testing/failingallocations.h"

#include <cstdlib>
#include <new>

namespace korvelt {

namespace {

// One thread runs the code under test; the counters are plain.
bool armed = false;
std::uint64_t failing = 0;
AllocationFaultSpan failingSpan = AllocationFaultSpan::once;
std::uint64_t count = 0;
int exemptDepth = 0;

bool shouldFail() {
  if (!armed || exemptDepth > 0) return false;
  ++count;
  return count == failing || (failingSpan == AllocationFaultSpan::fromThenOn && count > failing);
}

void* allocate(std::size_t size) {
  if (shouldFail()) throw std::bad_alloc();
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void* allocateOrNull(std::size_t size) noexcept {
  if (shouldFail()) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

void FailingAllocations::failAt(std::uint64_t nth, AllocationFaultSpan span) {
  failing = nth;
  failingSpan = span;
  count = 0;
  armed = true;
}

void FailingAllocations::stop() { armed = false; }

std::uint64_t FailingAllocations::counted() { return count; }

FailingAllocations::Exempt::Exempt() { ++exemptDepth; }
FailingAllocations::Exempt::~Exempt() { --exemptDepth; }

}  // namespace korvelt

// The replacements of the test binary: malloc and free underneath, as the library's own. The
// forms that give null in place of throwing are replaced too, so that every block that the
// replaced deletes free came from malloc.
void* operator new(std::size_t size) { return korvelt::allocate(size); }
void* operator new[](std::size_t size) { return korvelt::allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return korvelt::allocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return korvelt::allocateOrNull(size);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
