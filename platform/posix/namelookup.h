#pragma once
// Case-blind file names over a case-sensitive directory, the way MS-DOS matches them: the
// entry of that exact name if there is one, else the entry whose name equals it when ASCII
// letters are compared without case. Of several such entries the first in byte order wins.

#include <string>
#include <string_view>

namespace korvelt {

// True when `a` and `b` are equal with the letters a-z and A-Z taken as the same; every
// other byte must match exactly.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// The name under which `name` is to be opened in the directory `directoryFd` (a descriptor
// of a directory, or AT_FDCWD): the matching entry as above, or `name` itself when nothing
// matches or the directory cannot be listed (the open that follows then reports why).
std::string matchFileName(int directoryFd, std::string_view name);

}  // namespace korvelt
