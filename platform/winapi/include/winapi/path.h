// Windows-style file names on the host file system.
#pragma once

#include <string>
#include <string_view>

namespace winapi {

// The host path for a name from data or configuration: '\' becomes '/', and each component
// that does not exist as spelled is looked up in its folder without regard to ASCII letter
// case, as Windows does (an exact spelling wins; among several case-blind matches the first
// in byte order). Components not found, and all after them, are kept as spelled, so a file
// about to be created gets the name it was given. "." and ".." are kept as they are.
std::string hostPath(std::string_view windowsPath);

// True when both names are equal apart from the case of ASCII letters.
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace winapi
