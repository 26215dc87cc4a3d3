#include "tally/scanpool.h"

#include <algorithm>

#include "runtime/textfile.h"
#include "runtime/textvalue.h"
#include "tally/failingoperations.h"
#include "tally/scan.h"

namespace korvelt {

namespace {

constexpr std::size_t kMostMarks = kMaxTextLength;

std::size_t charge(std::size_t length) { return StringSpace::chargeFor(length); }

}  // namespace

ScanPool::ScanPool(const ProgramVariables& run) {
  charges_.logLine = charge(run.logLine.length());
  charges_.searchedLine = charge(run.searchedLine.length());
  charges_.matchLabel = charge(run.matchLabel.length());
  charges_.minutesField = charge(run.minutesField.length());
  const StringSpace& pool = stringSpace();
  room_ = pool.available() + charges_.logLine + charges_.searchedLine + charges_.matchLabel +
          charges_.minutesField;
  plainLineBound_ = findPlainLineBound();
}

std::size_t ScanPool::available(const Charges& charges) const {
  const std::size_t held =
      charges.logLine + charges.searchedLine + charges.matchLabel + charges.minutesField;
  return held > room_ ? 0 : room_ - held;
}

// readLine gathers the line beside the old logLine, which the new one then replaces (handed
// over, asking nothing); the copy and the label are asked for before the old values go.
std::optional<ScanPool::Refusal> ScanPool::lineRefusal(Charges& charges, std::size_t length) const {
  if (std::optional<ErrorCode> code = lineGatheringFailure(length, available(charges))) {
    return Refusal{*code, scansites::readLine};
  }
  charges.logLine = charge(length);
  if (copyRequest(length) > available(charges)) {
    return Refusal{ErrorCode::outOfStringSpace, scansites::copyLine};
  }
  charges.searchedLine = charge(length);
  if (copyRequest(kLabel.size()) > available(charges)) {
    return Refusal{ErrorCode::outOfStringSpace, scansites::assignLabel};
  }
  charges.matchLabel = charge(kLabel.size());
  return std::nullopt;
}

// The field, cut from logLine, is made beside the old one, which the new one then replaces;
// textToNumber's working copy is asked for beside it.
std::optional<ScanPool::Refusal> ScanPool::fieldRefusal(Charges& charges, std::size_t lineLength,
                                                        std::size_t fieldStart) const {
  if (substringRequest(lineLength, fieldStart, kFieldWidth) > available(charges)) {
    return Refusal{ErrorCode::outOfStringSpace, scansites::takeField};
  }
  const std::size_t length = substringLength(lineLength, fieldStart, kFieldWidth);
  charges.minutesField = charge(length);
  if (workingCopyRequest(length) > available(charges)) {
    return Refusal{ErrorCode::outOfStringSpace, scansites::readMinutes};
  }
  return std::nullopt;
}

// The mark is given back by repeatChar before the repeated text is asked for.
std::optional<ScanPool::Refusal> ScanPool::progressRefusal(const Charges& charges,
                                                           std::size_t marks) const {
  if (charFromCodeRequest() > available(charges)) {
    return Refusal{ErrorCode::outOfStringSpace, scansites::markProgress};
  }
  if (repeatCharRequest(marks) > available(charges)) {
    return Refusal{ErrorCode::outOfStringSpace, scansites::buildProgress};
  }
  return std::nullopt;
}

void ScanPool::takeLine(std::size_t length) {
  if (std::optional<Refusal> refusal = lineRefusal(charges_, length)) {
    raiseRunError(refusal->code, refusal->site);
  }
}

void ScanPool::takeField(std::size_t lineLength, std::size_t fieldStart) {
  if (std::optional<Refusal> refusal = fieldRefusal(charges_, lineLength, fieldStart)) {
    raiseRunError(refusal->code, refusal->site);
  }
}

bool ScanPool::progressFits(std::size_t marks) const {
  return !progressRefusal(charges_, marks).has_value();
}

void ScanPool::refuseProgress(std::size_t marks) const {
  const std::optional<Refusal> refusal = progressRefusal(charges_, marks);
  raiseRunError(refusal ? refusal->code : ErrorCode::outOfStringSpace,
                refusal ? refusal->site : scansites::buildProgress);
}

void ScanPool::checkLineInProgress(std::size_t gathered) const {
  if (std::optional<ErrorCode> code = lineGatheringFailureSoFar(gathered, available(charges_))) {
    raiseRunError(*code, scansites::readLine);
  }
}

// Every request grows with both lengths, so the bound lies just beyond the longest line that
// passes every step after a line as long as itself, with the widest field (cut whole from a
// text of its own width) and the most marks.
std::size_t ScanPool::findPlainLineBound() const {
  auto fits = [this](std::size_t length) {
    Charges charges{charge(length), charge(length),
                    std::max(charges_.matchLabel, charge(kLabel.size())),
                    std::max(charges_.minutesField, charge(kFieldWidth))};
    return !lineRefusal(charges, length) && !fieldRefusal(charges, kFieldWidth, 1) &&
           !progressRefusal(charges, kMostMarks);
  };
  std::size_t low = 0;
  std::size_t high = kMaxTextLength;
  if (!fits(low)) return 0;
  while (low < high) {
    const std::size_t middle = low + (high - low + 1) / 2;
    if (fits(middle)) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  return low + 1;
}

}  // namespace korvelt
