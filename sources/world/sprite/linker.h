// LINKER: a sprite fixed at an offset inside the link chain of another sprite.
#pragma once

#include <cstdint>

#include "world/sprite/sprite.h"

class LINKER : public SPRITE {
public:
  LINKER(VID *image, const VECTOR &point, ANGLE dir, SPRITE *masterSprite);
  ~LINKER() override;

  // Its position minus the master's at creation.
  float offsetX = 0.0f;
  float offsetY = 0.0f;
  std::uint8_t baseDirection = 0;
  SPRITE *master = nullptr;
};
