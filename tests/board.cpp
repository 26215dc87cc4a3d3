#include "tests/board.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testing/childprocess.h"

namespace korvelt::e2e {

// KORVELT_EXECUTABLE in the environment runs another build of the program in its place: the
// Windows one under Wine (scripts/test-windows), the arm64 one under qemu (scripts/test-arm64).
std::string executable() {
  const char* other = std::getenv("KORVELT_EXECUTABLE");
  // A variable that is set but empty counts as unset.
  return other != nullptr && *other != '\0' ? other : KORVELT_EXECUTABLE;
}
std::string sampleBoard() { return KORVELT_SAMPLE_BOARD; }

// Reads scratch_, which must therefore stay declared before path_ in the class.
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

// The program that a run as another user starts: a copy in a scratch directory of its own,
// since the build folder may lie under a directory that user cannot search (a clone in a 0700
// folder, or in root's home). Beside a wrapper that starts the program through an emulator
// (korvelt-emulated, of a cross build), the program it starts is copied too.
class ProgramCopy {
 public:
  ProgramCopy() {
    std::filesystem::permissions(scratch_.path(), std::filesystem::perms(0755));
    const std::filesystem::path program = executable();
    copyIn(program);
    for (const char* name : {"korvelt", "korvelt.exe"}) {
      const std::filesystem::path beside = program.parent_path() / name;
      if (beside != program && std::filesystem::exists(beside)) copyIn(beside);
    }
    path_ = (scratch_ / program.filename().string()).string();
  }

  const std::string& path() const { return path_; }

  // True when the unprivileged user may start every file copied.
  bool reachableUnprivileged() const {
    const auto everyOneStarts = [this] {
      for (const std::string& file : copied_) {
        if (access(file.c_str(), X_OK) != 0) return 1;
      }
      return 0;
    };
    return runUnprivileged(everyOneStarts) == 0;
  }

 private:
  void copyIn(const std::filesystem::path& file) {
    const std::filesystem::path copy = scratch_ / file.filename().string();
    std::filesystem::copy_file(file, copy);
    std::filesystem::permissions(copy, std::filesystem::perms(0755));
    copied_.push_back(copy.string());
  }

  ScratchDirectory scratch_;
  std::vector<std::string> copied_;
  std::string path_;
};

// The copy, made once for the test process, and checked once to be within that user's reach.
const std::string& programForAnotherUser() {
  static const ProgramCopy copy;
  static const bool reachable = copy.reachableUnprivileged();
  if (!reachable) {
    ADD_FAILURE() << "the unprivileged user cannot start " << copy.path()
                  << ": every directory above it must be searchable by that user";
  }
  return copy.path();
}

}  // namespace

RunResult runRedirected(const BoardDirectory& board, const std::vector<std::string>& environment,
                        RunAs user, const std::vector<std::string>& arguments) {
  return StartedRun(board, {}, environment, user, arguments).finish();
}

int pipeWriterOnceRead(const std::string& path) {
  const auto giveUpAt = std::chrono::steady_clock::now() + kChildDeadline;
  while (std::chrono::steady_clock::now() < giveUpAt) {
    // Without O_NONBLOCK this open would block until a reader came; with it, the open fails at
    // once and the loop can keep to its deadline. The descriptor handed back stays non-blocking.
    // O_CLOEXEC keeps it from programs started later, which would otherwise hold the pipe open and
    // delay its end of file.
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return -1;
}

std::vector<RunResult> runTogether(const BoardDirectory& board, int count) {
  int gate[2];
  if (pipe2(gate, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the gate");
  std::vector<std::unique_ptr<StartedRun>> runs;
  for (int run = 0; run < count; ++run) {
    runs.push_back(std::make_unique<StartedRun>(board, [&] {
      close(gate[1]);
      char ignored;
      while (read(gate[0], &ignored, 1) > 0) {
      }
    }));
  }
  close(gate[0]);
  close(gate[1]);
  std::vector<RunResult> results;
  for (auto& run : runs) results.push_back(run->finish());
  return results;
}

RunResult runRedirectedAndSignal(const BoardDirectory& board, std::chrono::microseconds delay,
                                 int signal) {
  StartedRun started(board);
  std::this_thread::sleep_for(delay);
  // The child has not been waited for yet, so its pid still belongs to it even if it has already
  // ended.
  kill(started.pid(), signal);
  return started.finish();
}

StartedRun::StartedRun(const BoardDirectory& board, const std::function<void()>& inChild,
                       const std::vector<std::string>& environment, RunAs user,
                       const std::vector<std::string>& arguments) {
  static int runsStarted = 0;
  std::vector<char*> argv{const_cast<char*>("korvelt")};
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  outputPath_ = board.path() + ".out" + std::to_string(++runsStarted);
  const std::string program = user == RunAs::unprivileged ? programForAnotherUser() : executable();
  pid_ = fork();
  if (pid_ == 0) {
    int output = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int input = open("/dev/null", O_RDONLY);
    if (output < 0 || input < 0 || chdir(board.path().c_str()) != 0) _exit(126);
    dup2(output, 1);
    dup2(input, 0);
    if (output > 2) close(output);
    if (input > 2) close(input);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    if (user == RunAs::unprivileged && !becomeUnprivileged()) _exit(126);
    if (inChild) inChild();
    execv(program.c_str(), argv.data());
    _exit(127);
  }
}

StartedRun::~StartedRun() {
  if (pid_ > 0) finish();
}

RunResult StartedRun::finish() {
  RunResult result;
  // A second call, or one after a failed fork, gives the default result: status -1 and no output.
  if (pid_ <= 0) return result;
  result.exitStatus = waitForChild(pid_);
  // Keeps the destructor from waiting again for a pid that is already reaped.
  pid_ = -1;
  std::ifstream in(outputPath_, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  result.output = bytes.str();
  std::filesystem::remove(outputPath_);
  return result;
}

}  // namespace korvelt::e2e
