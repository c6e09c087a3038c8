// Writes the seed files of the save-slot fuzz target into the folder given as argument: a length
// byte, "metadata.dat" bytes, then a slot file whose dump part is a plain dump (the target seals it).
#include <fstream>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "settingswriter/settings_writer.h"
#include "slotwriter/slot_writer.h"

namespace {

bool save(const std::string &folder, const char *name, const std::string &metadata, const std::string &slot) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out << static_cast<char>(metadata.size()) << metadata << slot;
  return static_cast<bool>(out);
}

std::string plainDump(const settingswriter::Records &records) {
  const settingswriter::Bytes bytes = settingswriter::dumpBody(records);
  return std::string(bytes.begin(), bytes.end());
}

} // namespace

bool writeSeeds(const std::string &folder) {
  const std::string good =
      slotwriter::slotFile(slotwriter::deviceId(5230), plainDump({{"permanent.variables.total_time_stat", "5230"},
                                                                  {"permanent.variables.mission_success", "0x2"},
                                                                  {"difficulty.level", "3"},
                                                                  {"player.name", "Ada"}}));
  bool ok = true;
  ok &= save(folder, "good", slotwriter::metadata(0), good);
  ok &= save(folder, "slot_two", slotwriter::metadata(2), good);
  ok &= save(folder, "no_time", slotwriter::metadata(3), slotwriter::slotFile("device0:1", plainDump({{"a", "1"}})));
  ok &= save(folder, "negative_time", "",
             slotwriter::slotFile("device0:1", plainDump({{"permanent.variables.total_time_stat", "-4"}})));
  ok &= save(folder, "id_only", slotwriter::metadata(0), slotwriter::idOnly("device0:7"));
  ok &= save(folder, "cut", slotwriter::metadata(1, 2), slotwriter::cut(good, 30));
  ok &= save(folder, "metadata_short", slotwriter::metadata(7, 3), good);
  ok &= save(folder, "empty", "", "");
  return ok;
}
