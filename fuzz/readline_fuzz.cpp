// readLine over arbitrary bytes: every line it gives is the line that the reading rules,
// applied one byte at a time here, give; only running out of string space may stop it early.

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzztarget.h"
#include "runtime/runstate.h"
#include "runtime/textfile.h"
#include "testing/fakedos.h"
#include "testing/testsite.h"

namespace korvelt {
namespace {

// The lines of `bytes`, one byte at a time: CR ends a line and takes a LF right behind it,
// a LF alone ends a line, byte 0 is dropped, byte 26 ends the data.
std::vector<std::string> linesOneByteAtATime(std::string_view bytes) {
  const std::size_t end = std::min(bytes.find('\x1a'), bytes.size());
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < end) {
    std::string line;
    for (;;) {
      if (at == end) break;
      const char byte = bytes[at++];
      if (byte == '\r') {
        if (at < end && bytes[at] == '\n') ++at;
        break;
      }
      if (byte == '\n') break;
      if (byte != '\0') line.push_back(byte);
    }
    lines.push_back(line);
  }
  return lines;
}

void checkReadLine(std::string_view bytes) {
  FakeDos dos;
  dos.putFile("IN.TXT", std::string(bytes));
  ScopedRun run(dos);
  const std::vector<std::string> expected = linesOneByteAtATime(bytes);
  std::size_t read = 0;
  try {
    openChannel("IN.TXT", 1, ChannelMode::input, kTestSite);
    while (!atEndOfFile(1, kTestSite)) {
      const TextValue line = readLine(1, kTestSite);
      if (read >= expected.size() || line.view() != expected[read]) std::abort();
      ++read;
    }
  } catch (const RunError& error) {
    if (error.code() != ErrorCode::outOfStringSpace) std::abort();
    return;
  }
  if (read != expected.size()) std::abort();
}

}  // namespace
}  // namespace korvelt

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korvelt::checkReadLine(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
