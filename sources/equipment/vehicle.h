// equipment::Vehicle (kind 136): the images of a drivable vehicle, three tables of attachment points
// with their polar form, and the driving parameters a sprite's vehicle control turns into its car type.
#pragma once

#include <array>
#include <cstddef>

#include "equipment/base_equipment.h"

namespace equipment {

class Vehicle : public BaseEquipment {
public:
  Vehicle() = default;
  ~Vehicle() override = default;
  Vehicle(const Vehicle &) = default;
  Vehicle &operator=(const Vehicle &) = default;

  STRING getTypeName() const override { return STRING("vehicle"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  struct Point {
    std::array<float, 3> xyz{};
  };
  struct Polar {
    std::array<float, 2> angleDistance{};
  };
  // Table `t` (0 A, 1 B, 2 C) with its points and pairs; a fixed length per table.
  struct Table {
    std::array<Point, 4> points{};
    std::array<Polar, 4> pairs{};
    std::size_t size = 4;
  };

  int image23 = -1, image400 = -1, image401 = -1, image419 = -1, image420 = -1;
  std::array<Table, 3> tables{Table{}, Table{{}, {}, 2}, Table{{}, {}, 2}};
  // Keys 387 to 399.
  std::array<int, 13> driving{};
  int value418 = 0;
  bool flag421 = false;
};

} // namespace equipment
