#include "runtime/numtext.h"

// Single sums, quotients and stores, and rounding to a 16-bit integer: plain IEEE binary32
// with each result tested, since the hardware only marks what the run must stop on.

#include <cfloat>
#include <cmath>
#include <limits>

namespace korvelt {

// The results are plain binary32 operations only while nothing widens or fuses them.
static_assert(std::numeric_limits<Single>::is_iec559, "Single must be IEEE 754 binary32");
static_assert(FLT_EVAL_METHOD == 0, "Single operations must not keep wider intermediates");

namespace {

// From (2 - 2^-24) * 2^127 on, the nearest Single is infinite.
constexpr double kSingleStoreLimit = 0x1.ffffffp127;

Single finiteOrOverflow(Single result, const CallSite& site) {
  if (!std::isfinite(result)) raiseRunError(ErrorCode::overflow, site);
  return result;
}

}  // namespace

Single addSingles(Single a, Single b, const CallSite& site) {
  return finiteOrOverflow(a + b, site);
}

Single divideSingles(Single a, Single b, const CallSite& site) {
  if (b == 0) raiseRunError(ErrorCode::divisionByZero, site);
  return finiteOrOverflow(a / b, site);
}

// The bound is tested before the conversion: beyond it the conversion is not defined in C++,
// and within it the hardware rounds to nearest, ties to even.
Single storeSingle(double value, const CallSite& site) {
  if (!(std::fabs(value) < kSingleStoreLimit)) raiseRunError(ErrorCode::overflow, site);
  return static_cast<Single>(value);
}

// The run never leaves the default rounding, to nearest with ties to even, which
// nearbyint follows; -32768.5 is a tie that goes to -32768, 32767.5 one that goes to 32768.
std::int16_t roundToInteger(Single value, const CallSite& site) {
  if (!(value >= -32768.5f && value < 32767.5f)) raiseRunError(ErrorCode::overflow, site);
  return static_cast<std::int16_t>(std::nearbyint(value));
}

}  // namespace korvelt
