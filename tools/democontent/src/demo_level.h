// The demo's maps: the start map with the main menu and the level.
#pragma once

#include "worldwriter/map_writer.h"

namespace democontent {

// World size of the level.
constexpr float LevelWidth = 1280.0f;
constexpr float LevelHeight = 960.0f;

// The level: prerendered ground tiles, houses, trees, lamps, a region and the hero in the middle.
worldwriter::MapFile levelMap();
// The start map: an empty screen-sized world behind the main menu.
worldwriter::MapFile menuMap();

} // namespace democontent
