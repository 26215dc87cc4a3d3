#pragma once
// For tests: allocations that fail on purpose. The test binary's operator new counts the
// allocations made while a failure is armed and throws std::bad_alloc at the one chosen (and,
// if asked, at every one after it). What the fake system and the test itself allocate is
// kept out of it with an Exempt guard, so only the run's own allocations count.

#include <cstdint>

namespace korvelt {

enum class AllocationFaultSpan : std::uint8_t { once, fromThenOn };

class FailingAllocations {
 public:
  // Counts allocations from now on; the `nth` (1 is the next) fails, then every later one
  // when `span` is fromThenOn.
  static void failAt(std::uint64_t nth, AllocationFaultSpan span);
  // No allocation fails any more; the count stays readable.
  static void stop();
  // Allocations counted since failAt.
  static std::uint64_t counted();

  // While one exists, allocations are neither counted nor failed.
  class Exempt {
   public:
    Exempt();
    ~Exempt();
    Exempt(const Exempt&) = delete;
    Exempt& operator=(const Exempt&) = delete;
  };
};

}  // namespace korvelt
