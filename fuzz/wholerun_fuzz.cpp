// Whole runs over arbitrary logs and titles through the fake system: the fast scan and the
// line-by-line reference end the same way, with the same screen, stream and files.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzztarget.h"
#include "runtime/runerror.h"
#include "tally/tally.h"
#include "testing/fakedos.h"
#include "testing/runoutcome.h"
#include "testing/scanreference.h"

namespace korvelt {
namespace {

// A system whose views of a file give at most `viewBytes` bytes, as the end of a mapped window
// or a pipe does: a small log then crosses blocks.
class ShortViewsDos : public FakeDos {
 public:
  explicit ShortViewsDos(std::size_t viewBytes) : viewBytes_(viewBytes) {}
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override {
    return FakeDos::viewFile(handle, std::min(count, viewBytes_));
  }

 private:
  std::size_t viewBytes_;
};

// The most a view gives, chosen by the low bits of the first byte: a few bytes, about a
// chunk or two, or as many as asked.
constexpr std::array<std::size_t, 8> kViewSizes = {SIZE_MAX, 1, 7, 63, 64, 65, 128, 512};

RunOutcome runOver(std::string_view title, std::string_view log, bool redirected,
                   std::size_t viewBytes, ProgramEntry program) {
  ShortViewsDos dos(viewBytes);
  dos.stdoutIsConsole = !redirected;
  dos.stdinIsConsole = false;
  dos.putFile("KORVELT.CFG", std::string(title));
  dos.putFile("ACTIVITY.LOG", std::string(log));
  const int status = startUp(dos, program);
  return outcomeOf(dos, status);
}

// The first byte chooses the stream or the console (its high bit) and the most a view gives
// (its low bits), the next how many of the following bytes make KORVELT.CFG; the rest is the
// log.
void checkWholeRun(std::string_view input) {
  if (input.size() < 2) return;
  const bool redirected = (input[0] & 0x80) != 0;
  const std::size_t viewBytes = kViewSizes[static_cast<std::uint8_t>(input[0]) % kViewSizes.size()];
  const std::size_t titleLength =
      std::min<std::size_t>(static_cast<std::uint8_t>(input[1]), input.size() - 2);
  const std::string_view title = input.substr(2, titleLength);
  const std::string_view log = input.substr(2 + titleLength);
  const RunOutcome expected = runOver(title, log, redirected, viewBytes, runTallyLineByLine);
  const RunOutcome actual = runOver(title, log, redirected, viewBytes, runTally);
  if (actual != expected) {
    std::fputs(differenceBetween(expected, actual).c_str(), stderr);
    std::abort();
  }
}

}  // namespace
}  // namespace korvelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvelt::checkWholeRun(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
