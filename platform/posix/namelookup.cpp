#include "platform/posix/namelookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace korvelt {

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool entryExists(int directoryFd, const std::string& name) {
  struct stat status {};
  return fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// The first entry in byte order that matches `name` ignoring case.
std::optional<std::string> firstCaseBlindEntry(int directoryFd, std::string_view name) {
  int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return std::nullopt;
  DIR* directory = fdopendir(listFd);
  if (directory == nullptr) {
    close(listFd);
    return std::nullopt;
  }
  std::optional<std::string> best;
  while (const dirent* entry = readdir(directory)) {
    std::string_view entryName(entry->d_name);
    if (!sameNameIgnoringCase(entryName, name)) continue;
    if (!best || entryName < *best) best = std::string(entryName);
  }
  closedir(directory);
  return best;
}

}  // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperAscii(x) == upperAscii(y);
         });
}

std::string matchFileName(int directoryFd, std::string_view name) {
  std::string exact(name);
  if (name.empty() || entryExists(directoryFd, exact)) return exact;
  return firstCaseBlindEntry(directoryFd, name).value_or(exact);
}

}  // namespace korvelt
