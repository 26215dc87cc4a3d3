#include "platform/posix/linkwalk.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <utility>

namespace korvelt {

namespace {

// As many links as the kernel itself follows in one path.
constexpr int kMostLinks = 40;

bool isTrustedOwner(uid_t owner) { return owner == 0 || owner == geteuid(); }

bool allTrusted(const std::vector<uid_t>& owners) {
  return std::all_of(owners.begin(), owners.end(), isTrustedOwner);
}

int openPath(int directory, const std::string& name) {
  int fd;
  do {
    fd = openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The text of the link open on `fd`; none (with errno set) when it cannot be read.
std::optional<std::string> linkText(int fd) {
  std::string text(256, '\0');
  for (;;) {
    const ssize_t length = readlinkat(fd, "", text.data(), text.size());
    if (length < 0) return std::nullopt;
    if (static_cast<std::size_t>(length) < text.size()) {
      text.resize(static_cast<std::size_t>(length));
      return text;
    }
    text.resize(text.size() * 2);
  }
}

// The names of a link's text, in order; a text that ends in "/" ends in ".".
std::deque<std::string> namesOf(std::string_view text) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('/', start), text.size());
    if (end > start) names.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (!text.empty() && text.back() == '/') names.emplace_back(".");
  return names;
}

// The root directory, reached from the current one by ".." alone: no absolute path is
// handed to the system, which an emulator may read against a root of its own.
std::optional<HeldDescriptor> rootDirectory() {
  HeldDescriptor directory(openPath(AT_FDCWD, "."));
  if (directory.get() < 0) return std::nullopt;
  struct stat here{};
  if (fstat(directory.get(), &here) != 0) return std::nullopt;
  for (;;) {
    HeldDescriptor parent(openPath(directory.get(), ".."));
    struct stat above{};
    if (parent.get() < 0 || fstat(parent.get(), &above) != 0) return std::nullopt;
    if (above.st_dev == here.st_dev && above.st_ino == here.st_ino) return directory;
    directory = std::move(parent);
    here = above;
  }
}

class Walk {
 public:
  explicit Walk(const std::string& leaf) : pending_{leaf} {}

  std::variant<LinkEnd, WalkFailure> run() {
    while (!pending_.empty()) {
      std::string name = std::move(pending_.front());
      pending_.pop_front();
      const bool last = pending_.empty();
      if (!last && name == ".") continue;
      HeldDescriptor step(openPath(directory_.get(), name));
      if (step.get() < 0) {
        if (last && errno == ENOENT) return LinkEnd{std::move(directory_), name, {}, owners_};
        return failure(errno == ENOENT ? ENOTDIR : errno);
      }
      struct stat status{};
      if (fstat(step.get(), &status) != 0) return failure(errno);
      if (S_ISLNK(status.st_mode)) {
        if (std::optional<int> error = follow(step.get(), status.st_uid)) return failure(*error);
      } else if (last) {
        return LinkEnd{std::move(directory_), name, status, owners_};
      } else if (S_ISDIR(status.st_mode)) {
        directory_ = std::move(step);
      } else {
        return failure(ENOTDIR);
      }
    }
    // A link whose text names nothing.
    return failure(ENOENT);
  }

 private:
  WalkFailure failure(int error) const { return WalkFailure{error, !allTrusted(owners_)}; }

  // Puts the names of the link open on `fd` in front of those still to walk.
  std::optional<int> follow(int fd, uid_t owner) {
    if (++links_ > kMostLinks) return ELOOP;
    owners_.push_back(owner);
    std::optional<std::string> text = linkText(fd);
    if (!text) return errno;
    if (text->empty()) return ENOENT;
    if (text->front() == '/') {
      std::optional<HeldDescriptor> root = rootDirectory();
      if (!root) return errno;
      directory_ = std::move(*root);
    }
    std::deque<std::string> names = namesOf(*text);
    pending_.insert(pending_.begin(), names.begin(), names.end());
    return std::nullopt;
  }

  HeldDescriptor directory_;
  std::deque<std::string> pending_;
  std::vector<uid_t> owners_;
  int links_ = 0;
};

}  // namespace

HeldDescriptor::HeldDescriptor() : fd_(AT_FDCWD) {}

HeldDescriptor::~HeldDescriptor() {
  if (fd_ >= 0) close(fd_);
}

HeldDescriptor::HeldDescriptor(HeldDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, AT_FDCWD)) {}

HeldDescriptor& HeldDescriptor::operator=(HeldDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, AT_FDCWD);
  }
  return *this;
}

std::variant<LinkEnd, WalkFailure> walkLink(const std::string& leaf) { return Walk(leaf).run(); }

bool isNullDevice(const struct stat& status) {
  return S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3);
}

bool mayFollow(const LinkEnd& end) {
  if (allTrusted(end.linkOwners)) return true;
  if (!end.entry) return false;
  if (isNullDevice(*end.entry)) return true;
  const uid_t endOwner = end.entry->st_uid;
  return std::all_of(end.linkOwners.begin(), end.linkOwners.end(),
                     [&](uid_t owner) { return isTrustedOwner(owner) || owner == endOwner; });
}

}  // namespace korvelt
