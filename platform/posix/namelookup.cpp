/*
 * Turns a requested file name into the spelling to open. matchFileName probes for the exact name
 * first and lists the directory only when that probe fails. If the listing fails, listingRefusal
 * either ends the lookup with a reason or lets capitalisedIfThere probe one more spelling. Nothing
 * is cached, so each call reads the directory afresh.
 */
#include "platform/posix/namelookup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/posix/errnoreasons.h"

namespace korvelt {

namespace {

char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool entryExists(int directoryFd, const std::string& name) {
  struct stat status{};
  // Links are not followed, so a dangling link counts as an entry here just as it does in a
  // listing.
  return fstatat(directoryFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

// Where the directory cannot be listed: the capitalised form of `exact` when an entry has
// that name, else `exact`.
std::string capitalisedIfThere(int directoryFd, const std::string& exact) {
  std::string capitalised = exact;
  for (char& c : capitalised) c = upperAscii(c);
  return entryExists(directoryFd, capitalised) ? capitalised : exact;
}

// The first entry in byte order that matches `name` ignoring case, if any; the errno of a
// listing that failed.
struct Listing {
  std::optional<std::string> match;
  int error = 0;
};

Listing firstCaseBlindEntry(int directoryFd, std::string_view name) {
  // Opening "." gives the listing its own read position and a descriptor that closedir can close
  // while the caller's stays open. It also works when directoryFd is AT_FDCWD.
  int listFd = openat(directoryFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return Listing{std::nullopt, errno};
  DIR* directory = fdopendir(listFd);
  if (directory == nullptr) {
    const int error = errno;
    close(listFd);
    return Listing{std::nullopt, error};
  }
  Listing listing;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* entry = readdir(directory);
    if (entry == nullptr) {
      listing.error = errno;
      break;
    }
    std::string_view entryName(entry->d_name);
    if (!sameNameIgnoringCase(entryName, name)) continue;
    // Entries come in no set order, so the smallest is kept: "Activity.Log" replaces
    // "activity.log", as 0x41 is below 0x61.
    if (!listing.match || entryName < *listing.match) listing.match = std::string(entryName);
  }
  closedir(directory);
  return listing;
}

}  // namespace

bool sameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return upperAscii(x) == upperAscii(y);
         });
}

std::optional<DosReason> listingRefusal(int error) {
  if (error == EACCES || error == EPERM) return std::nullopt;
  return reasonForErrno(error, FileOperation::directory);
}

DosResult<std::string> matchFileName(int directoryFd, std::string_view name) {
  std::string exact(name);
  if (name.empty() || entryExists(directoryFd, exact)) return exact;
  Listing listing = firstCaseBlindEntry(directoryFd, name);
  if (listing.error != 0) {
    if (std::optional<DosReason> refusal = listingRefusal(listing.error)) return *refusal;
    return capitalisedIfThere(directoryFd, exact);
  }
  return listing.match.value_or(exact);
}

}  // namespace korvelt
