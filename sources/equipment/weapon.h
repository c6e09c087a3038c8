// equipment::Weapon: the record of one weapon (kind 1) and the base of the weapon family: per-level
// numbers and images, hidden values and flags, and the image, pose and weapon number a soldier takes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "settings/scrambled_store.h"
#include "equipment/base_equipment.h"

namespace equipment {

class Weapon : public BaseEquipment {
public:
  Weapon() = default;
  ~Weapon() override = default;
  Weapon(const Weapon &) = default;
  Weapon &operator=(const Weapon &) = default;

  STRING getTypeName() const override { return STRING("weapon"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The array of a per-level integer key; null for any other key.
  std::vector<int> *levelArray(int key);
  const std::vector<int> *levelArray(int key) const { return const_cast<Weapon *>(this)->levelArray(key); }
  // The image array of key 21 or 22; null for any other key.
  std::vector<int> *imageArray(int key);
  const std::vector<int> *imageArray(int key) const { return const_cast<Weapon *>(this)->imageArray(key); }

  int value109 = -1;
  int value459 = 0;
  int value64 = 0;
  // Images are kept by the map's number; -1 for none.
  int image23 = -1;
  int image462 = -1;
  float offsetX = 0.0f, offsetY = 0.0f, offsetZ = 0.0f;
  float value346 = 0.0f, value347 = 0.0f, value348 = 0.0f;
  int image24 = -1;
  int value25 = 0;
  int value376 = 0;
  int value377 = 0;
  ScrambledInt hidden28;
  ScrambledInt hidden29;
  ScrambledInt hidden216;
  int pose = 0;
  // Per-level integers of keys 12, 13, 14, 20, 15, 16, 17, 527, 534, 535, 18, 368, 175, 176, 193.
  std::array<std::vector<int>, 15> levels;
  // Per-level images of keys 21 and 22.
  std::vector<int> levelImages21, levelImages22;
  int value194 = -1;
  int image177 = -1;
  int value443 = 10000, value458 = 10000, value460 = 10000, value461 = 10000;
  int value445 = 0;
  int value497 = 0;
  std::int16_t short607 = 0, short608 = 0, short609 = 0, short610 = 0, short611 = 0;
  bool flag345 = true;
  bool flag429 = false, flag457 = false, flag470 = false, flag494 = false, flag504 = false, flag613 = false;
};

} // namespace equipment
