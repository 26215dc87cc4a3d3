/*
 * Converts between OEM bytes and UTF-16, calling the Windows converter twice each way: first to
 * measure, then to fill.
 */
#include "platform/windows/widetext.h"

#include <windows.h>

namespace korvelt {

std::wstring wideFromBytes(std::string_view bytes) {
  // Both converters fail on a length of zero, so empty text returns early.
  if (bytes.empty()) return {};
  const int length = static_cast<int>(bytes.size());
  int count = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(count), L'\0');
  MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), length, text.data(), count);
  return text;
}

std::string bytesFromWide(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  // Explicit lengths keep a terminating null out of the count.
  int count = WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, text.data(), length, bytes.data(), count, nullptr, nullptr);
  return bytes;
}

}  // namespace korvelt
