#pragma once
// The one read loop of the file calls: what the system gives for one read() of a descriptor,
// asked again after an interruption, the refusal as its DosReason.

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/dosapi.h"

namespace korvelt {

DosResult<std::size_t> readDescriptor(int fd, std::span<std::uint8_t> into);

}  // namespace korvelt
