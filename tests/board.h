#pragma once
// What the end-to-end tests need around the built korvelt: a temporary board directory with
// files in it, and a run of the program there with standard output redirected to a file.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testing/scratchdirectory.h"

namespace korvelt::e2e {

class BoardDirectory {
 public:
  BoardDirectory();
  ~BoardDirectory();
  BoardDirectory(const BoardDirectory&) = delete;
  BoardDirectory& operator=(const BoardDirectory&) = delete;

  const std::string& path() const { return path_; }
  void write(const std::string& name, const std::string& bytes) const;
  std::optional<std::string> read(const std::string& name) const;
  std::string pathOf(const std::string& name) const { return path_ + "/" + name; }

 private:
  ScratchDirectory scratch_;
  std::string path_;
};

struct RunResult {
  int exitStatus = -1;  // the status korvelt exited with; -1 when a signal ended it
  std::string output;   // every byte it wrote to standard output
};

// Who runs the program: the test's own user, or "nobody" when the test runs as root (for the
// cases that root's privileges would hide), from a copy of the program within its reach.
enum class RunAs { testUser, unprivileged };

// Runs korvelt in `board` with standard output redirected to a file and standard input
// from /dev/null, with `environment` added to the test's own and `arguments` behind the name.
RunResult runRedirected(const BoardDirectory& board,
                        const std::vector<std::string>& environment = {},
                        RunAs user = RunAs::testUser,
                        const std::vector<std::string>& arguments = {});

// Runs korvelt as runRedirected does and sends it `signal` after `delay`, whether or not it
// has ended by then.
RunResult runRedirectedAndSignal(const BoardDirectory& board, std::chrono::microseconds delay,
                                 int signal);

// A run as runRedirected makes it, started and not waited for. `inChild` runs in the child
// just before korvelt is started (with its standard handles, directory and user in place),
// to change what the program starts with: limits, descriptors, a wait for the test.
class StartedRun {
 public:
  explicit StartedRun(const BoardDirectory& board, const std::function<void()>& inChild = {},
                      const std::vector<std::string>& environment = {},
                      RunAs user = RunAs::testUser, const std::vector<std::string>& arguments = {});
  ~StartedRun();  // waits for the run when finish() was not called
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;

  pid_t pid() const { return pid_; }
  // The file that takes the run's standard output.
  const std::string& outputPath() const { return outputPath_; }
  // Waits (with the deadline of every wait for a child) and gives what the run did.
  RunResult finish();

 private:
  pid_t pid_ = -1;
  std::string outputPath_;
};

// Starts `count` runs in `board` that all wait at one gate until every one is started, then
// lets them go at once and gives what each did, in the order they were started.
std::vector<RunResult> runTogether(const BoardDirectory& board, int count);

// Opens the writing end of the named pipe `path` once a run has opened (or is opening) its
// reading end; -1 when none did within the deadline.
int pipeWriterOnceRead(const std::string& path);

// The built program (or the one KORVELT_EXECUTABLE names) and the sample board of the repo.
std::string executable();
std::string sampleBoard();

}  // namespace korvelt::e2e
