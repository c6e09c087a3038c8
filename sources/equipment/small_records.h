// Three small record classes: equipment::Booster (six plain integers), equipment::XPPack (a hidden
// integer, a byte and a flag) and equipment::Unique (a byte and a flag).
#pragma once

#include <cstdint>

#include "equipment/base_equipment.h"

namespace equipment {

class Booster : public BaseEquipment {
public:
  Booster();
  ~Booster() override;
  STRING getTypeName() const override { return STRING("booster"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The plain value of a key of the booster; null for any other key.
  int *value(int key);

  int value36 = 0;
  int value37 = 0;
  int value38 = 0;
  int value39 = 0;
  int value375 = 0;
  int value46 = 1;
};

// The byte 594 and the flag 595 of XP packs and uniques.
class ByteAndFlag {
public:
  bool set(int key, int fieldVal1);
  // False for a key other than 594 and 595.
  bool get(int key, int &value) const;

private:
  std::uint8_t value594 = 0;
  bool flag595 = false;
};

class XPPack : public BaseEquipment {
public:
  XPPack();
  ~XPPack() override;
  STRING getTypeName() const override { return STRING("xp_pack"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  ScrambledInt hidden46;
  ByteAndFlag byteAndFlag;
};

class Unique : public BaseEquipment {
public:
  Unique();
  ~Unique() override;
  STRING getTypeName() const override { return STRING("unique"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  ByteAndFlag byteAndFlag;
};

} // namespace equipment
