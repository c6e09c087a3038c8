// Map files byte by byte: 'GRPH', the two head layouts, 'GRID', 'SPR ' records, 'SPRD' items and 'PLAY'.
#include "worldwriter/map_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace worldwriter {

using reswriter::ByteBuilder;
using reswriter::Bytes;

namespace {

// Turns a MapFile into the bytes of a map file, and offers helpers that fill such a map first.
// mapFile drives the rest: it asks kept whether a chunk's tag stands in the omit list, has the
// head, sprite and sprite-data helpers build their part, and hands the results to one ResWriter.
// newType picks between the two head and sprite layouts and enables 'GRPH', 'PLAY' and 'GROU',
// while version decides between integers and floats inside the new layout. addSprite and largeMap
// only change a MapFile, so they come before mapFile.
bool kept(const MapFile &map, const char *tag) {
  return std::find(map.omit.begin(), map.omit.end(), tag) == map.omit.end();
}

// A version of 9 or less stores integers where later ones store floats.
void coordinate(ByteBuilder &out, float value, std::int32_t version) {
  // The integer branch drops the fraction toward zero, so 10.7 is stored as 10 and -10.7 as -10.
  if (version > 9)
    out.f32(value);
  else
    out.i32(std::int32_t(value));
}

} // namespace

// Cells are 8 units wide and a partly covered one counts: a width of 100 gives 107 / 8 = 13
// columns, 96 gives 12.
std::size_t gridColumns(float width) { return std::size_t(int(width + 7.0f) / 8); }

std::vector<std::int16_t> walledGrid(std::size_t columns, std::size_t rows, const std::vector<GridWall> &walls,
                                     std::int16_t height) {
  std::vector<std::int16_t> grid(columns * rows, 0);
  // Walls reaching past the grid are clipped by the loop bounds, and where walls overlap the cells
  // simply receive the same height again.
  for (const GridWall &w : walls)
    for (std::size_t r = w.row; r < w.row + w.rows && r < rows; ++r)
      for (std::size_t c = w.column; c < w.column + w.columns && c < columns; ++c)
        grid[r * columns + c] = height;
  return grid;
}
std::size_t gridRows(float height) { return std::size_t(int(height + 7.0f) / 8); }

Bytes newMapHead(const MapFile &map) {
  ByteBuilder out;
  coordinate(out, map.width, map.version);
  coordinate(out, map.height, map.version);
  coordinate(out, map.cameraX, map.version);
  coordinate(out, map.cameraY, map.version);
  out.u32(map.clock).i32(map.version);
  return out.take();
}

Bytes oldMapHead(const MapFile &map) {
  ByteBuilder out;
  out.i32(reswriter::wholeNumber(map.width)).i32(reswriter::wholeNumber(map.height));
  out.u16(std::uint16_t(reswriter::wholeNumber(map.cameraX))).u16(std::uint16_t(reswriter::wholeNumber(map.cameraY)));
  out.u32(map.clock).i32(map.version).u32(map.drawFlags).i32(map.packedGamma).u8(map.lightAngle);
  // Light length is kept in thousandths as a signed 16-bit number: 1.5 becomes 1500, and 32.767 is
  // the largest value that fits.
  out.u16(std::uint16_t(std::int16_t(std::lround(map.lightLength * 1000.0f))));
  return out.take();
}

Bytes spriteRecords(const std::vector<MapSprite> &sprites, std::int32_t version, bool newType) {
  ByteBuilder out;
  for (const MapSprite &s : sprites) {
    out.i32(s.id);
    // The old record is 14 bytes with 16-bit image and position, one byte of direction and a zero
    // byte. It has no place for army, reserved words or scale.
    if (!newType) {
      out.u16(std::uint16_t(std::int16_t(s.image)));
      out.u16(std::uint16_t(reswriter::wholeNumber(s.x))).u16(std::uint16_t(reswriter::wholeNumber(s.y)));
      out.u16(std::uint16_t(reswriter::wholeNumber(s.z))).u8(std::uint8_t(s.direction)).u8(0);
      continue;
    }
    out.i32(s.image);
    coordinate(out, s.x, version);
    coordinate(out, s.y, version);
    coordinate(out, s.z, version);
    out.i32(s.direction).u32(s.army);
    if (version >= 16) {
      out.i32(s.reserved1).i32(s.reserved2);
      for (float v : s.scale)
        out.f32(v);
    }
  }
  // An id of -1 ends the list, so even an empty list yields four bytes.
  out.i32(-1);
  return out.take();
}

Bytes mapFile(const MapFile &map) {
  auto writer = reswriter::ResWriter::res("MAP ");
  if (!map.objects.empty() && kept(map, "OBJ "))
    writer.items("OBJ ", map.objects);
  if (map.newType && kept(map, "GRPH")) {
    ByteBuilder settings;
    settings.u32(map.drawFlags).u32(map.gammaSubtract).u32(map.gammaAdd).u32(map.lightAngle).f32(map.lightLength);
    if (map.lightTail)
      for (std::uint32_t v : *map.lightTail)
        settings.u32(v);
    writer.items("GRPH", {settings.take()});
  }
  if (kept(map, "HEAD"))
    writer.items("HEAD", {map.newType ? newMapHead(map) : oldMapHead(map)});
  if (!map.grid.empty() && kept(map, "GRID")) {
    ByteBuilder cells;
    for (std::int16_t h : map.grid)
      cells.u16(std::uint16_t(h));
    Bytes item = cells.take();
    // The cut is capped at the item's size; a larger gridCut would otherwise wrap the unsigned
    // subtraction and ask for a huge buffer.
    item.resize(item.size() - std::min(map.gridCut, item.size()));
    writer.items("GRID", {item});
  }
  if (kept(map, "SPR "))
    writer.items("SPR ", {spriteRecords(map.sprites, map.version, map.newType)});
  if (kept(map, "SPRD")) {
    // Each section becomes its own 'SPRD' chunk, and only the last one carries the end mark.
    for (std::size_t section = 0; section < map.spriteData.size(); ++section)
      writer.chunk("SPRD", spriteDataSection(map.spriteData[section], section + 1 == map.spriteData.size()));
  }
  if (map.newType && kept(map, "PLAY")) {
    ByteBuilder slots;
    for (std::int32_t id : map.playerSprites)
      slots.i32(id);
    writer.items("PLAY", {slots.take()});
  }
  if (map.newType && kept(map, "GROU"))
    writer.chunk("GROU", reswriter::groupData(map.groups));
  return writer.bytes();
}

Bytes spriteDataSection(const std::vector<MapSpriteData> &items, bool endMark) {
  ByteBuilder out;
  out.u32(std::uint32_t(items.size() + (endMark ? 1 : 0)));
  for (const MapSpriteData &item : items) {
    // An item's size covers its four-byte id as well as its data, hence the + 4. declaredSize
    // replaces only the stated number; the bytes that follow stay the same.
    out.u32(item.declaredSize.value_or(std::uint32_t(item.data.size() + 4)));
    out.i32(item.id).bytes(item.data);
  }
  // The end mark is an item of size 4 holding just the id -1, and it is already counted in the
  // total above.
  if (endMark)
    out.u32(4).i32(-1);
  return out.take();
}

Bytes constantsRecord(const std::vector<std::uint32_t> &fields) {
  ByteBuilder out;
  for (std::uint32_t field : fields)
    out.u32(field);
  return out.take();
}

// Keeps the bit pattern instead of converting the number, so 1.0f becomes 0x3F800000 and can sit
// among the integers given to constantsRecord.
std::uint32_t storedFloat(float value) { return std::bit_cast<std::uint32_t>(value); }

MapFile largeMap(int spriteCount, std::int32_t imageCount) {
  MapFile map;
  map.version = 16;
  // The sprites fill a square of side by side places: 100 sprites give side 10 and a map 224 units
  // wide. With none, side stays 1 and the map is 80 by 80.
  const int side = std::max(1, int(std::ceil(std::sqrt(double(spriteCount)))));
  map.width = map.height = float(std::min(32768, side * 16 + 64));
  map.grid.assign(gridColumns(map.width) * gridRows(map.height), 0);
  map.sprites.reserve(std::size_t(spriteCount));
  // Sprites go row by row, 16 units apart. With side 10, sprite 13 lands in column 3, row 1, at x
  // 80, y 48, with direction 13 and army 5.
  for (int i = 0; i < spriteCount; ++i)
    addSprite(map, imageCount > 0 ? i % imageCount : 0, float(32 + (i % side) * 16), float(32 + (i / side) * 16),
              i & 255, std::uint32_t(i & 7));
  return map;
}

std::int32_t addSprite(MapFile &map, std::int32_t image, float x, float y, std::int32_t direction, std::uint32_t army) {
  MapSprite s;
  // Ids follow the list length, starting at 1, so they stay unique as long as sprites are added
  // only through here and none is removed.
  s.id = std::int32_t(map.sprites.size()) + 1;
  s.image = image;
  s.x = x;
  s.y = y;
  s.direction = direction;
  s.army = army;
  map.sprites.push_back(s);
  return s.id;
}

} // namespace worldwriter
