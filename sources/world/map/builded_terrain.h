// BUILDED_TERRAIN: terrain painted into the hardware ground; the ground image draws it.
#pragma once

#include "world/sprite/sprite.h"

class BUILDED_TERRAIN : public SPRITE {
public:
  // Bit of `flags`: the sprite casts its shadow.
  static constexpr std::uint32_t F_SHADOW = 1u << 12;

  BUILDED_TERRAIN(VID *image, const VECTOR &point, ANGLE dir, SPRITE *up);
  void Draw() override {}
};
