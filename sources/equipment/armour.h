// equipment::Armor (kind 2): the image and pose a man takes when he wears it, with per-level values
// for the level scripts.
#pragma once

#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

class Armor : public BaseEquipment {
public:
  Armor() = default;
  ~Armor() override = default;
  Armor(const Armor &) = default;
  Armor &operator=(const Armor &) = default;

  STRING getTypeName() const override { return STRING("armor"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> *levelArray(int key);

  int value65 = 0;
  int value541 = 10000;
  // The map's image number; -1 for none.
  int image23 = -1;
  float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;
  std::vector<int> levels32, levels31, levels368;
  int pose = 0;
};

} // namespace equipment
