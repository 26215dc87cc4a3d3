// The process entry: answers a request for help or for the version, or else builds the real
// system and hands over to the start-up.

#include <string_view>

#include "platform/realdos.h"
#include "runtime/runerror.h"
#include "tally/tally.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: korvelt [--help | -h | /? | --version]\n"
    "\n"
    "Run in a bulletin board's directory, korvelt counts the lines of activity.log\n"
    "that hold \"Time Logged:\", adds up the minutes behind that label, shows the\n"
    "totals on an 80 x 25 text screen and appends one report to each of the display\n"
    "files KORVELT.BBS and KORVELT.SCR, headed by the first line of KORVELT.CFG.\n"
    "\n"
    "  --help, -h, /?  show this text and exit\n"
    "  --version       show the version and exit\n"
    "\n"
    "Any other argument is ignored. The exit status is 0 after a normal run and the\n"
    "error code after a failure; korvelt(1) lists them.\n";

constexpr std::string_view kVersion = "korvelt " KORVELT_VERSION "\n";

// The answer to the first argument, when it asks for one; every other argument is ignored.
std::string_view answerTo(std::string_view argument) {
  if (argument == "--help" || argument == "-h" || argument == "/?") return kUsage;
  if (argument == "--version") return kVersion;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  // Decided before the system is built, so the screen, the terminal modes and every file
  // stay as they were.
  if (argc > 1) {
    const std::string_view answer = answerTo(argv[1]);
    if (!answer.empty()) {
      korvelt::writeStandardOutputDirectly(answer);
      return 0;
    }
  }
  std::unique_ptr<korvelt::DosApi> dos = korvelt::makeRealDos();
  return korvelt::startUp(*dos, korvelt::runTally);
}
