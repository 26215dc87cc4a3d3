#include "runtime/numtext.h"

// The floating-point set-up of the run: NO87 in the environment chooses emulation and may
// carry a text for standard output. Both ways give the same results here.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/dosapi.h"

namespace korvelt {

namespace {
constexpr std::string_view kNo87 = "NO87=";
}

// There is no coprocessor to choose, no control word to load and no vector to take over:
// the Single operations are IEEE binary32 on every build and test their results themselves.
void prepareFloatUnit(DosApi& dos, FloatUnit& unit) {
  for (const std::string& entry : dos.environment()) {
    if (entry.empty()) break;  // the end of the environment block
    if (!entry.starts_with(kNo87)) continue;
    unit.emulated = true;
    std::string_view text = entry;
    text.remove_prefix(kNo87.size());
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
    if (!text.empty()) {
      std::string line(text);
      line += "\r\n";
      dos.writeStandardOutput({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()});
    }
    return;
  }
}

// Nothing was taken over, so nothing is given back.
void restoreFloatUnit() {}

}  // namespace korvelt
