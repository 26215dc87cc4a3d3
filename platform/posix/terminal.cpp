/*
 * Asks the system about the terminal and writes to it. The codeset name picks the glyph set, an
 * ioctl gives the size, and the sink loops over short writes until its bytes are out.
 */
#include "platform/posix/terminal.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <string>

namespace korvelt {

namespace {

constexpr TerminalSize kUnknownSize{80, 25};

bool isUtf8Codeset(std::string_view codeset) {
  std::string upper;
  for (char c : codeset) {
    // Case and hyphens drop out, so "utf-8" and "UTF8" compare equal.
    if (c != '-') upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return upper == "UTF8";
}

}  // namespace

GlyphSet glyphSetOfLocale() {
  // Only asked, not kept: the run's own conversions stay in the "C" locale.
  std::string previous = std::setlocale(LC_CTYPE, nullptr);
  std::setlocale(LC_CTYPE, "");
  // Read before the locale goes back: nl_langinfo answers for the locale in force.
  bool utf8 = isUtf8Codeset(nl_langinfo(CODESET));
  std::setlocale(LC_CTYPE, previous.c_str());
  return utf8 ? GlyphSet::unicode : GlyphSet::ascii;
}

TerminalSize terminalSize(int fd) {
  winsize size{};
  // The call can succeed and still report 0 columns or rows, which counts as unknown too.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    return kUnknownSize;
  }
  return TerminalSize{size.ws_col, size.ws_row};
}

void DescriptorSink::send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = write(fd_, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
}

}  // namespace korvelt
