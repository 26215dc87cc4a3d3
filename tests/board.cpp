#include "tests/board.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace korvelt::e2e {

// KORVELT_EXECUTABLE in the environment runs another build of the program in its place (the
// Windows one under Wine, from scripts/test-windows).
std::string executable() {
  const char* other = std::getenv("KORVELT_EXECUTABLE");
  return other != nullptr && *other != '\0' ? other : KORVELT_EXECUTABLE;
}
std::string sampleBoard() { return KORVELT_SAMPLE_BOARD; }

BoardDirectory::BoardDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "korvelt-e2e.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

BoardDirectory::~BoardDirectory() {
  std::error_code ignored;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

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

RunResult runRedirected(const BoardDirectory& board, const std::vector<std::string>& environment) {
  const std::string outputPath = board.path() + ".out";
  pid_t child = fork();
  if (child == 0) {
    int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int input = open("/dev/null", O_RDONLY);
    if (output < 0 || input < 0 || chdir(board.path().c_str()) != 0) _exit(126);
    dup2(output, 1);
    dup2(input, 0);
    for (const std::string& setting : environment) putenv(const_cast<char*>(setting.c_str()));
    execl(executable().c_str(), "korvelt", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  RunResult result;
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream in(outputPath, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  result.output = bytes.str();
  std::filesystem::remove(outputPath);
  return result;
}

}  // namespace korvelt::e2e
