// Save-slot file builders.
#include "slotwriter/slot_writer.h"

namespace slotwriter {

std::string slotFileName(std::int32_t slot) {
  // Slot 3 gives "autosave3.dat" and slot -1 "autosave-1.dat".
  return slot == 0 ? std::string("autosave.dat") : "autosave" + std::to_string(slot) + ".dat";
}

std::string slotFile(const std::string &id, const std::string &dump) {
  std::string file = id;
  // Pushed as a character, because appending the literal "\0" would add nothing.
  file.push_back('\0');
  file += dump;
  return file;
}

// A `keep` beyond the end returns the whole file.
std::string cut(const std::string &file, std::size_t keep) { return file.substr(0, keep); }

std::string metadata(std::int32_t slot, std::size_t length) {
  // Unsigned shifts keep the bit pattern, so slot -1 becomes four 0xFF bytes.
  const auto value = static_cast<std::uint32_t>(slot);
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8)
    bytes.push_back(static_cast<char>(value >> shift));
  return bytes.substr(0, length);
}

std::string deviceId(std::int32_t totalTime) { return "device0:" + std::to_string(totalTime); }

} // namespace slotwriter
