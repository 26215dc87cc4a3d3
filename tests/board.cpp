#include "tests/board.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/childprocess.h"

namespace korvelt::e2e {

// KORVELT_EXECUTABLE in the environment names a program to run in place of the one built with
// the tests: a wrapper that starts a cross-built korvelt under an emulator, for one.
std::string executable() {
  const char* other = std::getenv("KORVELT_EXECUTABLE");
  return other != nullptr && *other != '\0' ? other : KORVELT_EXECUTABLE;
}
std::string sampleBoard() { return KORVELT_SAMPLE_BOARD; }

BoardDirectory::BoardDirectory() : path_(scratch_.path().string()) {}

BoardDirectory::~BoardDirectory() = default;

void BoardDirectory::write(const std::string& name, const std::string& bytes) const {
  std::ofstream(pathOf(name), std::ios::binary | std::ios::trunc) << bytes;
}

std::optional<std::string> BoardDirectory::read(const std::string& name) const {
  std::ifstream in(pathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

namespace {

std::string outputPathOf(const BoardDirectory& board) { return board.path() + ".out"; }

pid_t startRedirected(const BoardDirectory& board, const std::vector<std::string>& environment,
                      RunAs user, const std::vector<std::string>& arguments = {}) {
  const std::string outputPath = outputPathOf(board);
  std::vector<char*> argv{const_cast<char*>("korvelt")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int input = open("/dev/null", O_RDONLY);
    if (output < 0 || input < 0 || chdir(board.path().c_str()) != 0) _exit(126);
    dup2(output, 1);
    dup2(input, 0);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    if (user == RunAs::unprivileged && !becomeUnprivileged()) _exit(126);
    execv(executable().c_str(), argv.data());
    _exit(127);
  }
  return child;
}

RunResult resultOf(const BoardDirectory& board, pid_t child) {
  RunResult result;
  result.exitStatus = waitForChild(child);
  const std::string outputPath = outputPathOf(board);
  std::ifstream in(outputPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  result.output = bytes.str();
  std::filesystem::remove(outputPath);
  return result;
}

}  // namespace

RunResult runRedirected(const BoardDirectory& board, const std::vector<std::string>& environment,
                        RunAs user, const std::vector<std::string>& arguments) {
  return resultOf(board, startRedirected(board, environment, user, arguments));
}

RunResult runRedirectedAndSignal(const BoardDirectory& board, std::chrono::microseconds delay,
                                 int signal) {
  const pid_t child = startRedirected(board, {}, RunAs::testUser);
  std::this_thread::sleep_for(delay);
  kill(child, signal);
  return resultOf(board, child);
}

}  // namespace korvelt::e2e
