// CANNON: the thrown and fired sprites of image class 5 (stand-in until the class's own operations exist).
#pragma once

#include <cstdint>

#include "sprite.h"

class CANNON : public SPRITE {
public:
  using SPRITE::SPRITE;
  // Bit 0: made by the factory's set-up.
  std::uint32_t cannonFlags = 0;
};
