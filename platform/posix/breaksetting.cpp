/*
 * Keeps the SIGINT disposition found at construction and switches between it and SIG_IGN, so
 * found_ must stay unchanged until the destructor restores it.
 */
#include "platform/posix/breaksetting.h"

namespace korvelt {

BreakSetting::BreakSetting() { sigaction(SIGINT, nullptr, &found_); }

BreakSetting::~BreakSetting() { sigaction(SIGINT, &found_, nullptr); }

void BreakSetting::set(bool on) {
  if (on) {
    sigaction(SIGINT, &found_, nullptr);
  } else {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, nullptr);
  }
  on_ = on;
}

}  // namespace korvelt
