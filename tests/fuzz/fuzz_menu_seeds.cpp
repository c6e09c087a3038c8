// Writes the seed files of the menu fuzz target into the folder given as argument.
#include <string>

#include "worldwriter/menu_writer.h"
#include "worldwriter/slider_writer.h"
#include "worldwriter/world_writer.h"
#include "fuzz/fuzz_seed_main.h"

namespace {

using worldwriter::MapSprite;
using worldwriter::MenuFile;
using worldwriter::MenuSprite;

// Builds menu files from sprite records and stores them as fuzz seeds. sample makes a menu of
// ordinary sprites and texts one of text items, both for a given file version. writeSeeds saves
// several versions, then changes single fields in copies of sample(16) to get raw, damaged and
// headless files. The slider layouts are derived by copying too, and a failed save turns the
// result false without skipping the rest.
MenuSprite sprite(std::int32_t image, float x, float y, const char *tag, int version) {
  MenuSprite s;
  s.record = MapSprite{.id = 1, .image = image, .x = x, .y = y};
  // A null tag leaves the data at its default, so no saved state is written for that sprite.
  if (tag) {
    worldwriter::StoredSpriteState state;
    state.parameterLine = tag;
    s.data = worldwriter::savedSpriteState(state, version);
  }
  return s;
}

MenuFile sample(std::int32_t version) {
  MenuFile file{.version = version, .width = 640, .height = 480};
  // The state version is clamped to 12 to 19 while the file keeps its own number: sample(9) stores
  // its states as version 12, and 14, 15 and 16 pass unchanged.
  const int stored = version < 12 ? 12 : version > 19 ? 19 : version;
  // The fuzz target's world has images 0 to 4. Image 2 is the frame whose contents are the input
  // itself, and image 9 on the last sprite does not exist there.
  file.sprites = {sprite(1, 100, 100, "allign_right state_back_select", stored),
                  sprite(1, 300, 200, "keep_proportion auto_scale_x max_x_scale max_x_scale_limit_1.2", stored),
                  sprite(3, 320, 400, "slider_ name_list slider_element", stored), sprite(2, 500, 300, nullptr, stored),
                  sprite(9, 10, 10, nullptr, stored)};
  return file;
}

// Text items with each kind of source, tags and names the reader must refuse.
MenuFile texts(std::int32_t version) {
  MenuFile file{.version = version, .width = 640, .height = 480};
  const struct {
    std::uint32_t flags;
    const char *source;
  } items[] = {
      {0x00, "plain <variable>score</variable> text"},
      {0x01 | 0x08, "<file>pics\\a.png</file>"},
      {0x10, "menu_key"},
      {0x20, "..\\outside.txt"},
      {0x30 | 0x02, "score"},
      {0x60 | 0x04, "<variable>unclosed"},
      {0x70, "a<Font=0x4>b<Font=99999999999>c\r\nd\te"},
  };
  for (const auto &item : items) {
    MenuSprite s;
    // Image 4 is the text font in the fuzz target's world, the one whose items carry a flag word
    // and a source line.
    s.record = MapSprite{.id = 1, .image = 4, .x = 50, .y = 60};
    worldwriter::TextItem text;
    text.flags = item.flags;
    text.source = item.source;
    text.state.parameterLine = "line_interval_150";
    s.data = worldwriter::textItemData(text, version);
    file.sprites.push_back(s);
  }
  return file;
}

bool seed(const std::string &folder, const char *name, const MenuFile &file) {
  return reswriter::saveFile(folder + "/" + name, worldwriter::menuFile(file));
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  ok &= seed(folder, "integer_head_v14", sample(14));
  ok &= seed(folder, "float_head_v15", sample(15));
  ok &= seed(folder, "scaled_v16", sample(16));
  ok &= seed(folder, "integer_records_v9", sample(9));
  MenuFile raw = sample(16);
  raw.rawRecords = true;
  ok &= seed(folder, "raw_records", raw);
  MenuFile damaged = sample(16);
  // One size is too small and one too large: 3 bytes cannot hold the sprite's long tag line, and
  // 0x7FFF, or 32767, runs far past the real data.
  damaged.sprites[1].declaredSize = 3;
  damaged.sprites[2].declaredSize = 0x7FFF;
  ok &= seed(folder, "damaged_items", damaged);
  MenuFile headless = sample(16);
  headless.omit = {"HEAD"};
  ok &= seed(folder, "no_head", headless);
  // A column slider whose template is the frame image: its elements load the input again.
  worldwriter::SliderLayout column;
  column.markerImage = 1;
  column.templateImage = 2;
  column.thumbImage = 1;
  column.trackEndImage = 1;
  ok &= seed(folder, "slider_column", worldwriter::sliderMenu(column, {sprite(1, 100, 140, "tag_label", 16)}));
  // Starts from column, so the four image numbers carry over and only geometry and clipping
  // differ. Elements now advance 70 along x and 0 along y.
  worldwriter::SliderLayout row = column;
  row.stepX = 70.0f;
  row.stepY = 0.0f;
  row.bottomX = 400.0f;
  row.bottomY = 100.0f;
  row.thumbX = 100.0f;
  row.thumbY = 200.0f;
  row.trackEndX = 400.0f;
  row.trackEndY = 200.0f;
  row.noClipping = true;
  ok &= seed(folder, "slider_row", worldwriter::sliderMenu(row));
  // Copied from column rather than row, so the row's steps and noClipping do not carry over. The
  // clip box spans 40 across (80 to 120) and 130 down (90 to 220).
  worldwriter::SliderLayout corners = column;
  corners.clippingCorners = true;
  corners.clipLeft = 80.0f;
  corners.clipTop = 90.0f;
  corners.clipRight = 120.0f;
  corners.clipBottom = 220.0f;
  ok &= seed(folder, "slider_clipping_corners", worldwriter::sliderMenu(corners));
  ok &= seed(folder, "slider_element", worldwriter::sliderElementFile({{.image = 1, .tag = "label"}, {.image = 3}}));
  ok &= seed(folder, "texts_v16", texts(16));
  ok &= seed(folder, "texts_v19", texts(19));
  return ok;
}
