// Writes the seed files of the map-file fuzz target into the folder given as argument.
#include <string>

#include "worldwriter/map_writer.h"
#include "fuzz/fuzz_seed_main.h"

namespace {

// The fuzz target reads the first byte as its chunk-mode switch.
bool seed(const std::string &folder, const char *name, bool chunk, const worldwriter::MapFile &file) {
  reswriter::Bytes data{std::uint8_t(chunk ? 1 : 0)};
  const reswriter::Bytes bytes = worldwriter::mapFile(file);
  data.insert(data.end(), bytes.begin(), bytes.end());
  return reswriter::saveFile(folder + "/" + name, data);
}

worldwriter::MapFile sample(bool newType, std::int32_t version) {
  worldwriter::MapFile file;
  file.newType = newType;
  file.version = version;
  file.width = 320.0f;
  file.height = 200.0f;
  file.grid.assign(worldwriter::gridColumns(file.width) * worldwriter::gridRows(file.height), 3);
  file.sprites = {worldwriter::MapSprite{.id = 1, .image = 0, .x = 100, .y = 100},
                  worldwriter::MapSprite{.id = 2, .image = 2, .x = 10, .y = 190, .z = 4, .army = 3},
                  worldwriter::MapSprite{.id = 3, .image = 9, .x = 150, .y = 20}};
  file.spriteData = {{{.id = 1, .data = {1, 2, 3}}, {.id = 7, .data = {}}}, {{.id = 2, .data = {4}}}};
  file.playerSprites[0] = 1;
  file.groups = {{1, 2}, {3}};
  return file;
}

// Sections a damaged file may have: a short grid and an item longer than its section.
worldwriter::MapFile damaged() {
  worldwriter::MapFile file = sample(true, 20);
  file.gridCut = 1;
  file.spriteData = {{{.id = 1, .data = {1}}, {.id = 2, .data = {2}, .declaredSize = 0x100}, {.id = 3, .data = {3}}}};
  return file;
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= seed(folder, "old_type", false, sample(false, 3));
  ok &= seed(folder, "integer_v9", false, sample(true, 9));
  ok &= seed(folder, "float_v15", false, sample(true, 15));
  ok &= seed(folder, "scaled_v16", false, sample(true, 16));
  ok &= seed(folder, "chunk_v16", true, sample(true, 16));
  ok &= seed(folder, "chunk_old_type", true, sample(false, 3));
  ok &= seed(folder, "float_v20", false, sample(true, 20));
  ok &= seed(folder, "damaged_v20", false, damaged());
  return ok;
}
