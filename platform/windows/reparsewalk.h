#pragma once
// Where a name of the board directory leads on Windows when it is a symbolic link or a
// junction, found one link at a time: each link is opened itself (FILE_FLAG_OPEN_REPARSE_POINT)
// to read its owner from its security descriptor and its target from its reparse data, and
// so on to the end of the chain. The rule is the one of the POSIX system: a link is followed
// only when every link on the way is owned by the running user or by the Administrators
// (who stand for root), or by the owner of the file at the end, or when the chain ends at
// the null device; a chain that ends nowhere only when every link is the running user's or
// the Administrators'. The end is held open (to read its attributes only) so that the file
// later opened there can be checked to be the one seen here.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace korvelt {

// What the rule needs of a chain: the owner of every link on it, whether each is the owner
// of the end, and what the end is.
struct ChainFacts {
  std::vector<bool> linkOwnedByTrusted;  // the running user or the Administrators
  std::vector<bool> linkOwnedByEndOwner;
  bool endExists;
  bool endIsNullDevice;
};

// The rule itself, apart from the system.
bool mayFollow(const ChainFacts& chain);

// The end of the chain at `name` once it has passed the rule.
class CheckedEnd {
 public:
  CheckedEnd(std::wstring path, HANDLE held, bool throughLinks)
      : path_(std::move(path)), held_(held), throughLinks_(throughLinks) {}
  ~CheckedEnd();
  CheckedEnd(CheckedEnd&& other) noexcept;
  CheckedEnd(const CheckedEnd&) = delete;
  CheckedEnd& operator=(const CheckedEnd&) = delete;
  CheckedEnd& operator=(CheckedEnd&&) = delete;

  // The path to open: the name itself, or the target of the chain's last link.
  const std::wstring& path() const { return path_; }
  bool exists() const { return held_ != INVALID_HANDLE_VALUE; }
  bool throughLinks() const { return throughLinks_; }
  // Whether `opened` is the file held at the end.
  bool isTheFileOf(HANDLE opened) const;
  // Whether the file at the end carries the read-only attribute.
  bool readOnly() const;

 private:
  std::wstring path_;
  HANDLE held_;
  bool throughLinks_;
};

// The end of the chain at `name`, or the Win32 error to refuse the opening with:
// ERROR_ACCESS_DENIED when the rule does not let it be followed.
struct ChainCheck {
  std::optional<CheckedEnd> end;
  DWORD error = ERROR_SUCCESS;
};
ChainCheck checkChain(const std::wstring& name);

}  // namespace korvelt
