/*
 * Records the state of a directory tree as a map of entries and turns two such maps into readable
 * text. Each entry is read with lstat and gets content only if it is a file or a link. Comparison
 * works on the maps alone, so the first must be taken before the tree changes.
 */
#include "tests/directorysnapshot.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace korvelt::e2e {

namespace {

EntrySnapshot entryAt(const std::filesystem::path& path) {
  struct stat status{};
  // An entry that vanishes after it was listed is recorded as such instead of ending the snapshot.
  if (lstat(path.c_str(), &status) != 0) return EntrySnapshot{'?', 0, 0, "<gone>"};
  // The mask drops the file type bits, which the kind holds, and keeps permissions with setuid,
  // setgid and sticky.
  EntrySnapshot entry{'?', status.st_uid, status.st_mode & 07777, ""};
  if (S_ISREG(status.st_mode)) {
    entry.kind = 'f';
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    entry.content = bytes.str();
  } else if (S_ISDIR(status.st_mode)) {
    entry.kind = 'd';
  } else if (S_ISLNK(status.st_mode)) {
    entry.kind = 'l';
    entry.content = std::filesystem::read_symlink(path).string();
  }
  return entry;
}

std::string describe(const EntrySnapshot& entry) {
  std::ostringstream text;
  text << entry.kind << " owner " << entry.owner << " mode " << std::oct << entry.mode << std::dec
       << ", " << entry.content.size() << " bytes";
  return text.str();
}

}  // namespace

DirectorySnapshot snapshotOf(const std::string& directory) {
  DirectorySnapshot snapshot;
  // The iterator does not yield its starting directory, so that is added by hand.
  snapshot["."] = entryAt(directory);
  for (const auto& item : std::filesystem::recursive_directory_iterator(directory)) {
    snapshot[std::filesystem::relative(item.path(), directory).string()] = entryAt(item.path());
  }
  return snapshot;
}

std::string changesBetween(const DirectorySnapshot& before, const DirectorySnapshot& after) {
  std::string changes;
  for (const auto& [path, entry] : before) {
    auto now = after.find(path);
    if (now == after.end()) {
      changes += path + ": removed\n";
    } else if (now->second != entry) {
      changes += path + ": " + describe(entry) + " became " + describe(now->second) + "\n";
    }
  }
  // The first pass walks the old names and can't meet new ones.
  for (const auto& [path, entry] : after) {
    if (!before.contains(path)) changes += path + ": appeared, " + describe(entry) + "\n";
  }
  return changes;
}

}  // namespace korvelt::e2e
