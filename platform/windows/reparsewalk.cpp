/*
 * Follows a path link by link, instead of leaving that to the system, and decides from the links'
 * owners whether its end may be used. checkChain opens each entry without following it; a link
 * contributes its owner and those of links among its target's folders, and the target becomes the
 * next path. The first entry that is no link, or cannot be opened, ends the walk, and mayFollow
 * judges the collected owners. A CheckedEnd keeps an existing end open, so that isTheFileOf can
 * compare a later open with what was checked.
 */
#include "platform/windows/reparsewalk.h"

#include <aclapi.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace korvelt {

namespace {

// As many links as the system itself follows in one path.
constexpr int kMostLinks = 31;
constexpr DWORD kRelativeLink = 1;  // SYMLINK_FLAG_RELATIVE
// The largest reparse data Windows stores for an entry, so one request is enough.
constexpr std::size_t kReparseDataBytes = 16 * 1024;

// The start of the reparse data that FSCTL_GET_REPARSE_POINT gives for a symbolic link or a
// junction: the tag, then four offsets and lengths (in bytes) into the path buffer, which for
// a symbolic link follows a word of flags.
struct ReparseHead {
  DWORD tag;
  WORD dataLength;
  WORD reserved;
  WORD substituteOffset;
  WORD substituteLength;
  WORD printOffset;
  WORD printLength;
};

// Owns one handle and closes it on every way out of a scope, unless release has passed it on.
class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// The entry itself, never what it links to, opened only to read its attributes and owner.
HANDLE openEntry(const std::wstring& path) {
  // Backup semantics are needed to open a folder at all, and junctions are folders. Sharing
  // everything keeps this open from blocking other programs' reads, writes or deletes.
  return CreateFileW(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Reparse points with other tags count as ordinary entries and end the walk, as does an entry
// whose tag cannot be read.
bool isLink(HANDLE entry) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(entry, FileAttributeTagInfo, &info, sizeof info)) return false;
  return (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (info.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
          info.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The running user's security identifier, held for the run.
const SID* runningUser() {
  // Worked out on the first call only; a failure is kept too, and then no owner matches the
  // running user for the rest of the run.
  static const std::unique_ptr<std::byte[]> user = [] {
    std::unique_ptr<std::byte[]> bytes;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return bytes;
    DWORD size = 0;
    // Asked without a buffer, the call fails but reports the size needed.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    bytes = std::make_unique<std::byte[]>(size);
    if (size == 0 || !GetTokenInformation(token, TokenUser, bytes.get(), size, &size)) {
      bytes.reset();
    }
    CloseHandle(token);
    return bytes;
  }();
  // The identifier lies inside the same buffer as the TOKEN_USER, which is why the whole buffer is
  // kept.
  return user ? static_cast<const SID*>(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid)
              : nullptr;
}

// The owner of an open entry, as a copy of its security identifier; empty when unreadable.
std::vector<std::byte> ownerOf(HANDLE entry) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::vector<std::byte> copy;
  if (GetSecurityInfo(entry, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) == ERROR_SUCCESS &&
      owner != nullptr && IsValidSid(owner)) {
    // The owner points into the descriptor, so it must be copied before the descriptor is freed.
    copy.resize(GetLengthSid(owner));
    CopySid(static_cast<DWORD>(copy.size()), copy.data(), owner);
  }
  if (descriptor != nullptr) LocalFree(descriptor);
  return copy;
}

// True for the Administrators group itself and for the running user; an owner that could not be
// read is neither.
bool isTrusted(const std::vector<std::byte>& owner) {
  if (owner.empty()) return false;
  PSID sid = const_cast<std::byte*>(owner.data());
  const SID* user = runningUser();
  return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
         (user != nullptr && EqualSid(sid, const_cast<SID*>(user)));
}

// Two unreadable owners are both empty and would compare equal, so an empty one never matches.
bool sameOwner(const std::vector<std::byte>& a, const std::vector<std::byte>& b) {
  return !a.empty() && a == b;
}

std::wstring withoutDevicePrefix(std::wstring path) {
  if (path.starts_with(L"\\??\\")) path.erase(0, 4);
  return path;
}

// The target a link names, as a path from the current directory; none when unreadable.
std::optional<std::wstring> targetOf(HANDLE link, const std::wstring& linkPath) {
  std::vector<std::byte> data(kReparseDataBytes);
  DWORD bytes = 0;
  if (!DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(),
                       static_cast<DWORD>(data.size()), &bytes, nullptr) ||
      bytes < sizeof(ReparseHead)) {
    return std::nullopt;
  }
  ReparseHead head{};
  std::memcpy(&head, data.data(), sizeof head);
  std::size_t paths = sizeof head;
  DWORD flags = 0;
  if (head.tag == IO_REPARSE_TAG_SYMLINK) {
    std::memcpy(&flags, data.data() + paths, sizeof flags);
    paths += sizeof flags;
  }
  // The substitute name serves only when the link has no print name.
  const bool usePrint = head.printLength != 0;
  const std::size_t offset = paths + (usePrint ? head.printOffset : head.substituteOffset);
  const std::size_t length = usePrint ? head.printLength : head.substituteLength;
  // Offsets and lengths come from the link's own data, so the range is checked before copying. For
  // a symbolic link the path buffer starts at byte 20, after 16 bytes of head and 4 of flags.
  if (offset + length > bytes) return std::nullopt;
  std::wstring target(length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), data.data() + offset, length);
  target = withoutDevicePrefix(std::move(target));
  // A junction has no flags word, so its target is taken as it is. A relative target is joined to
  // the link's folder: b.txt in C:\a\link gives C:\a\b.txt.
  if ((flags & kRelativeLink) == 0) return target;
  const std::size_t slash = linkPath.find_last_of(L"\\/");
  return slash == std::wstring::npos ? target : linkPath.substr(0, slash + 1) + target;
}

// Without a separator, npos + 1 wraps to 0 and the whole path is compared.
bool namesNullDevice(const std::wstring& path) {
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  std::transform(name.begin(), name.end(), name.begin(), towupper);
  return name == L"NUL";
}

// Only a missing last name counts; a missing folder gives a different error, which checkChain
// reports as a failure.
bool isNotThere(DWORD error) { return error == ERROR_FILE_NOT_FOUND; }

// The owners of the links among the folders of `path` (a junction on the way to a link's
// target, say), which the system follows when the path is opened.
void addFolderLinks(const std::wstring& path, std::vector<std::vector<std::byte>>& owners) {
  // For C:\a\b\f this looks at C:\a and C:\a\b; the last name is left to checkChain's next round.
  for (std::size_t slash = path.find_first_of(L"\\/"); slash != std::wstring::npos;
       slash = path.find_first_of(L"\\/", slash + 1)) {
    const std::wstring folder = path.substr(0, slash);
    // Skips what is no folder name: the empty start before a leading separator, a drive such as
    // C:, and the first half of a double backslash.
    if (folder.empty() || folder.back() == L':' || folder == L"\\") continue;
    Handle entry(openEntry(folder));
    if (entry.valid() && isLink(entry.get())) owners.push_back(ownerOf(entry.get()));
  }
}

}  // namespace

// A chain without links passes. Otherwise a link owned by neither the Administrators group nor the
// running user needs an existing end that is the null device or has the same owner as that link.
// linkOwnedByEndOwner is read only when the end exists, so it may stay empty otherwise.
bool mayFollow(const ChainFacts& chain) {
  const auto& trusted = chain.linkOwnedByTrusted;
  if (std::all_of(trusted.begin(), trusted.end(), [](bool is) { return is; })) return true;
  if (!chain.endExists) return false;
  if (chain.endIsNullDevice) return true;
  for (std::size_t link = 0; link < trusted.size(); ++link) {
    if (!trusted[link] && !chain.linkOwnedByEndOwner[link]) return false;
  }
  return true;
}

CheckedEnd::~CheckedEnd() {
  if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
}

// The source gives up its handle, so that only one destructor closes it.
CheckedEnd::CheckedEnd(CheckedEnd&& other) noexcept
    : path_(std::move(other.path_)),
      held_(std::exchange(other.held_, INVALID_HANDLE_VALUE)),
      throughLinks_(other.throughLinks_) {}

bool CheckedEnd::isTheFileOf(HANDLE opened) const {
  BY_HANDLE_FILE_INFORMATION seen{};
  BY_HANDLE_FILE_INFORMATION now{};
  if (held_ == INVALID_HANDLE_VALUE) return false;
  // A device has no file index to compare; the chain to it was checked on its name.
  if (GetFileType(opened) != FILE_TYPE_DISK) return GetFileType(held_) == GetFileType(opened);
  // A file index is unique only within its volume, so the serial number must match too.
  return GetFileInformationByHandle(held_, &seen) && GetFileInformationByHandle(opened, &now) &&
         seen.dwVolumeSerialNumber == now.dwVolumeSerialNumber &&
         seen.nFileIndexHigh == now.nFileIndexHigh && seen.nFileIndexLow == now.nFileIndexLow;
}

// False for a folder, and for an end that did not exist or cannot be queried.
bool CheckedEnd::readOnly() const {
  FILE_BASIC_INFO info{};
  return held_ != INVALID_HANDLE_VALUE &&
         GetFileInformationByHandleEx(held_, FileBasicInfo, &info, sizeof info) &&
         (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0 &&
         (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

ChainCheck checkChain(const std::wstring& name) {
  std::wstring path = name;
  std::vector<std::vector<std::byte>> owners;
  for (int links = 0;; ++links) {
    Handle entry(openEntry(path));
    if (!entry.valid()) {
      const DWORD error = GetLastError();
      ChainFacts facts{{}, {}, false, false};
      for (const auto& owner : owners) facts.linkOwnedByTrusted.push_back(isTrusted(owner));
      // Judged before the error is looked at: a refused chain gives access denied, whatever the
      // open failed with.
      if (!mayFollow(facts)) return ChainCheck{std::nullopt, ERROR_ACCESS_DENIED};
      if (!isNotThere(error)) return ChainCheck{std::nullopt, error};
      // A missing file is a valid end, as when it is about to be created; it has no handle to
      // hold.
      return ChainCheck{CheckedEnd(path, INVALID_HANDLE_VALUE, !owners.empty()), ERROR_SUCCESS};
    }
    if (!isLink(entry.get())) {
      // Without links there is nothing to compare, so the owner is not read.
      const std::vector<std::byte> endOwner =
          owners.empty() ? std::vector<std::byte>{} : ownerOf(entry.get());
      ChainFacts facts{{}, {}, true, namesNullDevice(path)};
      for (const auto& owner : owners) {
        facts.linkOwnedByTrusted.push_back(isTrusted(owner));
        facts.linkOwnedByEndOwner.push_back(sameOwner(owner, endOwner));
      }
      if (!mayFollow(facts)) return ChainCheck{std::nullopt, ERROR_ACCESS_DENIED};
      return ChainCheck{CheckedEnd(path, entry.release(), !owners.empty()), ERROR_SUCCESS};
    }
    // Also ends a loop such as a to b to a: 31 links are followed and the next is refused. Links
    // among folders are not counted here.
    if (links == kMostLinks) return ChainCheck{std::nullopt, ERROR_CANT_RESOLVE_FILENAME};
    owners.push_back(ownerOf(entry.get()));
    std::optional<std::wstring> target = targetOf(entry.get(), path);
    if (!target) return ChainCheck{std::nullopt, ERROR_ACCESS_DENIED};
    path = std::move(*target);
    addFolderLinks(path, owners);
  }
}

}  // namespace korvelt
