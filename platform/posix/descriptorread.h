#pragma once
// The one read loop of the file calls: what the system gives for one read() of a descriptor,
// or one pread() at an offset, asked again after an interruption, the refusal as its DosReason.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/dosapi.h"

namespace korvelt {

DosResult<std::size_t> readDescriptor(int fd, std::span<std::uint8_t> into);
// The same at `offset`, leaving the descriptor's offset where it stands.
DosResult<std::size_t> readDescriptorAt(int fd, std::span<std::uint8_t> into, off_t offset);

}  // namespace korvelt
