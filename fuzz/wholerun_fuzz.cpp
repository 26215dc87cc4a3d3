// Whole runs over arbitrary logs and titles through the fake system: the fast scan and the
// line-by-line reference end the same way, with the same screen, stream and files.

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

RunOutcome runOver(std::string_view title, std::string_view log, bool redirected,
                   ProgramEntry program) {
  FakeDos dos;
  dos.stdoutIsConsole = !redirected;
  dos.stdinIsConsole = false;
  dos.putFile("KORVELT.CFG", std::string(title));
  dos.putFile("ACTIVITY.LOG", std::string(log));
  const int status = startUp(dos, program);
  return outcomeOf(dos, status);
}

// The first byte chooses the stream or the console and, with the next, how many of the
// following bytes make KORVELT.CFG; the rest is the log.
void checkWholeRun(std::string_view input) {
  if (input.size() < 2) return;
  const bool redirected = (input[0] & 0x80) != 0;
  const std::size_t titleLength =
      std::min<std::size_t>(static_cast<std::uint8_t>(input[1]), input.size() - 2);
  const std::string_view title = input.substr(2, titleLength);
  const std::string_view log = input.substr(2 + titleLength);
  const RunOutcome expected = runOver(title, log, redirected, runTallyLineByLine);
  const RunOutcome actual = runOver(title, log, redirected, runTally);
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
