// Writes the seed files of the menu fuzz target into the folder given as argument.
#include <cstdio>
#include <string>

#include "worldwriter/menu_writer.h"
#include "worldwriter/world_writer.h"

namespace {

using worldwriter::MapSprite;
using worldwriter::MenuFile;
using worldwriter::MenuSprite;

MenuSprite sprite(std::int32_t image, float x, float y, const char *tag, int version) {
  MenuSprite s;
  s.record = MapSprite{.id = 1, .image = image, .x = x, .y = y};
  if (tag) {
    worldwriter::StoredSpriteState state;
    state.parameterLine = tag;
    s.data = worldwriter::savedSpriteState(state, version);
  }
  return s;
}

MenuFile sample(std::int32_t version) {
  MenuFile file{.version = version, .width = 640, .height = 480};
  const int stored = version < 12 ? 12 : version > 19 ? 19 : version;
  file.sprites = {sprite(1, 100, 100, "allign_right state_back_select", stored),
                  sprite(1, 300, 200, "keep_proportion auto_scale_x max_x_scale max_x_scale_limit_1.2", stored),
                  sprite(3, 320, 400, "slider_ name_list slider_element", stored), sprite(2, 500, 300, nullptr, stored),
                  sprite(9, 10, 10, nullptr, stored)};
  return file;
}

bool seed(const std::string &folder, const char *name, const MenuFile &file) {
  return reswriter::saveFile(folder + "/" + name, worldwriter::menuFile(file));
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  ok &= seed(folder, "integer_head_v14", sample(14));
  ok &= seed(folder, "float_head_v15", sample(15));
  ok &= seed(folder, "scaled_v16", sample(16));
  ok &= seed(folder, "integer_records_v9", sample(9));
  MenuFile raw = sample(16);
  raw.rawRecords = true;
  ok &= seed(folder, "raw_records", raw);
  MenuFile damaged = sample(16);
  damaged.sprites[1].declaredSize = 3;
  damaged.sprites[2].declaredSize = 0x7FFF;
  ok &= seed(folder, "damaged_items", damaged);
  MenuFile headless = sample(16);
  headless.omit = {"HEAD"};
  ok &= seed(folder, "no_head", headless);
  return ok ? 0 : 1;
}
