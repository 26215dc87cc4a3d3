/*
 * Carries out DOS-style file calls on Win32 handles and hands back failures as DosReason values.
 * An opening or creation first passes its name through checkChain, then through CreateFileW, and
 * adopt files the resulting system handle in handles_ under a small number that the later calls
 * look up. writeFile marks that number in written_, and closeFile reads the mark to decide whether
 * the disk must be flushed before the handle goes.
 */
#include "platform/windows/windowsfiles.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/windows/reparsewalk.h"
#include "platform/windows/widetext.h"

namespace korvelt {

namespace {

// ReadFile and WriteFile count in 32 bits; larger requests go in pieces of this size.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

// Call it straight after the Win32 call that failed: another system call in between may replace
// the thread's last error.
DosReason lastReason(FileOperation operation) {
  return reasonForWin32Error(GetLastError(), operation);
}

DWORD desiredAccess(FileAccess access) {
  switch (access) {
    case FileAccess::read:
      return GENERIC_READ;
    case FileAccess::write:
      return GENERIC_WRITE;
    case FileAccess::readWrite:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

// Windows checks sharing in both directions, so a reader has to offer FILE_SHARE_WRITE to get in
// beside a program that already writes the file. Two writing openings exclude each other, since
// neither offers it.
DWORD shareMode(FileAccess access) {
  return access == FileAccess::read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
}

HANDLE openHandle(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  return CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

bool isOnDisk(HANDLE handle) { return GetFileType(handle) == FILE_TYPE_DISK; }

// "C:\BBS\NODE1" becomes "BBS\NODE1", and "C:\" becomes "".
std::string dosDirectoryPath(std::wstring_view path) {
  if (path.size() >= 2 && path[1] == L':') path.remove_prefix(2);
  while (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
  return bytesFromWide(path);
}

}  // namespace

DosResult<std::size_t> writeThrough(std::span<const std::uint8_t> bytes, const WriteCall& call) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const std::size_t piece = std::min(bytes.size() - written, kLargestTransfer);
    WriteStep step = call(bytes.subspan(written, piece));
    if (!step.done) {
      // A failing call may still have taken bytes: 200 written, then a full disk after 50 more,
      // gives 250. The min keeps the total within what was offered.
      if (meansDiskFull(step.error)) return written + std::min<std::size_t>(step.written, piece);
      return reasonForWin32Error(step.error, FileOperation::write);
    }
    // A call that succeeds without taking anything would otherwise be repeated forever.
    if (step.written == 0) break;
    written += step.written;
  }
  return written;
}

// Closes without the flush and the error result that closeFile gives.
WindowsFiles::~WindowsFiles() {
  for (const auto& [handle, systemHandle] : handles_) CloseHandle(systemHandle);
}

DosResult<std::string> WindowsFiles::currentDirectory() {
  // The first call returns the size with the terminating null, the second the length without it:
  // 7, then 6 for "C:\BBS". A second result that is not below the buffer's size means the
  // directory changed to a longer one in between.
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(length, L'\0');
  length = length == 0 ? 0 : GetCurrentDirectoryW(length, path.data());
  if (length == 0 || length >= path.size()) return lastReason(FileOperation::directory);
  path.resize(length);
  // The system can still name a directory that can no longer be reached, so its attributes are
  // asked for as well.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return lastReason(FileOperation::directory);
  }
  return dosDirectoryPath(path);
}

std::string WindowsFiles::systemDirectory() {
  DWORD length = GetCurrentDirectoryW(0, nullptr);
  std::wstring path(length, L'\0');
  length = length == 0 ? 0 : GetCurrentDirectoryW(length, path.data());
  if (length == 0 || length >= path.size()) return "";
  path.resize(length);
  return bytesFromWide(path);
}

// Numbers only go up and are not given out again, so a closed one stays unknown instead of
// reaching a later file.
DosResult<FileHandle> WindowsFiles::adopt(void* systemHandle, FileOperation operation) {
  if (systemHandle == INVALID_HANDLE_VALUE) return lastReason(operation);
  FileHandle handle = nextHandle_++;
  handles_[handle] = systemHandle;
  return handle;
}

void* WindowsFiles::systemHandle(FileHandle handle) const {
  auto found = handles_.find(handle);
  return found == handles_.end() ? INVALID_HANDLE_VALUE : found->second;
}

// An unknown number looks up as INVALID_HANDLE_VALUE, which has no disk type, so the answer is
// false.
bool WindowsFiles::onDisk(FileHandle handle) const { return isOnDisk(systemHandle(handle)); }

bool WindowsFiles::created(FileHandle handle) const { return created_.contains(handle); }

DosResult<FileHandle> WindowsFiles::openFile(std::string_view name, FileAccess access) {
  ChainCheck chain = checkChain(wideFromBytes(name));
  if (!chain.end) return reasonForWin32Error(chain.error, FileOperation::open);
  if (!chain.end->exists()) return DosReason::fileNotFound;
  // Refused to every user, as DOS refused it, whatever a system's administrator may do.
  if (access != FileAccess::read && chain.end->readOnly()) return DosReason::accessDenied;
  // With OPEN_EXISTING a file that vanished after the check is refused, not made anew.
  HANDLE opened =
      openHandle(chain.end->path(), desiredAccess(access), shareMode(access), OPEN_EXISTING);
  if (opened == INVALID_HANDLE_VALUE) return lastReason(FileOperation::open);
  // Something else was put under the name since it was checked.
  if (!chain.end->isTheFileOf(opened)) {
    // Closed here because handles_ does not hold it yet, so nothing else would close it.
    CloseHandle(opened);
    return DosReason::sharingViolation;
  }
  return adopt(opened, FileOperation::open);
}

DosResult<FileHandle> WindowsFiles::createFile(std::string_view name) {
  ChainCheck chain = checkChain(wideFromBytes(name));
  if (!chain.end) return reasonForWin32Error(chain.error, FileOperation::create);
  if (chain.end->exists()) return DosReason::fileExists;
  // CREATE_NEW: a file that appeared since the open that failed is left to that opening.
  // DELETE: a file this run made can be removed through its own handle, never by its name.
  DosResult<FileHandle> made =
      adopt(openHandle(chain.end->path(), desiredAccess(FileAccess::readWrite) | DELETE,
                       shareMode(FileAccess::readWrite), CREATE_NEW),
            FileOperation::create);
  if (made.ok()) created_.insert(made.value());
  return made;
}

DosResult<std::size_t> WindowsFiles::readFile(FileHandle handle, std::span<std::uint8_t> into) {
  DWORD count = 0;
  // The cap makes the cast to 32 bits lossless; a larger buffer is filled by repeated calls.
  const auto wanted = static_cast<DWORD>(std::min(into.size(), kLargestTransfer));
  if (!ReadFile(systemHandle(handle), into.data(), wanted, &count, nullptr)) {
    // A pipe whose writer has gone is at its end, as a file is.
    if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
    return lastReason(FileOperation::read);
  }
  return static_cast<std::size_t>(count);
}

DosResult<std::span<const std::uint8_t>> WindowsFiles::viewFile(FileHandle handle,
                                                                std::size_t count) {
  count = std::min(count, kLargestTransfer);
  // The buffer only grows and is shared by all handles, so the next viewFile overwrites the bytes
  // of an earlier view and may move them. Use a view up before asking for another.
  if (view_.size() < count + kViewSlack) view_.resize(count + kViewSlack);
  DosResult<std::size_t> read = readFile(handle, std::span(view_.data(), count));
  if (!read.ok()) return read.reason();
  return std::span<const std::uint8_t>(view_.data(), read.value());
}

DosResult<std::size_t> WindowsFiles::writeFile(FileHandle handle,
                                               std::span<const std::uint8_t> bytes) {
  HANDLE target = systemHandle(handle);
  // Marked before the first byte goes out, so a write that fails halfway is still flushed at the
  // close.
  written_.insert(handle);
  return writeThrough(bytes, [target](std::span<const std::uint8_t> piece) {
    DWORD count = 0;
    if (!WriteFile(target, piece.data(), static_cast<DWORD>(piece.size()), &count, nullptr)) {
      return WriteStep{false, count, GetLastError()};
    }
    return WriteStep{true, count, ERROR_SUCCESS};
  });
}

DosResult<std::int64_t> WindowsFiles::seekFile(FileHandle handle, std::int64_t offset,
                                               SeekFrom from) {
  LARGE_INTEGER distance{};
  distance.QuadPart = offset;
  LARGE_INTEGER position{};
  // Anything but SeekFrom::end counts from the start. Offset 0 from the end gives the file's size.
  if (!SetFilePointerEx(systemHandle(handle), distance, &position,
                        from == SeekFrom::end ? FILE_END : FILE_BEGIN)) {
    return lastReason(FileOperation::seek);
  }
  return static_cast<std::int64_t>(position.QuadPart);
}

DosResult<Done> WindowsFiles::closeFile(FileHandle handle) {
  auto found = handles_.find(handle);
  if (found == handles_.end())
    return reasonForWin32Error(ERROR_INVALID_HANDLE, FileOperation::close);
  HANDLE closing = found->second;
  // The number is forgotten before the flush and the close, so it is gone even when one of them
  // fails, and a second close is refused.
  handles_.erase(found);
  created_.erase(handle);
  // A device or pipe holds nothing for a disk (and a pipe's flush would wait for its reader).
  const bool flushing = written_.erase(handle) != 0 && isOnDisk(closing);
  const bool flushed = !flushing || FlushFileBuffers(closing);
  // The flush's reason is taken now because CloseHandle may replace the last error. The handle is
  // closed either way, and a failure of the close itself is the one reported.
  const std::optional<DosReason> unflushed =
      flushed ? std::nullopt : std::optional(lastReason(FileOperation::close));
  if (!CloseHandle(closing)) return lastReason(FileOperation::close);
  if (unflushed) return *unflushed;
  return Done{};
}

}  // namespace korvelt
