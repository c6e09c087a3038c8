// Menu files as the menu reads them: "MENU" forms with a head, sprite items ("SPR ") or raw records ("SPRI"),
// and the [morphing] section of their layout files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reswriter/res_writer.h"
#include "worldwriter/map_writer.h"
#include "worldwriter/world_writer.h"

namespace worldwriter {

// One sprite of a menu: the map's sprite record, then the bytes its class reads itself.
struct MenuSprite {
  MapSprite record{};
  reswriter::Bytes data{};
  // Written as the item's size instead of the real one, for damaged files.
  std::optional<std::uint32_t> declaredSize{};
};

struct MenuFile {
  // Below 15 the head holds integers, from 15 on floats; sprite records follow the map's layout.
  std::int32_t version = 16;
  float width = 720.0f, height = 480.0f, left = 0.0f, top = 0.0f;
  std::vector<MenuSprite> sprites{};
  // "SPRI": the records one after the other, without items or sprite data.
  bool rawRecords = false;
  // Sections left out, by tag ("HEAD", "SPR ", "SPRI"), for damaged files.
  std::vector<std::string> omit{};
};

// A text sprite's own data: the saved sprite state, its flag word (four bytes of its own before version 19,
// the state's first value from 19 on) and its source text as one line.
struct TextItem {
  std::uint32_t flags = 0;
  std::string source{};
  StoredSpriteState state{};
};
reswriter::Bytes textItemData(const TextItem &text, std::int32_t version);

// A sprite whose saved state carries `tag` as its parameter line; no state when the tag is empty. From
// version 19 on the state is written as 19 writes it.
MenuSprite taggedSprite(std::int32_t id, std::int32_t image, float x, float y, float z, const std::string &tag,
                        std::int32_t version);

reswriter::Bytes menuHead(const MenuFile &menu);
// One "SPR " item: the record and its data (the -1 item when the record's id is -1).
reswriter::Bytes menuItem(const MenuSprite &sprite, std::int32_t version);
// The whole file; the -1 end is added after the last sprite.
reswriter::Bytes menuFile(const MenuFile &menu);
// A layout file's text: [morphing] with each switch and its value, in order.
std::string menuLayout(const std::vector<std::pair<std::string, std::string>> &morphing);

} // namespace worldwriter
