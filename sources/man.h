// MAN: the walking unit class, as far as the map's hero weapon services ask it.
#pragma once

#include "sprite.h"

class MAN : public SPRITE {
public:
  using SPRITE::SPRITE;
  // Takes the weapon of the slot; false when it is refused.
  virtual bool selectWeaponSlot(int /*slot*/) { return false; }
};
