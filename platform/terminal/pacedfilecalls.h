#pragma once
// The file calls of the seam as every real system carries them out: its own file calls
// (`Files`: PosixFiles, WindowsFiles) with the frame rule around them. Every call gives an
// owed frame its chance; an open shows it first, and so does a read of anything that is not a
// file on a disk, whose read may wait for another program. What a handle is comes from
// Files::onDisk, asked once at the open, so that a read costs no system call of its own.

#include <set>
#include <span>
#include <string>
#include <string_view>

#include "platform/terminal/framepacer.h"
#include "runtime/dosapi.h"

namespace korvelt {

template <class Files>
class PacedFileCalls : public DosApi {
 public:
  DosResult<std::string> currentDirectory() override {
    offerFrame();
    return files_.currentDirectory();
  }
  DosResult<FileHandle> openFile(std::string_view name, FileAccess access) override {
    beforeOpening();
    showOwedBeforeOpen();
    return noteKind(files_.openFile(name, access));
  }
  DosResult<FileHandle> createFile(std::string_view name) override {
    showOwedBeforeOpen();
    return noteKind(files_.createFile(name));
  }
  DosResult<std::size_t> readFile(FileHandle handle, std::span<std::uint8_t> into) override {
    beforeRead(handle);
    return files_.readFile(handle, into);
  }
  DosResult<std::span<const std::uint8_t>> viewFile(FileHandle handle, std::size_t count) override {
    beforeRead(handle);
    return files_.viewFile(handle, count);
  }
  DosResult<std::size_t> writeFile(FileHandle handle,
                                   std::span<const std::uint8_t> bytes) override {
    offerFrame();
    return files_.writeFile(handle, bytes);
  }
  DosResult<std::int64_t> seekFile(FileHandle handle, std::int64_t offset, SeekFrom from) override {
    offerFrame();
    return files_.seekFile(handle, offset, from);
  }
  DosResult<Done> closeFile(FileHandle handle) override {
    offerFrame();
    mayWait_.erase(handle);
    return files_.closeFile(handle);
  }
  DosResult<Done> syncFile(FileHandle handle) override {
    offerFrame();
    return files_.syncFile(handle);
  }
  // No frame: the error stop rolls back before it shows anything.
  DosResult<Done> restoreFile(FileHandle handle, const FileRestore& restore) override {
    return files_.restoreFile(handle, restore);
  }

 protected:
  Files files_;

 private:
  // The system's pacer, or null where no frames are shown.
  virtual FramePacer* framePacer() = 0;
  // What the system does before every file call, such as catching up on its own events.
  virtual void beforeFileCall() {}
  // What it does before an open of an existing file, such as letting its stream go out.
  virtual void beforeOpening() {}

  void offerFrame() {
    beforeFileCall();
    if (FramePacer* frames = framePacer()) frames->offer();
  }
  void showOwedBeforeOpen() {
    beforeFileCall();
    if (FramePacer* frames = framePacer()) frames->beforeOpen();
  }
  void beforeRead(FileHandle handle) {
    beforeFileCall();
    if (FramePacer* frames = framePacer()) {
      frames->beforeRead(mayWait_.contains(handle) ? ReadFrom::other : ReadFrom::regularFile);
    }
  }
  DosResult<FileHandle> noteKind(DosResult<FileHandle> opened) {
    if (framePacer() != nullptr && opened.ok() && !files_.onDisk(opened.value())) {
      mayWait_.insert(opened.value());
    }
    return opened;
  }

  std::set<FileHandle> mayWait_;  // open handles whose reads may wait
};

}  // namespace korvelt
