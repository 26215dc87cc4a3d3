// The number services as the run calls them: over the run's pool and system.
#include "runtime/numtext.h"

#include "runtime/runstate.h"

namespace korvelt {

namespace {

// The working copy of the text, with its terminating byte 0, holds room in the pool while
// the number is read. The bytes themselves are read in place.
class WorkingCopy {
 public:
  WorkingCopy(StringSpace& pool, std::size_t length, const CallSite& site)
      : pool_(pool), bytes_(workingCopyRequest(length)) {
    pool_.take(bytes_, site);
  }
  ~WorkingCopy() { pool_.give(bytes_); }
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;

 private:
  StringSpace& pool_;
  std::size_t bytes_;
};

}  // namespace

double textToNumber(TextArg text, const CallSite& site) {
  double value = 0;
  {
    WorkingCopy copy(stringSpace(), text.length(), site);
    value = parseNumber(text.view(), site);
  }
  text.release();
  return value;
}

TextValue numberToText(Single value, const CallSite& site) {
  return TextValue::fromBytes(formatSingle(value).view(), site);
}

void prepareFloatUnit() {
  RunState& run = currentRun();
  prepareFloatUnit(run.dos, run.floatUnit);
}

}  // namespace korvelt
