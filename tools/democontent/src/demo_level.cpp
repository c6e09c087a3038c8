// The demo's maps, sprite by sprite.
#include "demo_level.h"

#include <algorithm>

#include "demo_ids.h"

namespace democontent {

using namespace ids;

std::string outsideFieldCode(const std::string &x, const std::string &y, int margin) {
  const auto past = [](const std::string &v, float bound, const char *op) {
    return "  load " + v + "\n  push " + std::to_string(int(bound)) + "\n  " + op + "\n";
  };
  const float m = float(margin);
  return past(x, FieldLeft + m, "lt") + past(x, FieldRight - m, "gt") + "  lor\n" + past(y, FieldTop + m, "lt") +
         "  lor\n" + past(y, FieldBottom - m, "gt") + "  lor\n";
}

const std::vector<Obstacle> &levelObstacles() {
  // Houses and trees stand around the middle as on a 1280 x 960 field; the ground goes on beyond.
  static const std::vector<Obstacle> all = [] {
    const float dx = (LevelWidth - 1280.0f) / 2, dy = (LevelHeight - 960.0f) / 2;
    std::vector<Obstacle> list;
    for (const auto &[x, y] : {std::pair{220.0f, 200.0f}, {1060.0f, 220.0f}, {240.0f, 780.0f}})
      list.push_back({Building, x + dx, y + dy, HouseWidth, HouseDepth});
    for (const auto &[x, y] : {std::pair{420.0f, 140.0f},
                               {860.0f, 130.0f},
                               {120.0f, 480.0f},
                               {1160.0f, 520.0f},
                               {520.0f, 840.0f},
                               {900.0f, 820.0f},
                               {1020.0f, 700.0f},
                               {380.0f, 620.0f}})
      list.push_back({Tree, x + dx, y + dy, TreeWidth, TreeDepth});
    return list;
  }();
  return all;
}

worldwriter::MapFile levelMap() {
  worldwriter::MapFile map;
  map.version = 16;
  map.width = LevelWidth;
  map.height = LevelHeight;
  map.cameraX = LevelWidth / 2;
  map.cameraY = LevelHeight / 2;
  map.lightAngle = 200;
  map.lightLength = 20.0f;
  // Ground tiles, 64 units each, centred on their cells.
  for (float y = 32.0f; y < LevelHeight; y += 64.0f)
    for (float x = 32.0f; x < LevelWidth; x += 64.0f)
      worldwriter::addSprite(map, GroundTile, x, y);
  // The hedge: pieces on the ground along the field's side of its raised cells.
  const float piece = HedgePiece;
  for (float x = piece / 2; x < LevelWidth; x += piece) {
    worldwriter::addSprite(map, Hedge, x, HedgeTop - piece / 2);
    worldwriter::addSprite(map, Hedge, x, LevelHeight - HedgeBottom + piece / 2);
  }
  // Down the sides, the last piece meets the bottom row.
  const float lowest = LevelHeight - HedgeBottom - piece / 2;
  for (float y = HedgeTop + piece / 2;; y += piece) {
    worldwriter::addSprite(map, Hedge, HedgeSide - piece / 2, std::min(y, lowest));
    worldwriter::addSprite(map, Hedge, LevelWidth - HedgeSide + piece / 2, std::min(y, lowest));
    if (y >= lowest)
      break;
  }
  const auto cells = [](float units) { return std::size_t(units / GridCell); };
  const std::size_t columns = worldwriter::gridColumns(LevelWidth), rows = worldwriter::gridRows(LevelHeight);
  map.grid = worldwriter::walledGrid(
      columns, rows,
      {{0, 0, columns, cells(HedgeTop)},
       {0, rows - cells(HedgeBottom), columns, cells(HedgeBottom)},
       {0, 0, cells(HedgeSide), rows},
       {columns - cells(HedgeSide), 0, cells(HedgeSide), rows}},
      std::int16_t(HedgeHeight));
  for (const Obstacle &o : levelObstacles())
    worldwriter::addSprite(map, o.image, o.x, o.y);
  // Lamps stand among the houses and trees, around the middle as on a 1280 x 960 field.
  const float dx = (LevelWidth - 1280.0f) / 2, dy = (LevelHeight - 960.0f) / 2;
  worldwriter::addSprite(map, Lamp, 500.0f + dx, 360.0f + dy);
  worldwriter::addSprite(map, Lamp, 800.0f + dx, 600.0f + dy);
  worldwriter::addSprite(map, Stall, StallX, StallY);
  worldwriter::addSprite(map, Region, LevelWidth / 2, LevelHeight / 2);
  map.playerSprites[0] = worldwriter::addSprite(map, Hero, LevelWidth / 2, LevelHeight / 2, 0, PlayerArmy);
  return map;
}

worldwriter::MapFile menuMap() {
  worldwriter::MapFile map;
  map.width = 1024.0f;
  map.height = 768.0f;
  // The renderer settings start the screen particle layer.
  map.drawFlags = 0x800;
  return map;
}

} // namespace democontent
