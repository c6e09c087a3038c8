// The demo's maps: the start map with the main menu and the level.
#pragma once

#include "worldwriter/map_writer.h"

namespace democontent {

// World size of the level: larger than every window the start dialog offers (up to 1890 wide and 1024
// high). The camera stops at the world's edges: in a smaller world part of the window stays black, and a
// hero walking near an edge leaves the middle of the window.
constexpr float LevelWidth = 2048.0f;
constexpr float LevelHeight = 1536.0f;

// The merchant's stall, near the hero's start; the shop serves while the stall is on screen.
constexpr float StallX = LevelWidth / 2 + 140.0f;
constexpr float StallY = LevelHeight / 2 - 100.0f;

// The level: prerendered ground tiles, houses, trees, lamps, a region and the hero in the middle.
worldwriter::MapFile levelMap();
// The start map: an empty screen-sized world behind the main menu.
worldwriter::MapFile menuMap();

} // namespace democontent
