// equipment::Character (kind 17): the body a soldier wears: per-level values, body images for ten
// poses, three tables of ten points, texts, seven number lists and the name hashes of its parts.
#pragma once

#include <array>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

class Character : public BaseEquipment {
public:
  Character() = default;
  ~Character() override = default;
  Character(const Character &) = default;
  Character &operator=(const Character &) = default;

  STRING getTypeName() const override { return STRING("character"); }

protected:
  void setLevelCount_impl(int n) override;
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  using PoseTable = std::array<int, 10>;
  using PointTable = std::array<std::array<float, 3>, 10>;

  // The field of a key among the record's arrays and tables; null for a key of another kind.
  std::vector<int> *levelArray(int key);
  PoseTable *poseTable(int key);
  int *value(int key);
  Character &self() const { return const_cast<Character &>(*this); }

  // Keys 33, 34, 35, 55, 56.
  std::array<std::vector<int>, 5> levels;
  // Keys 57, 58, 505, 431, 432, 512; image numbers, -1 for none.
  std::array<PoseTable, 6> poses{
      PoseTable{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, PoseTable{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
      PoseTable{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, PoseTable{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
      PoseTable{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}, PoseTable{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};
  // Keys 295-297, 298-300, 301-303.
  std::array<PointTable, 3> points{};
  std::vector<STRING> texts126;
  // Lengths under 513, 515, ..., 525; entries under the key after each.
  std::array<std::vector<int>, 7> lists;
  // Keys 508, 509, 304, 340, 433, 506, 344, 434.
  std::array<int, 8> values{};
};

} // namespace equipment
