// TERRAIN: plain ground sprites of image classes 0 and 1 (stand-in until the class's own operations exist).
#pragma once

#include "sprite.h"

class TERRAIN : public SPRITE {
public:
  using SPRITE::SPRITE;
};
