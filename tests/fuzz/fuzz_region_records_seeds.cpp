// Writes the seed files of the region-record fuzz target into the folder given as argument.
#include <string>

#include "reswriter/res_writer.h"
#include "worldwriter/region_writer.h"
#include "worldwriter/world_writer.h"
#include "fuzz/fuzz_seed_main.h"

namespace {

// The target reads the first byte as the command (bit 7: 81, else 200) and the map version.
bool seed(const std::string &folder, const std::string &name, bool withState, int version,
          const reswriter::Bytes &record) {
  // Bit 7 and the version share this byte, so the version must stay below 128, and below 24 to
  // survive the target's modulo: version 19 with state gives 0x93.
  reswriter::Bytes data{std::uint8_t((withState ? 0x80 : 0) | version)};
  if (withState) {
    worldwriter::StoredSpriteState state;
    state.paramValue = 3;
    state.parameterLine = "";
    // The state goes ahead of the record and is written for the same version, since the target
    // passes one version for both.
    const reswriter::Bytes head = worldwriter::savedSpriteState(state, version);
    data.insert(data.end(), head.begin(), head.end());
  }
  data.insert(data.end(), record.begin(), record.end());
  return reswriter::saveFile(folder + "/" + name, data);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  worldwriter::StoredRegion region;
  region.flags = 0x9;
  region.target = 3;
  region.current = 1;
  region.width = 300.5f;
  region.height = 120.0f;
  region.image = 2;
  region.pairs[0] = {1, 2};
  region.pairs[1] = {2, -1};
  bool ok = true;
  // The call stands left of &&, so a failed file does not keep the later ones from being written.
  for (int version : {9, 10, 20})
    ok = seed(folder, "region_v" + std::to_string(version), false, version,
              worldwriter::regionRecord(region, version)) &&
         ok;
  ok = seed(folder, "region_state_v19", true, 19, worldwriter::regionRecord(region, 19)) && ok;
  // The region is changed in place, so this follows the seeds with near counts. The lowest int is
  // written as a subtraction because 2147483648 does not fit a 32-bit int.
  region.target = 2147483647;
  region.current = -2147483647 - 1;
  ok = seed(folder, "region_far_counts", false, 20, worldwriter::regionRecord(region, 20)) && ok;
  for (int version : {7, 8})
    ok = seed(folder, "terrain_v" + std::to_string(version), false, version,
              worldwriter::terrainStoredBytes(version, 0x5A)) &&
         ok;
  return ok;
}
