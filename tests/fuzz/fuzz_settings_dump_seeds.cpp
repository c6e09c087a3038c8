// Writes the seed files of the settings dump fuzz target (plain dumps) into the folder given as argument.
#include <fstream>
#include <string>

#include "settingswriter/settings_writer.h"
#include "fuzz/fuzz_seed_main.h"

using settingswriter::Bytes;
using settingswriter::Records;

namespace {

bool save(const std::string &folder, const char *name, const Bytes &bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  const Records settings = {{"a", "1"}, {"options.sound", "80"}, {"player.name", "Ada"}, {"temp.x", "7"}};
  bool ok = true;
  // The target adds the trailer itself for its record parser; the whole dumps feed the checks.
  ok &= save(folder, "body", settingswriter::dumpBody(settings));
  ok &= save(folder, "body_empty", settingswriter::dumpBody({}));
  ok &= save(folder, "body_count_too_high", settingswriter::dumpBody({{"a", "1"}}, 5));
  ok &= save(folder, "body_empty_value", settingswriter::dumpBody({{"a", ""}, {"", "b"}}));
  ok &= save(folder, "plain", settingswriter::plainDump(settings));
  ok &= save(folder, "plain_other_version", settingswriter::withDumpTrailer(settingswriter::dumpBody(settings), 2));
  return ok;
}
