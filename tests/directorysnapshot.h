#pragma once
// What a directory holds, taken before a run and compared after it: every entry under it,
// links not followed, with its kind, owner, mode and bytes (or a link's text).

#include <sys/types.h>

#include <map>
#include <string>

namespace korvelt::e2e {

struct EntrySnapshot {
  char kind;  // 'f' file, 'd' directory, 'l' link, '?' anything else
  uid_t owner;
  mode_t mode;
  std::string content;  // a file's bytes, a link's text
  bool operator==(const EntrySnapshot&) const = default;
};

// By path below the directory.
using DirectorySnapshot = std::map<std::string, EntrySnapshot>;

DirectorySnapshot snapshotOf(const std::string& directory);

// One line for each entry that came, went or changed from `before` to `after`; empty when
// nothing did.
std::string changesBetween(const DirectorySnapshot& before, const DirectorySnapshot& after);

}  // namespace korvelt::e2e
