// Supply records: equipment::Supply, a table of variants in nine parallel lists, and
// equipment::SupplyBox, a list of record names with three settings of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytestring.h"
#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"

namespace equipment {

// The variant count (key 232) sizes the nine lists together and can grow or shrink but never reach 0.
class Supply : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("supply"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  std::vector<int> list227_;
  std::vector<int> list228_;
  std::vector<ScrambledInt> qualityLevels_;
  std::vector<ScrambledInt> gradeLevels_;
  std::vector<ScrambledInt> chances_;
  std::vector<ScrambledInt> minQuantities_;
  std::vector<ScrambledInt> maxQuantities_;
  std::vector<int> list109_;
  std::vector<STRING> names_;
};

class SupplyBox : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("supplies_box"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  std::vector<STRING> names_;
  int value257_ = 0;
  std::uint8_t byte594_ = 0;
  bool flag595_ = false;
};

} // namespace equipment
