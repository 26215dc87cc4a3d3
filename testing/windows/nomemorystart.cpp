// A process whose memory runs out while it builds its Windows system, for the tests of that
// system: every allocation from the one its first argument counts (1 is the first) fails,
// then it builds the system. Exit status 0 when the system was built all the same.

#include <cstdlib>
#include <memory>

#include "platform/windows/windowsdos.h"
#include "testing/failingallocations.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  korvelt::FailingAllocations::failAt(std::strtoull(argv[1], nullptr, 10),
                                      korvelt::AllocationFaultSpan::fromThenOn);
  std::unique_ptr<korvelt::DosApi> dos = korvelt::makeWindowsDos();
  return dos ? 0 : 1;
}
