#pragma once
// Numbered channels over text files: reading lines from an `input` channel, adding lines at
// the end of an `append` channel through a 512-byte buffer. Lines are written with CR LF;
// reading ends a line at CR LF, CR or LF, drops byte 0 and stops at byte 26. Every failure
// raises its RunError.

#include <array>
#include <cstdint>
#include <memory>

#include "runtime/dosapi.h"
#include "runtime/runerror.h"
#include "runtime/textvalue.h"

namespace korvelt {

enum class ChannelMode : std::uint8_t { input = 1, append = 8 };

inline constexpr int kMaxChannel = 255;
inline constexpr std::size_t kBufferBytes = 512;

struct Channel;

struct ChannelTable {
  ChannelTable();
  ~ChannelTable();
  std::array<std::unique_ptr<Channel>, kMaxChannel + 1> open;
};

void openChannel(TextArg name, int channelNumber, ChannelMode mode,
                 const CallSite& site = CallSite::current());
// The next line of an `input` channel. Raises 62 when no byte is left.
TextValue readLine(int channelNumber, const CallSite& site = CallSite::current());
// True when no byte is left to read on an `input` channel.
bool atEndOfFile(int channelNumber, const CallSite& site = CallSite::current());
// The bytes of `text`, then CR LF, on an `append` channel.
void writeLine(int channelNumber, TextArg text, const CallSite& site = CallSite::current());
// Writes what waits, closes the file and frees the number; a number not open is ignored.
void closeChannel(int channelNumber, const CallSite& site = CallSite::current());
void closeAll(const CallSite& site = CallSite::current());

}  // namespace korvelt
