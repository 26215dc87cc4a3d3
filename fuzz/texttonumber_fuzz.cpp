// textToNumber over arbitrary texts: it gives a number or raises one of its own codes, and a
// plain decimal number of up to 15 significant digits and a modest exponent comes out as the
// C library's nearest double.

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "runtime/numtext.h"
#include "runtime/runstate.h"
#include "testing/fakedos.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

struct PlainDecimal {
  bool plain = false;
  bool negative = false;
  bool onlyZeros = true;
};

// A sign, digits with at most one point, an optional exponent of at most three digits, and
// nothing else; at most 15 significant digits, so that the nearest double is unambiguous to
// compute both ways.
PlainDecimal plainDecimal(std::string_view text) {
  PlainDecimal form;
  // textToNumber looks at the first 255 characters of a number alone; strtod at them all.
  if (text.size() > 255) return form;
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) form.negative = text[at++] == '-';
  int digits = 0;
  int significant = 0;
  bool point = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (c != '0') form.onlyZeros = false;
      if (!form.onlyZeros) ++significant;
    } else {
      break;
    }
  }
  if (digits == 0 || significant > 15) return form;
  if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    int exponentDigits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) ++exponentDigits;
    if (exponentDigits == 0 || exponentDigits > 3) return form;
  }
  form.plain = at == text.size();
  return form;
}

void checkTextToNumber(std::string_view text) {
  FakeDos dos;
  ScopedRun run(dos);
  double value = 0;
  try {
    value = textToNumber(text, kTestSite);
  } catch (const RunError& error) {
    const ErrorCode code = error.code();
    if (code != ErrorCode::typeMismatch && code != ErrorCode::overflow &&
        code != ErrorCode::outOfStringSpace) {
      std::abort();
    }
    if (plainDecimal(text).plain && code != ErrorCode::overflow) std::abort();
    return;
  }
  const PlainDecimal form = plainDecimal(text);
  if (!form.plain) return;
  const std::string copy(text);
  double expected = form.onlyZeros ? 0.0 : std::strtod(copy.c_str(), nullptr);
  if (std::isinf(expected)) std::abort();                        // should have raised 6
  if (expected != 0 && std::fabs(expected) < 0x1p-1022) return;  // subnormal: either way
  if (std::bit_cast<std::uint64_t>(value) != std::bit_cast<std::uint64_t>(expected)) std::abort();
}

}  // namespace
}  // namespace korvelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvelt::checkTextToNumber(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
