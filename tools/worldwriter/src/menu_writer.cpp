// Menu files byte by byte: "HEAD", "SPR " items or "SPRI" records, and [morphing] layout texts.
#include "worldwriter/menu_writer.h"

#include <algorithm>

#include "iniwriter/ini_writer.h"

namespace worldwriter {

using reswriter::ByteBuilder;
using reswriter::Bytes;

namespace {

// Turns a MenuFile into the bytes of a menu file and builds the sprites and layout texts that go
// with it. menuFile writes the head, then either one bare run of records as 'SPRI' or sized items
// as 'SPR ', leaving out tags that kept finds in the omit list. The records come from the map
// writer's spriteRecords in its new layout. Data after a record must be prepared beforehand, by
// taggedSprite or textItemData, for the same version as the menu.
bool kept(const MenuFile &menu, const char *tag) {
  return std::find(menu.omit.begin(), menu.omit.end(), tag) == menu.omit.end();
}

// The record without the list's end mark.
Bytes record(const MapSprite &sprite, std::int32_t version) {
  Bytes bytes = spriteRecords({sprite}, version, true);
  // spriteRecords closes its output with a four-byte -1; cutting it leaves the bare record.
  bytes.resize(bytes.size() - 4);
  return bytes;
}

} // namespace

Bytes textItemData(const TextItem &text, std::int32_t version) {
  StoredSpriteState state = text.state;
  // From version 19 on the flags take the state's leading paramValue, replacing what the caller
  // put there. Older versions store them after the state instead.
  if (version >= 19)
    state.paramValue = std::int32_t(text.flags);
  ByteBuilder out;
  out.bytes(savedSpriteState(state, std::min(version, 19)));
  if (version < 19)
    out.u32(text.flags);
  out.text(text.source).u8(std::uint8_t(10));
  return out.take();
}

MenuSprite taggedSprite(std::int32_t id, std::int32_t image, float x, float y, float z, const std::string &tag,
                        std::int32_t version) {
  MenuSprite s;
  s.record = MapSprite{.id = id, .image = image, .x = x, .y = y, .z = z};
  // An empty tag leaves data empty, so the item is the bare record without any saved state.
  if (!tag.empty()) {
    StoredSpriteState state;
    state.parameterLine = tag;
    s.data = savedSpriteState(state, std::min(version, 19));
  }
  return s;
}

Bytes menuHead(const MenuFile &menu) {
  ByteBuilder out;
  out.i32(menu.version);
  for (float v : {menu.width, menu.height, menu.left, menu.top}) {
    if (menu.version < 15)
      out.i32(std::int32_t(v));
    else
      out.f32(v);
  }
  return out.take();
}

Bytes menuItem(const MenuSprite &sprite, std::int32_t version) {
  // An id of -1 gives a four-byte item, the same bytes as the list's end mark; the rest of the
  // record and its data are ignored.
  if (sprite.record.id == -1)
    return ByteBuilder().i32(-1).take();
  ByteBuilder out;
  out.bytes(record(sprite.record, version)).bytes(sprite.data);
  return out.take();
}

Bytes menuFile(const MenuFile &menu) {
  auto writer = reswriter::ResWriter::res("MENU");
  if (kept(menu, "HEAD"))
    writer.chunk("HEAD", menuHead(menu));
  if (menu.rawRecords) {
    if (kept(menu, "SPRI")) {
      std::vector<MapSprite> records;
      for (const MenuSprite &s : menu.sprites)
        records.push_back(s.record);
      writer.chunk("SPRI", spriteRecords(records, menu.version, true));
    }
    return writer.bytes();
  }
  if (kept(menu, "SPR ")) {
    ByteBuilder chunk;
    // The count includes the end mark appended after the loop, so two sprites are announced as 3
    // items.
    chunk.u32(std::uint32_t(menu.sprites.size() + 1));
    for (const MenuSprite &s : menu.sprites) {
      const Bytes item = menuItem(s, menu.version);
      chunk.u32(s.declaredSize.value_or(std::uint32_t(item.size()))).bytes(item);
    }
    chunk.u32(4).i32(-1);
    writer.chunk("SPR ", chunk.take());
  }
  return writer.bytes();
}

std::string menuLayout(const std::vector<std::pair<std::string, std::string>> &morphing) {
  iniwriter::IniWriter ini;
  ini.section("morphing");
  for (const auto &[key, value] : morphing)
    ini.key(key, value);
  return ini.text();
}

} // namespace worldwriter
