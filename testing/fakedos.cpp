/*
 * Plays the operating system for tests, in memory: files are entries of a map, and a handle stands
 * for a stored file name, a position and an access. The file calls ask refusal() before they touch
 * a file's bytes, so a planned failure leaves the contents as they were. Once paceFrames has set
 * up a pacer, the file calls, key waits and presentations also report to it, and the frames it
 * shows are kept as text. Exempt guards keep the fake's own allocations out of the count of armed
 * allocation failures.
 */
#include "testing/fakedos.h"

#include <algorithm>

#include "testing/failingallocations.h"

namespace korvelt {

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. Only a
// to z are folded ('g', 103, becomes 71, 'G'); other bytes must match exactly.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

}  // namespace

FakeDos::FakeDos(DisplayMode mode) : screen(mode) {}

std::optional<std::string> FakeDos::fileBytes(const std::string& name) const {
  auto found = files.find(name);
  if (found == files.end()) return std::nullopt;
  return found->second.bytes;
}

void FakeDos::refuse(FileCall call, DosReason reason, std::string name, int skip) {
  refusals_.push_back(Refusal{call, reason, std::move(name), skip});
}

// Replaces an earlier fault but does not restart the call count, so n also covers the calls
// already made.
void FakeDos::failCall(int n, DosReason reason, FaultSpan span) { fault_ = Fault{n, reason, span}; }

// Each ask counts as one file call of whatever kind, and the fault chosen by number goes before
// the refusals chosen by kind and name. With call 3 and fromThenOn, calls 3, 4, 5 and so on fail;
// with once, only call 3. A refusal that the fault forestalls is neither spent nor counted down.
std::optional<DosReason> FakeDos::refusal(FileCall call, std::string_view name) {
  ++fileCalls_;
  if (fault_ && (fileCalls_ == fault_->call ||
                 (fault_->span == FaultSpan::fromThenOn && fileCalls_ > fault_->call))) {
    return fault_->reason;
  }
  for (auto it = refusals_.begin(); it != refusals_.end(); ++it) {
    if (it->call != call || (!it->name.empty() && !sameIgnoringCase(it->name, name))) continue;
    // A skip of 2 lets two matching calls pass (2, then 1) and refuses the third. A refusal that
    // is passed over does not end the search, so a later entry can still refuse this same call.
    if (it->skip-- > 0) continue;
    DosReason reason = it->reason;
    // Each refusal works once. The reason is copied out beforehand because erasing ends the
    // entry's life.
    refusals_.erase(it);
    return reason;
  }
  return std::nullopt;
}

// Like the real system: the exact name, else the first name in byte order that equals it
// ignoring letter case.
std::map<std::string, FakeFile>::iterator FakeDos::find(std::string_view name) {
  auto exact = files.find(std::string(name));
  if (exact != files.end()) return exact;
  return std::find_if(files.begin(), files.end(),
                      [&](const auto& entry) { return sameIgnoringCase(entry.first, name); });
}

void FakeDos::paceFrames(FrameTimer& clock) {
  // The callback keeps this object's address, so the FakeDos must stay where it is once frames are
  // paced.
  pacer_ = std::make_unique<FramePacer>(screen, clock, [this] {
    std::vector<std::string> rows;
    for (int row = 1; row <= screen.rows(); ++row) rows.push_back(rowText(row));
    frames.push_back(std::move(rows));
  });
}

void FakeDos::offerFrame() {
  if (pacer_) pacer_->offer();
}

bool FakeDos::heldByAnOpening(const std::string& name) const {
  return std::any_of(handles_.begin(), handles_.end(), [&](const auto& entry) {
    // Compares exact names, so callers must pass the key under which the file is stored.
    return entry.second.locking && entry.second.name == name;
  });
}

std::string FakeDos::rowText(int row) const {
  std::string text;
  for (const Cell& cell : screen.row(row)) text.push_back(static_cast<char>(cell.character));
  return text;
}

bool FakeDos::isConsole(StandardHandle handle) {
  return handle == StandardHandle::output ? stdoutIsConsole : stdinIsConsole;
}

void FakeDos::endProcess(int exitStatus) {
  const FailingAllocations::Exempt fakesOwn;
  endedWith = exitStatus;
}

void FakeDos::writeStandardOutput(std::span<const std::uint8_t> bytes) {
  const FailingAllocations::Exempt fakesOwn;
  standardOutput.append(bytes.begin(), bytes.end());
}

void FakeDos::writeStandardError(std::span<const std::uint8_t> bytes) {
  const FailingAllocations::Exempt fakesOwn;
  standardError.append(bytes.begin(), bytes.end());
}

void FakeDos::directConsoleOutput(std::uint8_t byte) {
  const FailingAllocations::Exempt fakesOwn;
  if (stdoutIsConsole) {
    screen.teletype(byte);
  } else {
    standardOutput.push_back(static_cast<char>(byte));
  }
}

void FakeDos::flushAndReadKey() {
  const FailingAllocations::Exempt fakesOwn;
  if (pacer_) pacer_->beforeWait();
  ++keyWaits;
  // With no key queued the wait still counts and returns at once, so a test cannot hang here.
  if (!keys.empty()) keys.pop_front();
}

void FakeDos::presentDisplay(Presentation when) {
  const FailingAllocations::Exempt fakesOwn;
  if (when == Presentation::now) ++presentationsNow;
  if (pacer_) pacer_->present(when);
}

DosResult<std::string> FakeDos::currentDirectory() {
  const FailingAllocations::Exempt fakesOwn;
  offerFrame();
  if (auto reason = refusal(FileCall::currentDirectory, "")) return *reason;
  return workingDirectory;
}

DosResult<FileHandle> FakeDos::openFile(std::string_view name, FileAccess access) {
  const FailingAllocations::Exempt fakesOwn;
  if (pacer_) pacer_->beforeOpen();
  // Logged ahead of every check, so callLog also shows the opens that fail.
  callLog.push_back("open " + std::string(name));
  if (auto reason = refusal(FileCall::open, name)) return *reason;
  auto file = find(name);
  if (file == files.end()) return DosReason::fileNotFound;
  if (file->second.directory) return DosReason::accessDenied;
  if (file->second.locked) return DosReason::sharingViolation;
  if (file->second.readOnly && access != FileAccess::read) return DosReason::accessDenied;
  // Only read-write openings hold a file: a second one is refused until the first is closed, while
  // opening for reading neither takes this hold nor is stopped by it.
  const bool locking = access == FileAccess::readWrite;
  if (locking && heldByAnOpening(file->first)) return DosReason::sharingViolation;
  FileHandle handle = nextHandle_++;
  // Stores the map's own key, not the name asked for: "activity.log" may have found
  // "ACTIVITY.LOG", and the later lookups by files[...] would add an empty file for a name that
  // differs in case.
  handles_[handle] = OpenFile{file->first, access, 0, locking};
  return handle;
}

DosResult<FileHandle> FakeDos::createFile(std::string_view name) {
  const FailingAllocations::Exempt fakesOwn;
  if (pacer_) pacer_->beforeOpen();
  callLog.push_back("create " + std::string(name));
  if (auto reason = refusal(FileCall::create, name)) return *reason;
  // As the real system: a file that appeared since the open that failed is left alone.
  if (find(name) != files.end()) return DosReason::fileExists;
  auto file = files.emplace(std::string(name), FakeFile{}).first;
  FileHandle handle = nextHandle_++;
  handles_[handle] = OpenFile{file->first, FileAccess::readWrite, 0, true};
  return handle;
}

DosResult<std::size_t> FakeDos::readFile(FileHandle handle, std::span<std::uint8_t> into) {
  auto open = handles_.find(handle);
  if (open == handles_.end()) return DosReason::other;
  const FakeFile& file = files[open->second.name];
  if (pacer_) pacer_->beforeRead(file.pipe ? ReadFrom::other : ReadFrom::regularFile);
  // Taken after beforeRead, so a frame shown just ahead of a pipe read is included, and before the
  // refusal, so refused reads are recorded too.
  if (file.pipe) framesBeforePipeReads.push_back(frames.size());
  if (auto reason = refusal(FileCall::read, open->second.name)) return *reason;
  const std::string& bytes = file.bytes;
  // The inner min keeps the subtraction from wrapping. With 10 bytes, position 4 and room for 8,
  // the count is min(8, 10 - 4) = 6; at the end it is 0.
  std::size_t count =
      std::min(into.size(), bytes.size() - std::min(bytes.size(), open->second.position));
  if (file.pipe && file.pipeBytesPerRead != 0) count = std::min(count, file.pipeBytesPerRead);
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(open->second.position), count,
              into.begin());
  open->second.position += count;
  return count;
}

DosResult<std::span<const std::uint8_t>> FakeDos::viewFile(FileHandle handle, std::size_t count) {
  const FailingAllocations::Exempt fakesOwn;
  // One buffer serves all views, so a view lasts only until the next viewFile. The read is limited
  // to count, which leaves the slack behind it zero.
  view_.assign(count + kViewSlack, 0);
  DosResult<std::size_t> read = readFile(handle, std::span(view_.data(), count));
  if (!read.ok()) return read.reason();
  return std::span<const std::uint8_t>(view_.data(), read.value());
}

DosResult<std::size_t> FakeDos::writeFile(FileHandle handle, std::span<const std::uint8_t> bytes) {
  const FailingAllocations::Exempt fakesOwn;
  offerFrame();
  auto open = handles_.find(handle);
  if (open == handles_.end()) return DosReason::other;
  // Records the size asked for, before a refusal or a full disk can cut it.
  writeSizes.push_back(bytes.size());
  if (auto reason = refusal(FileCall::write, open->second.name)) return *reason;
  if (open->second.access == FileAccess::read) return DosReason::accessDenied;
  std::string& content = files[open->second.name].bytes;
  std::size_t position = open->second.position;
  std::size_t count = bytes.size();
  if (freeBytes) {
    std::size_t growth = position + count > content.size() ? position + count - content.size() : 0;
    // Only growth uses up space; overwriting is free. With 1000 bytes held, 250 more written at
    // the end and 100 free, growth is 250 and count becomes 250 - 150 = 100. The caller gets that
    // short count as a success, not as a reason.
    if (growth > *freeBytes) count -= growth - *freeBytes;
    // Worked out again because count may just have been cut; only what is really added is charged.
    std::size_t grown = position + count > content.size() ? position + count - content.size() : 0;
    *freeBytes -= grown;
  }
  if (content.size() < position + count) content.resize(position + count);
  std::copy_n(bytes.begin(), count, content.begin() + static_cast<std::ptrdiff_t>(position));
  open->second.position += count;
  return count;
}

DosResult<std::int64_t> FakeDos::seekFile(FileHandle handle, std::int64_t offset, SeekFrom from) {
  offerFrame();
  auto open = handles_.find(handle);
  if (open == handles_.end()) return DosReason::other;
  if (auto reason = refusal(FileCall::seek, open->second.name)) return *reason;
  std::int64_t base =
      from == SeekFrom::end ? static_cast<std::int64_t>(files[open->second.name].bytes.size()) : 0;
  // As the real systems: a place before the first byte is refused, and nothing moves.
  if (base + offset < 0) return DosReason::other;
  open->second.position = static_cast<std::size_t>(base + offset);
  return static_cast<std::int64_t>(open->second.position);
}

DosResult<Done> FakeDos::closeFile(FileHandle handle) {
  const FailingAllocations::Exempt fakesOwn;
  offerFrame();
  auto open = handles_.find(handle);
  if (open == handles_.end()) return DosReason::other;
  callLog.push_back("close " + open->second.name);
  // Asked before the erase, which would take the stored name with it.
  std::optional<DosReason> reason = refusal(FileCall::close, open->second.name);
  handles_.erase(open);  // a refused close still lets go of the handle, as DOS does
  if (reason) return *reason;
  return Done{};
}

}  // namespace korvelt
