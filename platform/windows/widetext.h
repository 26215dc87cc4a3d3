#pragma once
// Text between the program's bytes and the UTF-16 of the Windows calls. The bytes are read
// in the system's OEM code page, the one DOS programs and the console's file names use
// (437 on an American system), so every byte value has a character and back again.

#include <string>
#include <string_view>

namespace korvelt {

std::wstring wideFromBytes(std::string_view bytes);
// Characters the OEM code page has no byte for become "?".
std::string bytesFromWide(std::wstring_view text);

}  // namespace korvelt
