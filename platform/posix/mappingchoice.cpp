#include "platform/posix/mappingchoice.h"

#include <sys/resource.h>

namespace korvelt {

namespace {

std::int64_t threadMinorFaults() {
  rusage usage{};
#if defined(RUSAGE_THREAD)
  getrusage(RUSAGE_THREAD, &usage);
#else
  getrusage(RUSAGE_SELF, &usage);
#endif
  return usage.ru_minflt;
}

}  // namespace

MappingChoice::MappingChoice(FaultCounter faults)
    : faults_(faults != nullptr ? faults : &threadMinorFaults) {}

bool MappingChoice::mapNext() {
  const std::int64_t faults = faults_();
  // The first window's faults also count the memory the scan touches for the first time (tens
  // of pages on a log of many matches), enough to pass for single pages: it is not judged.
  if (lastMapped_ && judging_ && faults - faultsAtMapping_ > kSinglePageFaults) {
    readsLeft_ = kReadsBetweenLooks;
  }
  judging_ = judging_ || lastMapped_;
  lastMapped_ = readsLeft_ == 0;
  if (!lastMapped_) {
    --readsLeft_;
    return false;
  }
  faultsAtMapping_ = faults;
  return true;
}

}  // namespace korvelt
