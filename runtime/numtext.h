#pragma once
// Numbers and their text: the Single arithmetic of the tally, rounding to a 16-bit integer,
// text to number and number to text, and the floating-point set-up of the run (the only
// place the environment is looked at). Every failure raises its RunError.

#include <array>
#include <cstdint>
#include <string_view>

#include "runtime/runerror.h"
#include "runtime/textvalue.h"

namespace korvelt {

class DosApi;

using Single = float;
static_assert(sizeof(Single) == 4, "Single is IEEE 754 binary32");

// The floating-point state of the run, set by prepareFloatUnit.
struct FloatUnit {
  bool emulated = false;  // NO87 was set
};

// Single sums and quotients, rounded to nearest with ties to even. A result beyond the
// Single range raises 6; a quotient by zero raises 11.
Single addSingles(Single a, Single b, const CallSite& site);
Single divideSingles(Single a, Single b, const CallSite& site);
// The double stored into a Single, rounded to nearest; raises 6 beyond the Single range.
Single storeSingle(double value, const CallSite& site);

// Rounds half to even; raises 6 outside -32768 to 32767.
std::int16_t roundToInteger(Single value, const CallSite& site);

// The number that `text` starts with, by the grammar of decimal and ampersand forms with
// their type marks. Raises 13 for a refused type mark, 6 beyond the double range and 14 when
// its working copy does not fit in the string space.
double textToNumber(TextArg text, const CallSite& site);

// The text of `value`: a blank or "-", then up to 7 significant digits in fixed or exponent
// form. Raises 14 when it does not fit in the string space.
TextValue numberToText(Single value, const CallSite& site);

// Looks for NO87 in the environment and writes its text to standard output when it has one.
void prepareFloatUnit();
void restoreFloatUnit();

// The same conversions and set-up without the run's pool and system, for callers (and tests)
// that hold their own.

// The bytes numberToText gives for `value`: 2 to 13 of them.
struct NumberText {
  std::array<char, 13> bytes{};
  std::uint8_t length = 0;
  std::string_view view() const { return {bytes.data(), length}; }
};
NumberText formatSingle(Single value);

// textToNumber on the bytes in place: the same grammar, the same 13 and 6, no working copy.
double parseNumber(std::string_view text, const CallSite& site);

// prepareFloatUnit over `dos`, marking `unit`.
void prepareFloatUnit(DosApi& dos, FloatUnit& unit);

}  // namespace korvelt
