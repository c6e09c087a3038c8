// equipment::Drone (kind 6): a drone's images, per-level tables and numbers, most of them stored as a
// weapon stores the same keys.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

class Drone : public BaseEquipment {
public:
  Drone() = default;
  ~Drone() override = default;
  Drone(const Drone &) = default;
  Drone &operator=(const Drone &) = default;

  STRING getTypeName() const override { return STRING("drone"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  // The per-level array of an integer key or an image key; null for any other key.
  std::vector<int> *levelArray(int key);
  std::vector<int> *imageArray(int key);
  // The field of a plain integer key; null for any other key.
  int *plainValue(int key);

  // Image numbers; -1 for none.
  int image23 = -1, image24 = -1;
  float value346 = 0.0f, value347 = 0.0f, value348 = 0.0f;
  int value459 = 0, value616 = 0, value25 = 0, value376 = 0, value377 = 0, value463 = 1;
  // Per-level integers of keys 31, 12, 13, 14, 20, 15, 16, 17, 18, 141, 142.
  std::array<std::vector<int>, 11> levels;
  // Per-level image numbers of keys 21, 22, 140.
  std::array<std::vector<int>, 3> levelImages;
  int value443 = 10000, value458 = 10000, value445 = 0;
  std::int16_t short607 = 0, short608 = 0, short609 = 0;
  bool flag494 = false, flag613 = false;
};

} // namespace equipment
