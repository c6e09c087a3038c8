// The lobby, global-map and timer records: data that level scripts declare and read back. A timer
// record counts and fires nothing by itself.
#pragma once

#include <array>
#include <vector>

#include "equipment/base_equipment.h"
#include "equipment/keyed_entries.h"

namespace equipment {

// Declares three record classes that keep script data behind key numbers, with protected overrides
// that store and return the fields. Where a class has key tables, each table is paired by position
// with an array of the same size; lists, texts and the lobby's geometry have members of their own.
class Lobby : public BaseEquipment {
public:
  Lobby();
  STRING getTypeName() const override { return STRING("lobby"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  // The order fixes the index into values_: key 202 at position 3 uses values_[3]. The array takes
  // its size from this table, so a key added here gets storage, a setter and a getter without
  // further code.
  static constexpr int ValueKeys[] = {268, 269, 270, 202};
  std::vector<STRING> texts76_;
  std::array<int, std::size(ValueKeys)> values_{};
  KeyedRect rect_;
  KeyedPoint point192_;
};

class GlobalMap : public BaseEquipment {
public:
  STRING getTypeName() const override { return STRING("global_map"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  std::vector<int> list111_;
  STRING text112_;
  STRING text113_;
};

class Timer : public BaseEquipment {
public:
  Timer();
  STRING getTypeName() const override { return STRING("timer"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  // Keep each key in one of the three tables only, because setter and getter stop at the first
  // table that has it.
  static constexpr int HiddenKeys[] = {28, 29, 216, 67, 63};
  static constexpr int ValueKeys[] = {59, 60, 66, 61, 447, 62, 106};
  static constexpr int FlagKeys[] = {108, 446};
  std::array<ScrambledInt, std::size(HiddenKeys)> hidden_{};
  std::array<int, std::size(ValueKeys)> values_{};
  STRING text105_;
  std::array<bool, std::size(FlagKeys)> flags_{};
};

} // namespace equipment
