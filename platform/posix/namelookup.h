#pragma once
// The program's file names over a case-sensitive directory: the entry spelled as the program
// spells the name if there is one, else the entry whose name equals it when ASCII letters are
// compared without case, as MS-DOS matched names. Of several such entries the first in byte
// order wins. A directory that may be searched but not listed is asked for the program's
// spelling and then the capitalised form, the name DOS would have made.

#include <optional>
#include <string>
#include <string_view>

#include "runtime/dosapi.h"

namespace korvelt {

// True when `a` and `b` are equal with the letters a-z and A-Z taken as the same; every
// other byte must match exactly.
bool sameNameIgnoringCase(std::string_view a, std::string_view b);

// What a failed listing of the directory (`error`, an errno value) means for the lookup:
// nothing when the lookup is to go on with the exact name (the directory may be searched
// but not read: a file is still reached by its name), else the reason the opening is
// refused for (a disk error, no free descriptor, ...).
std::optional<DosReason> listingRefusal(int error);

// The name under which `name` is to be opened in the directory `directoryFd` (a descriptor
// of a directory, or AT_FDCWD): the matching entry as above, or `name` itself when nothing
// matches (a new file is made under the program's spelling); refused as listingRefusal says.
DosResult<std::string> matchFileName(int directoryFd, std::string_view name);

}  // namespace korvelt
