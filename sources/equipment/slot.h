// equipment::Slot: the common record alone, for the nineteen slot kinds.
#pragma once

#include "equipment/base_equipment.h"

namespace equipment {

class Slot : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("slot"); }
};

} // namespace equipment
