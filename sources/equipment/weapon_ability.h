// Ability records (kinds 108, 142, 114): a weapon record with per-level values, hidden values and
// flags of its own; the unit ability adds what a computer-controlled unit reads to time and show its
// ability, the super ability a few values that only level scripts read.
#pragma once

#include <vector>

#include "settings/scrambled_store.h"
#include "equipment/weapon.h"

namespace equipment {

class Ability : public Weapon {
public:
  Ability() = default;
  ~Ability() override = default;
  Ability(const Ability &) = default;
  Ability &operator=(const Ability &) = default;

  STRING getTypeName() const override { return STRING("ability"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> range141;
  std::vector<int> levels174;
  ScrambledInt hidden184;
  ScrambledInt hidden216;
  bool flag217 = false;
  bool flag261 = false;
};

class UnitAbility : public Ability {
public:
  UnitAbility() = default;
  ~UnitAbility() override = default;
  UnitAbility(const UnitAbility &) = default;
  UnitAbility &operator=(const UnitAbility &) = default;

  STRING getTypeName() const override { return STRING("unit_ability"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;
  // Images by the map's number; -1 for none.
  int image536 = -1;
  int image540 = -1;
  int castTime = 0;
  int delayTime = 0;
  int rechargeTime = 0;
  int value539 = 0;
  bool flag528 = false, flag529 = false, flag530 = false, flag531 = false, flag533 = false, flag537 = false;
};

class SuperAbility : public Ability {
public:
  SuperAbility() = default;
  ~SuperAbility() override = default;
  SuperAbility(const SuperAbility &) = default;
  SuperAbility &operator=(const SuperAbility &) = default;

  STRING getTypeName() const override { return STRING("super_ability"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  std::vector<int> levels56;
  int image263 = -1;
  ImageRef image199;
  int value262 = 0;
  int value264 = 0;
  int value265 = 0;
};

} // namespace equipment
