#include "platform/windows/handleoutput.h"

#include <windows.h>

#include <algorithm>

namespace korvelt {

void writeWholly(void* handle, std::span<const std::uint8_t> bytes) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  while (!bytes.empty()) {
    DWORD count = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), piece, &count, nullptr) || count == 0) return;
    bytes = bytes.subspan(count);
  }
}

}  // namespace korvelt
