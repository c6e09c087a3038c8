// The class numbers of images (`VID::spriteClass`): which sprite class the map's factory makes of them.
#pragma once

#include <cstdint>

namespace image_class {
enum : std::int32_t {
  PlainTerrain = 0, // made as terrain, like Terrain
  Terrain = 1,
  Unit = 2,
  Building = 3,
  NotMade = 4,   // the factory makes no sprite of it; the unit movement counts it as a mover
  Cannon = 5,    // ballistic sprites; also the auto-aim probe
  Primitive = 6, // a bare image's default
  Man = 7,
  BuiltTerrain = 8,
  Plain = 9, // a plain SPRITE
  Menu = 10, // menu items and interface frames
  Linker = 12,
  Text = 19,
  Region = 23,
};
} // namespace image_class
