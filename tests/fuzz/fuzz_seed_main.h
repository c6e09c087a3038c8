// A seed program writes its target's seed files into the folder named on its command line.
#pragma once

#include <fstream>
#include <string>

// Defined by each seed program: writes every seed into folder, false when one could not be written.
bool writeSeeds(const std::string &folder);

// Writes one seed file: a byte that chooses the target's reader, then the text.
inline bool saveSeed(const std::string &folder, const char *name, char reader, const std::string &text) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << reader << text;
  return static_cast<bool>(out);
}
