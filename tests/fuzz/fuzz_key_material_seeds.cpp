// Writes the seed files of the key material fuzz target into the folder given as argument.
#include <fstream>
#include <string>

#include "settingswriter/settings_writer.h"
#include "fuzz/fuzz_seed_main.h"

using settingswriter::Bytes;

namespace {

// Writes key material texts at both ends of the string sizes the fuzz target accepts, 16 and 256
// bytes, plus one variant with surrounding whitespace. Each text is written as it stands, in
// binary mode.
bool save(const std::string &folder, const char *name, const std::string &text) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

// Values wrap at 256: counting(256, 1) runs from 1 to 255 and ends with 0.
Bytes counting(std::size_t size, std::uint8_t first) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>(first + i);
  return bytes;
}

} // namespace

bool writeSeeds(const std::string &folder) {
  const std::string shortest = settingswriter::keyMaterialText(
      {1, 2, 3, 4}, 9, {counting(16, 0), counting(16, 16), counting(16, 32), counting(16, 48)});
  bool ok = true;
  ok &= save(folder, "shortest", shortest);
  ok &= save(folder, "file_line", " " + shortest + "\n");
  // Puts the 256-byte maximum beside sizes that are uneven, such as 17 and 100.
  ok &= save(folder, "longest",
             settingswriter::keyMaterialText({0xDE, 0xAD, 0xBE, 0xEF}, 0xFF,
                                             {counting(256, 1), counting(32, 2), counting(100, 3), counting(17, 4)}));
  return ok;
}
