#pragma once
// Where a name of the board directory leads when it is a symbolic link, found one step at a
// time: each link is opened itself (O_PATH | O_NOFOLLOW), its owner read from what was
// opened, its text read from the same descriptor, and the next name looked up relative to
// the directory descriptor reached so far. Nothing on the way is opened to read or write, so
// whether the chain may be followed is decided before the file at its end is touched, and
// the file later opened at the end is checked against the one seen here.
//
// The rule: a link is followed only when every link on the way is owned by the user the
// program runs as or by root, or by the owner of the file at the end of the chain, or when
// the chain ends at the null device. A chain that ends nowhere is followed only when every
// link on it is the running user's or root's (so a missing report may be made there).

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace korvelt {

// A descriptor that is closed with its owner; AT_FDCWD (the current directory) is held
// without being owned.
class HeldDescriptor {
 public:
  HeldDescriptor();  // the current directory
  explicit HeldDescriptor(int fd) : fd_(fd) {}
  ~HeldDescriptor();
  HeldDescriptor(HeldDescriptor&& other) noexcept;
  HeldDescriptor& operator=(HeldDescriptor&& other) noexcept;
  HeldDescriptor(const HeldDescriptor&) = delete;
  HeldDescriptor& operator=(const HeldDescriptor&) = delete;

  int get() const { return fd_; }

 private:
  int fd_;
};

// The end of a chain of links: the directory its last name stands in and that name, and the
// entry found there (not followed), when there is one.
struct LinkEnd {
  HeldDescriptor directory;
  std::string leaf;
  std::optional<struct stat> entry;
  std::vector<uid_t> linkOwners;  // of every link followed, in order
};

// Why a walk stopped short: the errno of the step that failed.
struct WalkFailure {
  int error;
  bool throughForeignLink;  // a link on the way is neither the running user's nor root's
};

// Follows the link `leaf` of the current directory to the end of its chain (at most 40
// links); a name on the way that is missing or no directory fails with ENOTDIR.
std::variant<LinkEnd, WalkFailure> walkLink(const std::string& leaf);

// Whether the chain to `end` may be followed, by the rule above.
bool mayFollow(const LinkEnd& end);

// Whether `status` is the null device.
bool isNullDevice(const struct stat& status);

}  // namespace korvelt
