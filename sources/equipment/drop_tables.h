// Drop tables: two plain tables of integers (equipment::DropList, equipment::DropPreset) and two lists
// of drop variants with a chance each (equipment::Crate with record names, equipment::Engram with
// quality levels).
#pragma once

#include <array>
#include <vector>

#include "core/bytestring.h"
#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"

namespace equipment {

class DropList : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("drop_list"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> list544_;
  std::vector<int> list545_;
};

// Four lists that key 422 sizes together, while writing an entry sizes that list alone.
class DropPreset : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("drop_preset"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The lists of keys 423, 424, 425 and 426.
  std::array<std::vector<int>, 4> lists_;
};

// Variants can be added but never cleared: a variant count below 1 is ignored.
class Crate : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("crate"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  int qualityLevel_ = 0;
  std::vector<ScrambledInt> chances_;
  std::vector<STRING> names_;
};

class Engram : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("engram"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  int qualityLevel_ = 0;
  std::vector<ScrambledInt> qualities_;
  std::vector<ScrambledInt> chances_;
};

} // namespace equipment
