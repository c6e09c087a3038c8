// TERRAIN: ground sprites of image classes 0 and 1 that do not act, and the base of every unit.
#pragma once

#include "world/sprite/sprite.h"

class TERRAIN : public SPRITE {
public:
  using SPRITE::SPRITE;

  // Answers the full heal (86) and the old maps' stored data (200); every other command is the base's.
  int Action(int cmd, int p1, int p2, int p3) override;
};
