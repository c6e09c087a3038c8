// Writes the seed files of the sprite-state fuzz target into the folder given as argument.
#include <string>

#include "reswriter/res_writer.h"
#include "worldwriter/world_writer.h"
#include "fuzz/fuzz_seed_main.h"

namespace {

// The target reads the first byte as the version (12 + byte % 8) and the second as the layer bits.
bool seed(const std::string &folder, int version, std::uint8_t layerMask) {
  worldwriter::StoredSpriteState state;
  state.paramValue = 5;
  state.lists = {
      {{35, 3, 100, -50}, {73, 0, 0, 0}, {32, 7, 0, 0}}, {{73, 0, 0, 0}, {73, 0, 0, 0}}, {}, {{75, 0, 9, 0}}};
  state.intList = {4, -3, 12};
  state.parameterLine = "m3 menu_item slider_element name_volume,2";
  reswriter::Bytes data{std::uint8_t(version - 12), layerMask};
  const reswriter::Bytes record = worldwriter::savedSpriteState(state, version);
  data.insert(data.end(), record.begin(), record.end());
  return reswriter::saveFile(folder + "/state_v" + std::to_string(version), data);
}

bool text(const std::string &folder, const char *name, const std::string &content) {
  return reswriter::saveFile(folder + "/" + name, reswriter::Bytes(content.begin(), content.end()));
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  for (int version = 12; version <= 19; ++version)
    ok = seed(folder, version, version == 13 ? 0x08 : 0x20) && ok;
  ok = text(folder, "stack_text",
            "E1,2,3;\x85"
            "0,0,0;\x04-4,0x10,010;") &&
       ok;
  ok = text(folder, "int_text",
            std::string("x\x01"
                        "0x10\x01-3\x02",
                        9)) &&
       ok;
  return ok;
}
