// UNIT and BUILDING: the fighting sprites of image classes 2 and 3 (stand-ins until their own operations exist).
#pragma once

#include "sprite.h"

class UNIT : public SPRITE {
public:
  using SPRITE::SPRITE;
};

class BUILDING : public UNIT {
public:
  using UNIT::UNIT;
};
