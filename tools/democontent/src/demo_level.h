// The demo's maps: the start map with the main menu and the level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "worldwriter/map_writer.h"

#include "demo_ids.h"

namespace democontent {

// World size of the level: larger than every window the start dialog offers (up to 1890 wide and 1024
// high). The camera stops at the world's edges: in a smaller world part of the window stays black, and a
// hero walking near an edge leaves the middle of the window.
constexpr float LevelWidth = 2048.0f;
constexpr float LevelHeight = 1536.0f;

// The hedge round the field: raised cells of the height grid (8 units a cell), this thick from the world's
// left and right edges, from its top edge and from its bottom edge, with the hedge's pictures on the ground
// along the field's side of them.
constexpr float GridCell = 8.0f;
constexpr float HedgeSide = 32.0f, HedgeTop = 184.0f, HedgeBottom = 32.0f;
constexpr float HedgeHeight = 16.0f;
// The field inside it: where the places of the hero and the enemies may be, in whole units. A walker stands on
// the cells under its box less 3 units on every side, a cell being the one its edge falls in: on the right and at
// the bottom an edge on the hedge's first cell is in it.
constexpr float FieldLeft = HedgeSide + ids::WalkerWidth / 2 - 3.0f;
constexpr float FieldTop = HedgeTop + ids::WalkerDepth / 2 - 3.0f;
constexpr float FieldRight = LevelWidth - HedgeSide - ids::WalkerWidth / 2 + 3.0f - 1.0f;
constexpr float FieldBottom = LevelHeight - HedgeBottom - ids::WalkerDepth / 2 + 3.0f - 1.0f;
// With the camera at the world's edge the whole hero stays in the window there: 8 pixels or more from its side
// and bottom edges, and below the heads-up lines at its top.
static_assert(FieldLeft - ids::HeroPictureSide >= 8.0f);
static_assert(FieldTop - ids::HeroPictureAbove >= ids::HeadsUpBottom + 8.0f);
static_assert(LevelHeight - FieldBottom - ids::HeroPictureBelow >= 8.0f);
// Level-script text that pushes 1 when the point in the integer variables `x`, `y` lies outside the field (shrunk
// by `margin` on every side), else 0.
std::string outsideFieldCode(const std::string &x, const std::string &y, int margin = 0);

// The merchant's stall, near the hero's start; the shop serves while the stall is on screen.
constexpr float StallX = LevelWidth / 2 + 140.0f;
constexpr float StallY = LevelHeight / 2 - 100.0f;

// A house or a tree of the level (its image, where it stands, its box), which walkers go round.
struct Obstacle {
  std::int32_t image;
  float x, y, width, depth;
};
const std::vector<Obstacle> &levelObstacles();

// The level: prerendered ground tiles, the hedge round the field, houses, trees, lamps, a region and the hero
// in the middle.
worldwriter::MapFile levelMap();
// The start map: an empty screen-sized world behind the main menu.
worldwriter::MapFile menuMap();

} // namespace democontent
