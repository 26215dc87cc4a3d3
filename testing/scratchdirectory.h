#pragma once
// For the tests of the real system: a fresh directory under the system's temporary directory,
// removed with everything in it when the test ends, and a guard that runs a test inside it as
// the current directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace korvelt {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "korvelt-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  // Writes a file of `bytes` under `name`, replacing one that is there.
  void put(std::string_view name, std::string_view bytes) const {
    int fd = open((path_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, bytes.data(), bytes.size()) < 0) bytes = {};
    close(fd);
  }

  // The bytes of the file `name`, or "<missing>".
  std::string read(std::string_view name) const {
    int fd = open((path_ / name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "<missing>";
    std::string bytes;
    char block[4096];
    for (ssize_t count; (count = ::read(fd, block, sizeof block)) > 0;) {
      bytes.append(block, static_cast<std::size_t>(count));
    }
    close(fd);
    return bytes;
  }

 private:
  std::filesystem::path path_;
};

// Makes `directory` the current directory until the guard goes out of scope.
class InsideDirectory {
 public:
  explicit InsideDirectory(const std::filesystem::path& directory)
      : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
  }
  ~InsideDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }
  InsideDirectory(const InsideDirectory&) = delete;
  InsideDirectory& operator=(const InsideDirectory&) = delete;

 private:
  std::filesystem::path previous_;
};

}  // namespace korvelt
