// The process's command line: main stores argv here, in place of the Windows command-line calls.
#pragma once

#include <string>
#include <vector>

namespace winapi {

// Stores the arguments as given (the program's own path first); later calls replace them.
void setCommandLine(int argc, const char *const *argv);
// The stored arguments; empty when main stored none.
std::vector<std::string> commandLineArguments();

} // namespace winapi
