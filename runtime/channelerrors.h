#pragma once
// How the text-file channels turn a refused system call into the code of their RunError:
// one table for every call a channel makes, so that each reason maps to its code here and
// nowhere else.

#include "runtime/dosapi.h"
#include "runtime/runerror.h"

namespace korvelt {

// The system calls of the channels, each with its own reading of a refusal.
enum class ChannelCall : std::uint8_t {
  currentDirectory,
  openForInput,
  openForAppend,
  create,         // of a missing file by an `append` opening
  openWriteOnly,  // the retry of an `append` opening refused with access denied
  transfer,       // read, write, seek or close on an open channel
};

// A refusal as the channels read it: below DOS 3 there is no extended error, so a sharing
// or lock violation cannot be told from a plain access denial.
DosReason refusalSeen(DosReason reason, DosVersion version);

// The code for `call` refused with `reason`. A sharing or lock violation (70) and the
// critical errors raise their code whatever the call; the rest depends on the call.
ErrorCode refusalCode(ChannelCall call, DosReason reason, DosVersion version);

}  // namespace korvelt
