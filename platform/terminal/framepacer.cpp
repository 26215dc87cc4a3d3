#include "platform/terminal/framepacer.h"

#include <utility>

namespace korvelt {

FramePacer::FramePacer(const TextDisplay& display, FrameTimer& clock, std::function<void()> show)
    : display_(display), clock_(clock), show_(std::move(show)), shownChanges_(display.changes()) {}

void FramePacer::offer() {
  if (owed() && clock_.due()) showOwed();
}

void FramePacer::beforeRead(ReadFrom from) {
  if (from == ReadFrom::regularFile) {
    offer();
  } else {
    showOwed();
  }
}

void FramePacer::showOwed() {
  if (!owed()) return;
  show_();
  // Taken after the frame: what showing it did to the terminal is part of it.
  shownChanges_ = display_.changes();
  forgotten_ = false;
  clock_.restart();
}

}  // namespace korvelt
