// Waves, enemy paths, sub-waves and enemies as level scripts declare them. Each class has one length
// key for all its lists, which takes only 1 or more: lists are shortened, never emptied.
#pragma once

#include <array>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

class Wave : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("wave"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  static constexpr int ValueKeys[] = {185, 186, 187};
  std::vector<STRING> texts153_;
  std::array<int, std::size(ValueKeys)> values_{};
};

class EnemyPath : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("enemy_path"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  static constexpr int ValueKeys[] = {156, 148};
  std::array<int, std::size(ValueKeys)> values_{};
  std::vector<STRING> texts151_;
};

// Keeps the base's text reads: empty for every key, without a message.
class SubWave : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("sub_wave"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  static constexpr int ValueKeys[] = {143, 154, 155};
  static constexpr int ListKeys[] = {145, 146, 147};
  std::array<int, std::size(ValueKeys)> values_{};
  std::array<std::vector<int>, std::size(ListKeys)> lists_;
};

// Twenty-five lists of one length, the variant count (key 144). Keeps the base's text reads.
class Enemy : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("enemy"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  static constexpr int ListKeys[] = {157, 158, 159, 160, 555, 180, 474, 543, 510, 511,
                                     260, 267, 289, 290, 291, 292, 293, 532, 597};
  static constexpr int ImageKeys[] = {162, 163, 259};
  std::array<std::vector<int>, std::size(ListKeys)> lists_;
  std::vector<ScrambledInt> hidden161_;
  // Image numbers; -1 for an entry never written.
  std::array<std::vector<int>, std::size(ImageKeys)> images_;
  std::vector<bool> bits215_;
  std::vector<bool> bits606_;
};

} // namespace equipment
