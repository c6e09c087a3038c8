// equipment::Mix: a list of record names, a buy count for each, and a few plain and hidden values.
#pragma once

#include <vector>

#include "equipment/base_equipment.h"
#include "equipment/small_records.h"

namespace equipment {

class Mix : public BaseEquipment {
public:
  Mix();
  ~Mix() override;
  STRING getTypeName() const override { return STRING("mix"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  ScrambledInt hidden46{1};
  // Always of one length: buy count i belongs to name i.
  std::vector<STRING> names;
  std::vector<ScrambledInt> buyCounts;
  int value104 = 0;
  int qualityLevel = 0;
  int value620 = -1;
  ScrambledInt hidden621;
  int value364 = -1;
  ByteAndFlag byteAndFlag;
};

} // namespace equipment
