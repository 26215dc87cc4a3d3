#pragma once
// Numbered channels over text files: reading lines from an `input` channel, adding lines at
// the end of an `append` channel through a 512-byte buffer. Lines are written with CR LF;
// reading ends a line at CR LF, CR or LF, drops byte 0 and stops at byte 26. Every failure
// raises its RunError.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "runtime/dosapi.h"
#include "runtime/linerule.h"
#include "runtime/runerror.h"
#include "runtime/textvalue.h"

namespace korvelt {

enum class ChannelMode : std::uint8_t { input = 1, append = 8 };

inline constexpr int kMaxChannel = 255;
inline constexpr std::size_t kBufferBytes = 512;

// The fixed part of a channel's record: 80 bytes for the full path and 10 for the number,
// mode, handle, buffer count and index and the end flag.
inline constexpr std::size_t kChannelFieldBytes = 90;
// What an open channel takes from StringSpace, record and buffer together.
inline constexpr std::size_t kChannelRecordBytes = kBufferBytes + kChannelFieldBytes;
// A line is gathered in pieces of this many bytes (see readLine).
inline constexpr std::size_t kLinePieceBytes = 255;

struct Channel;

struct ChannelTable {
  ChannelTable();
  ~ChannelTable();
  ChannelTable(const ChannelTable&) = delete;
  ChannelTable& operator=(const ChannelTable&) = delete;
  std::array<std::unique_ptr<Channel>, kMaxChannel + 1> open;  // by number; [0] unused
};

// The full path under which `name` is opened: the current directory, "\" unless it ends in
// one, then the name with a to z in capitals. Raises 68 when the directory cannot be read.
std::string resolvePath(std::string_view name, const CallSite& site);

// Opens the file `name` of the current directory, its letters capitalised, on the channel.
// Before any file is touched, in this order: 52 for an empty name, 64 for a character below
// 32, a wildcard or one of "+,:;<=>[]| and the double quote, 52 for a number outside
// 1..255, 55 for a number already open; then the path is resolved (68) and an `append`
// opening of a path open on another channel raises 55.
// `input`: refused for path not found 76, access denied 75, anything else 53.
// `append`: a missing file is made anew and written through the handle that made it; one
// that another program made meanwhile is opened as it stands (a name that comes and goes
// on every try raises 70). Refused for path not found 76, a directory full 67, a read-only
// file or a directory 75. Writing starts over the first byte 26 among the last 128 bytes,
// else at the end; the file is never shortened.
// Either mode: a name that leads through a link that may not be followed raises 75.
// Anywhere: a sharing or lock violation (DOS 3 and later) 70, write-protected 70, no such
// unit 68, write fault 25, drive not ready 71, unknown media 72, other critical errors 57.
// No room for the channel's record raises 7. A failure while looking for the write
// position closes the file before it is raised.
void openChannel(TextArg name, int channelNumber, ChannelMode mode, const CallSite& site);

// The next line of an `input` channel. Raises 62 when no byte is left or on an `append`
// channel, 52 for a number not open, 14 when the line does not fit in StringSpace.
// A line ends at CR (a LF right behind it is taken with it) or at a LF alone; byte 0 is
// dropped; byte 26 ends the data and stays unread.
// Pool use: the bytes are gathered in a piece of 255 outside the pool. When a byte arrives
// for a full piece, the piece is joined to the text gathered so far as `concat` joins them
// (the old and the new text are alive together); at the line end the last piece is joined
// the same way, or, when no join came before, made the line by one request. So a line of
// n bytes, k = (n - 1) / 255, lastly needs room for texts of 255k and n bytes at once.
TextValue readLine(int channelNumber, const CallSite& site);

// True when no byte is left to read on an `input` channel, which is exactly when readLine
// would raise 62. Raises 52 for a number not open, 54 on an `append` channel.
bool atEndOfFile(int channelNumber, const CallSite& site);

// The bytes of `text`, then CR LF, on an `append` channel; each full 512 bytes go out in one
// write. Raises 52 for a number not open, 54 on an `input` channel. A write taken in part
// raises 61 after the channel is closed; a refused write raises 70 for a sharing or lock
// violation, else 75 (critical errors their own code), and the channel stays open.
void writeLine(int channelNumber, TextArg text, const CallSite& site);

// Writes what waits, closes the file and frees the number; a number not open is ignored.
// A failure on the way frees the channel before its code is raised.
void closeChannel(int channelNumber, const CallSite& site);

// closeChannel for every open channel, in number order, up to the first that fails: its
// failure is raised at once, that channel freed, and the channels after it stay open.
void closeAll(const CallSite& site);

// --- for a reader that takes an `input` channel a block at a time ---

// The bytes of an `input` channel not given yet, at most `spare.size() - kViewSlack`: those
// waiting in its buffer, copied into `spare`, else what one system view gives. They stay
// readable, with kViewSlack bytes behind them of no meaning, until the next call on the
// channel. None at the physical end, after which the channel is at its end. Byte 26 is not
// looked for: a reader that meets one calls endInputData. Raises as readLine does: 52 for a
// number not open, 62 on an `append` channel, and the code of a refused read.
std::span<const std::uint8_t> viewBlock(int channelNumber, std::span<std::uint8_t> spare,
                                        const CallSite& site);

// The data of an `input` channel ends here, where its reader met byte 26: atEndOfFile is
// true from now on and nothing more is read. A number not open is ignored.
void endInputData(int channelNumber);

// The first request that readLine's gathering of a line of `length` bytes makes of a pool
// with `available` bytes free (beside the line) and cannot have met, as the code readLine
// raises for it: 5 for a join beyond 32767 bytes, 14 for one without room. None when the
// whole line can be gathered.
std::optional<ErrorCode> lineGatheringFailure(std::size_t length, std::size_t available);
// The same for the joins that the first `gathered` bytes of a line still being read have
// made already.
std::optional<ErrorCode> lineGatheringFailureSoFar(std::size_t gathered, std::size_t available);

}  // namespace korvelt
