#pragma once
// For the tests of the real system: a fresh directory under the system's temporary directory,
// removed with everything in it when the test ends, and a guard that runs a test inside it as
// the current directory.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

namespace korvelt {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device seed;
    std::mt19937_64 names(seed());
    do {
      path_ = std::filesystem::temp_directory_path() / ("korvelt-" + std::to_string(names()));
    } while (!std::filesystem::create_directory(path_));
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
    std::ofstream(path_ / name, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  // The bytes of the file `name`, or "<missing>".
  std::string read(std::string_view name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    if (!in) return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
