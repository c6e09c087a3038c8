// STEXT: a text sprite of image class 19 (stand-in until the text sprite exists).
#pragma once

#include "sprite.h"

class STEXT : public SPRITE {
public:
  using SPRITE::SPRITE;
};
