// MAN: the walking sprites of image class 7, as far as the factory and the hero weapon services ask it.
#pragma once

#include "unit.h"

class MAN : public UNIT {
public:
  using UNIT::UNIT;
  // Takes the weapon of the slot; false when it is refused.
  virtual bool selectWeaponSlot(int /*slot*/) { return false; }
};
