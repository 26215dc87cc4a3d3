#pragma once
// What the end-to-end tests need around the built korvelt: a temporary board directory with
// files in it, and a run of the program there with standard output redirected to a file.

#include <chrono>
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
// cases that root's privileges would hide).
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

// The program under test (the one built with the tests unless the environment names another)
// and the sample board of the repo.
std::string executable();
std::string sampleBoard();

}  // namespace korvelt::e2e
