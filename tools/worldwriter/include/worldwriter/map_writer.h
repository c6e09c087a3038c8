// Map files as the world reads them: 'MAP ' forms with renderer settings, head, height grid, sprite records and sprite
// data.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"

namespace worldwriter {

// One sprite record; the map's version decides its layout.
struct MapSprite {
  std::int32_t id = 1;
  std::int32_t image = 0;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  std::int32_t direction = 0;
  std::uint32_t army = 0;
  std::int32_t reserved1 = 0, reserved2 = 0;
  std::array<float, 3> scale{1.0f, 1.0f, 1.0f};
};

// One 'SPRD' item: the sprite's file id, then bytes the sprite reads itself (its class's stored state).
struct MapSpriteData {
  std::int32_t id = 1;
  reswriter::Bytes data{};
  // Written as the item's size instead of the real one, for damaged files.
  std::optional<std::uint32_t> declaredSize{};
};

struct MapFile {
  // Without 'GRPH' the file is an old-type map (old head, 14-byte records, one 'SPRD').
  bool newType = true;
  std::int32_t version = 16;
  // The map's own images: 'OBJ ' items (see objItem), written first; no section when empty.
  std::vector<reswriter::Bytes> objects;
  float width = 256.0f, height = 256.0f;
  float cameraX = 0.0f, cameraY = 0.0f;
  std::uint32_t clock = 0;
  // Renderer settings ('GRPH'; the old head keeps them too).
  std::uint32_t drawFlags = 0;
  std::uint32_t gammaSubtract = 0, gammaAdd = 0;
  std::int32_t packedGamma = 0;
  std::uint8_t lightAngle = 0;
  float lightLength = 20.0f;
  std::optional<std::array<std::uint32_t, 3>> lightTail;
  // Cells of 8 x 8 units, rows top to bottom; no 'GRID' when empty.
  std::vector<std::int16_t> grid;
  // Bytes cut from the end of the 'GRID' item, for damaged files.
  std::size_t gridCut = 0;
  std::vector<MapSprite> sprites;
  // 'SPRD' sections, each a list of items; the reader's -1 item is added after the last one.
  std::vector<std::vector<MapSpriteData>> spriteData{{}};
  std::array<std::int32_t, 8> playerSprites{-1, -1, -1, -1, -1, -1, -1, -1};
  // 'GROU': each group's member ids.
  std::vector<std::vector<std::uint32_t>> groups;
  // Sections left out, by tag, for files with missing parts.
  std::vector<std::string> omit;
};

// Appends a sprite record whose id is its place in the list, counted from 1; returns that id.
std::int32_t addSprite(MapFile &map, std::int32_t image, float x, float y, std::int32_t direction = 0,
                       std::uint32_t army = 0);

// The grid's cell counts for a world size: (int(size + 7)) / 8 per axis.
std::size_t gridColumns(float width);
std::size_t gridRows(float height);

// A rectangle of grid cells raised to a wall.
struct GridWall {
  std::size_t column = 0, row = 0, columns = 1, rows = 1;
};
// A height grid of columns x rows cells at 0 with the walls raised to the height (cells outside the grid
// are left out).
std::vector<std::int16_t> walledGrid(std::size_t columns, std::size_t rows, const std::vector<GridWall> &walls,
                                     std::int16_t height);

// The whole file.
reswriter::Bytes mapFile(const MapFile &map);
// The new head (24 bytes) and the old one (31 bytes).
reswriter::Bytes newMapHead(const MapFile &map);
reswriter::Bytes oldMapHead(const MapFile &map);
// The sprite records ended by -1, in the layout of the version (old type: 14 bytes each).
reswriter::Bytes spriteRecords(const std::vector<MapSprite> &sprites, std::int32_t version, bool newType);
// The chunk data of one 'SPRD' section: the item count, then each item's size, id and data.
reswriter::Bytes spriteDataSection(const std::vector<MapSpriteData> &items, bool endMark);
// The main container's 'CNST' record: the given fields (26, or fewer for a short section) as stored.
reswriter::Bytes constantsRecord(const std::vector<std::uint32_t> &fields);
// A float field of that record as stored.
std::uint32_t storedFloat(float value);
// A map of n sprites spread over a square world, for load figures.
MapFile largeMap(int spriteCount, std::int32_t imageCount);

} // namespace worldwriter
