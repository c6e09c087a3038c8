// A seed program writes its target's seed files into the folder named on its command line.
#pragma once

#include <fstream>
#include <string>

// Defined by each seed program: writes every seed into folder, false when one could not be written.
bool writeSeeds(const std::string &folder);

// Writes one seed file; false when it could not be written.
inline bool saveSeed(const std::string &folder, const std::string &name, const std::string &bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << bytes;
  return static_cast<bool>(out);
}

// Writes one seed file: a byte that chooses the target's reader, then the text.
inline bool saveSeed(const std::string &folder, const char *name, char reader, const std::string &text) {
  return saveSeed(folder, name, std::string(1, reader) + text);
}
