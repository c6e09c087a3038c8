// The start-up step that reads the logging keys of the configuration and opens the main log file.
#pragma once

#include "core/bytestring.h"

class Profile;

namespace core {

// [common] "LogName" names the file (default: the program name), [common] "LogLevel" sets the gate;
// the first line of the file is the level-0 banner.
void setupLogger(const Profile &config, const STRING &programName);

} // namespace core
