#pragma once
// When a system shows its display: at most one frame per tick of a frame clock (about 30 a
// second). A change that the clock turns down stays owed and goes out at the first call the
// system gets once the clock is due, whether or not the display changes again. Before a call
// that may wait (an open, a read of anything but a regular file, the key wait) whatever is
// owed goes out at once, so that the screen never stands behind while the run waits.

#include <cstdint>
#include <functional>

#include "runtime/dosapi.h"
#include "runtime/textdisplay.h"

namespace korvelt {

// The clock that paces the frames.
class FrameTimer {
 public:
  virtual ~FrameTimer() = default;
  // A frame may be shown now.
  virtual bool due() const = 0;
  // A frame was shown: the next is due a period from now.
  virtual void restart() = 0;
};

// What a read is of: a regular file, which always has its bytes at hand, or anything else
// (a pipe, a terminal, a device), whose read may wait for another program.
enum class ReadFrom : std::uint8_t { regularFile, other };

class FramePacer {
 public:
  // `show` puts the display on the terminal as it stands.
  FramePacer(const TextDisplay& display, FrameTimer& clock, std::function<void()> show);
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  // The display changed, or the system got a call that does not wait: a frame goes out when
  // one is owed and the clock is due.
  void offer();
  void beforeOpen() { showOwed(); }
  void beforeRead(ReadFrom from);
  // Before the key wait and wherever the display must stand as it is.
  void beforeWait() { showOwed(); }
  // What the system's presentDisplay asks for.
  void present(Presentation when) {
    if (when == Presentation::now) {
      beforeWait();
    } else {
      offer();
    }
  }
  // The terminal no longer shows the last frame (other bytes reached it): a frame is owed.
  void forget() { forgotten_ = true; }

 private:
  bool owed() const { return forgotten_ || display_.changes() != shownChanges_; }
  void showOwed();

  const TextDisplay& display_;
  FrameTimer& clock_;
  std::function<void()> show_;
  std::uint64_t shownChanges_;
  bool forgotten_ = false;
};

}  // namespace korvelt
