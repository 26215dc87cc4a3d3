#pragma once
// The terminal behind a POSIX descriptor, as the presenter needs it: its size, the glyphs its
// locale can show, and a sink that writes the presenter's bytes to it.

#include <string_view>

#include "platform/terminal/presenter.h"

namespace korvelt {

// Unicode when the codeset of the user's locale (LC_CTYPE) is UTF-8, else ASCII: a terminal
// in another character set shows the look-alikes, never bytes it would misread.
GlyphSet glyphSetOfLocale();

// The size of the terminal on `fd`; 80 x 25 when it cannot be told.
TerminalSize terminalSize(int fd);

// Writes to a descriptor, all of it, retrying after a signal; a failure loses the bytes.
class DescriptorSink : public TerminalSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  void send(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace korvelt
