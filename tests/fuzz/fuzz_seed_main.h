// A seed program writes its target's seed files into the folder named on its command line.
#pragma once

#include <string>

// Defined by each seed program: writes every seed into folder, false when one could not be written.
bool writeSeeds(const std::string &folder);
