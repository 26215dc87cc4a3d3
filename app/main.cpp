// The process entry: answers a request for help or for the version, refuses an option it does
// not know, or else builds the real system and hands over to the start-up.

#include <string>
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
    "Any other first argument that begins with \"--\" (but \"--\" alone) is refused\n"
    "with exit status 2; every other argument is ignored. The exit status is 0 after\n"
    "a normal run and the error code after a failure; korvelt(1) lists them.\n";

constexpr std::string_view kVersion =
    "korvelt " KORVELT_VERSION "\n" KORVELT_COPYRIGHT
    "\nLicense MIT: the MIT License <https://opensource.org/license/mit>\n";

// The exit status of a command line the program refuses, as every GNU tool gives it.
constexpr int kUsageErrorStatus = 2;

// The answer to the first argument, when it asks for one.
std::string_view answerTo(std::string_view argument) {
  if (argument == "--help" || argument == "-h" || argument == "/?") return kUsage;
  if (argument == "--version") return kVersion;
  return {};
}

// A first argument that looks like an option the program does not know: a mistyped --version
// must not run the tally. Everything else, "--" included, is ignored, so that a board event
// that passes a node number or a DOS switch still runs it.
bool isUnknownOption(std::string_view argument) {
  return argument.starts_with("--") && argument != "--" && answerTo(argument).empty();
}

}  // namespace

int main(int argc, char** argv) {
  // Decided before the system is built, so the screen, the terminal modes and every file
  // stay as they were.
  if (argc > 1) {
    const std::string_view first = argv[1];
    const std::string_view answer = answerTo(first);
    if (!answer.empty()) {
      korvelt::writeStandardOutputDirectly(answer);
      return 0;
    }
    if (isUnknownOption(first)) {
      korvelt::writeStandardErrorDirectly("korvelt: unrecognised option '" + std::string(first) +
                                          "'\nTry 'korvelt --help'.\n");
      return kUsageErrorStatus;
    }
  }
  std::unique_ptr<korvelt::DosApi> dos = korvelt::makeRealDos();
  return korvelt::startUp(*dos, korvelt::runTally);
}
