// MAN: the walking sprites of image class 7 (stand-in until the class's own operations exist).
#pragma once

#include "unit.h"

class MAN : public UNIT {
public:
  using UNIT::UNIT;
};
