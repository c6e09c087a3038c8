// Writes the seed files of the world-records fuzz target into the folder given as argument.
#include <string>

#include "reswriter/res_writer.h"
#include "worldwriter/world_writer.h"
#include "fuzz/fuzz_seed_main.h"

using reswriter::Bytes;
using reswriter::ResWriter;

namespace {

// The fuzz target reads the first byte as the engine version.
bool seed(const std::string &folder, const char *name, std::uint8_t engineVersion, std::uint32_t layout, int count) {
  worldwriter::StoredWeapon weapon;
  weapon.reference = 7;
  weapon.reloadTime = 1500;
  weapon.floatKeys[0] = 2000.0f;
  std::vector<Bytes> items;
  // The records are identical, so count alone sets the size of the 'WEAP' table.
  for (int i = 0; i < count; ++i)
    items.push_back(worldwriter::weaponRecord(weapon, layout));
  // The target takes this byte modulo 24, so the versions used here, 10 to 20, arrive unchanged.
  Bytes data{engineVersion};
  worldwriter::StoredParameters parameters;
  parameters.noDir = 8;
  parameters.noAnimCadr[0] = 4;
  // The block size follows the weapon layout, not engineVersion, so a seed can claim one version
  // and hold another's sizes: "short_items" says 20 but stores 612-byte weapons and a 688-byte
  // block, where "current" pairs 20 with 640 and 704.
  const std::uint32_t blockSize = layout == 640 ? 704 : layout == 632 ? 696 : 688;
  // The second 'OBJ ' item has only 12 bytes, far fewer than a block of 688 or more, to exercise
  // the target's length check beside a full block.
  const Bytes file = ResWriter::res("DATA")
                         .items("CNST", {Bytes(8, 0)})
                         .items("WEAP", items)
                         .items("OBJ ", {worldwriter::parameterBlock(parameters, blockSize), Bytes(12, 1)})
                         .bytes();
  data.insert(data.end(), file.begin(), file.end());
  return reswriter::saveFile(folder + "/" + name, data);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= seed(folder, "current", 20, 640, 2);
  ok &= seed(folder, "version12", 12, 632, 1);
  ok &= seed(folder, "oldest", 10, 612, 3);
  ok &= seed(folder, "short_items", 20, 612, 1);
  return ok;
}
