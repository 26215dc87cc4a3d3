#pragma once
// The room in StringSpace that the scan's own texts take, kept by arithmetic from lengths
// alone: what each step of a line would ask of the pool and the RunError it would raise there,
// at the same site, without the texts being built. The steps are those of the line-by-line
// scan: readLine's gathering, the copy into searchedLine, the label into matchLabel, the
// minutes field, textToNumber's working copy and the progress text; their requests are the
// value layer's own (runtime/textvalue.h), added up.

#include <cstddef>
#include <optional>

#include "runtime/runerror.h"
#include "runtime/textvalue.h"
#include "tally/scan.h"
#include "tally/variables.h"

namespace korvelt {

class ScanPool {
 public:
  // The minutes field: at most this many bytes from its start behind the label.
  static constexpr std::size_t kFieldWidth = 3;

  // The pool as it stands for `run`'s texts: the room the rest of the pool leaves them.
  explicit ScanPool(const ProgramVariables& run);

  // Lines shorter than this that follow a line shorter than it pass every step, whatever the
  // field and the progress count, and need no checking; 0 when that holds for no line.
  std::size_t plainLineBound() const { return plainLineBound_; }

  // A line of `length` bytes read into logLine, copied into searchedLine and the label
  // assigned: raises 5 or 14 at readLine's site, 14 at the copy's or the label's.
  void takeLine(std::size_t length);
  // The same for lines that are known to fit.
  void noteLine(std::size_t length) {
    charges_.logLine = StringSpace::chargeFor(length);
    charges_.searchedLine = charges_.logLine;
    charges_.matchLabel = kLabelCharge;
  }
  // The minutes field, cut from a line of `lineLength` bytes at `fieldStart` (1-based), into
  // minutesField, then textToNumber's working copy: raises 14 at the field's or at
  // textToNumber's site.
  void takeField(std::size_t lineLength, std::size_t fieldStart);
  // The same for fields that are known to fit, by the field's length.
  void noteField(std::size_t length) { charges_.minutesField = StringSpace::chargeFor(length); }
  // Whether the progress text of `marks` fits, and the RunError when it does not: 14 for the
  // mark itself, else 14 for the repeated text.
  bool progressFits(std::size_t marks) const;
  [[noreturn]] void refuseProgress(std::size_t marks) const;
  // The joins that the first `gathered` bytes of an unfinished line have made: raises as
  // readLine does when one of them has no room.
  void checkLineInProgress(std::size_t gathered) const;

 private:
  static constexpr std::size_t kLabelCharge = StringSpace::chargeFor(kLabel.size());

  struct Refusal {
    ErrorCode code;
    const CallSite& site;
  };
  struct Charges {
    std::size_t logLine = 0;
    std::size_t searchedLine = 0;
    std::size_t matchLabel = 0;
    std::size_t minutesField = 0;
  };

  std::size_t available(const Charges& charges) const;
  std::optional<Refusal> lineRefusal(Charges& charges, std::size_t length) const;
  std::optional<Refusal> fieldRefusal(Charges& charges, std::size_t lineLength,
                                      std::size_t fieldStart) const;
  std::optional<Refusal> progressRefusal(const Charges& charges, std::size_t marks) const;
  std::size_t findPlainLineBound() const;

  std::size_t room_;  // the pool's room for the scan's texts and temporaries
  Charges charges_;
  std::size_t plainLineBound_;
};

}  // namespace korvelt
