// equipment::Mission: a mission as level scripts declare it: modes with their time limits, light
// values and rewards, plain settings, lists and a table of rows. Twelve kinds share the class.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "equipment/base_equipment.h"

namespace equipment {

class Mission : public BaseEquipment {
public:
  Mission();
  ~Mission() override;
  STRING getTypeName() const override { return STRING("mission"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  // Plain values, hidden values and flags, each by its key's position in the table.
  static constexpr int PlainKeys[] = {68,  69,  70,  72,  79,  80,  81,  88,  89,  90,  91,  93,  95,  96, 221,
                                      319, 378, 382, 383, 384, 430, 440, 448, 468, 469, 471, 472, 475, 567};
  static constexpr int HiddenKeys[] = {204, 205, 365};
  static constexpr int FlagKeys[] = {92, 343, 435, 467, 473, 557, 558};
  // Lists of plain entries and the key that gives each its length.
  static constexpr int IntListKeys[] = {115, 579, 580, 581, 582, 437, 439, 549, 546, 573,
                                        574, 575, 560, 584, 585, 586, 587, 87,  207, 339};
  static constexpr int IntListLengthKeys[] = {114, 422, 422, 422, 422, 436, 438, 547, 547, 547,
                                              547, 547, 559, 583, 583, 583, 583, 85,  206, 338};
  // Lists that a write cuts to the written entry, and hidden lists that a write grows.
  static constexpr int CutListKeys[] = {82, 83, 84, 561};
  static constexpr int GrowListKeys[] = {97, 321, 366};
  // The six named per-mode lists: only existing modes are written and read.
  static constexpr int ModeKeys[] = {551, 552, 553, 554, 556, 615};

  // A length key: false for any other key.
  bool setLength(int key, int length, int fieldVal2);
  // The common length of a length key's lists; -1 for any other key.
  int length(int key) const;
  void setModeCount(int count, int fieldVal2);
  void setRowCount(int highestRow, int fieldVal2);
  void setRowLength(int row, int length);
  void setCell(int key, int cell, int value);
  int cell(int key, int num) const;

  std::array<int, std::size(PlainKeys)> plain_{};
  std::array<ScrambledInt, std::size(HiddenKeys)> hidden_{};
  std::array<bool, std::size(FlagKeys)> flags_{};
  std::uint16_t value590_ = 0;
  // Image numbers; 0 until the first write.
  int image71_ = 0;
  int image78_ = 0;
  std::vector<STRING> texts76_;
  // Image numbers; -1 for an entry never written.
  std::vector<int> images77_;
  std::vector<int> images86_;
  std::array<std::vector<int>, std::size(IntListKeys)> intLists_;
  std::vector<ScrambledInt> hidden208_;
  std::array<std::vector<int>, std::size(CutListKeys)> cutLists_;
  std::array<std::vector<ScrambledInt>, std::size(GrowListKeys)> growLists_;
  std::array<std::vector<ScrambledInt>, std::size(ModeKeys)> modeLists_;
  // New entries hold -1.
  std::vector<int> modifiers_;
  // Rows 0 to highestRow_ in a plain and a hidden form; -1 while there is no row table.
  int highestRow_ = -1;
  std::vector<int> rowLengths_;
  std::vector<std::vector<int>> plainRows_;
  std::vector<std::vector<ScrambledInt>> hiddenRows_;
};

} // namespace equipment
