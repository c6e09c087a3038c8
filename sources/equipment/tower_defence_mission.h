// equipment::TowerDefenceMission: a mission with the entries, placement and limits of a
// tower-defence map. Keys it does not know go to the mission unchanged.
#pragma once

#include <array>
#include <vector>

#include "equipment/keyed_entries.h"
#include "equipment/mission.h"

namespace equipment {

class TowerDefenceMission : public Mission {
public:
  TowerDefenceMission();
  ~TowerDefenceMission() override;
  STRING getTypeName() const override { return STRING("tower_defence_mission"); }

  // The storage category whose records the names of key 250 name.
  static constexpr int NamedRecordCategory = 23;

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  // The plain lists of the entry count (key 164), by position.
  static constexpr int EntryListKeys[] = {167, 254, 245, 246, 247, 248};
  static constexpr int PlainKeys[] = {188, 202, 203, 253};
  static constexpr int HiddenKeys[] = {168, 169, 239, 240};
  // Values that keys 227, 228 (plain) and 230, 231 (hidden) take from fieldVal2.
  static constexpr int SecondPlainKeys[] = {227, 228};
  static constexpr int SecondHiddenKeys[] = {EQUIPMENT_MIN_QUANTITY, EQUIPMENT_MAX_QUANTITY};

  // Keys of this class only; false for a key that goes to the mission.
  bool setOwn(int key, int fieldVal1, int fieldVal2, const STRING &text);
  bool getOwn(int key, int num, int &value) const;
  int namedRecordIndex(int num) const;

  std::vector<STRING> texts165_;
  std::vector<STRING> texts250_;
  std::vector<bool> bits166_;
  std::vector<bool> bits249_;
  std::array<std::vector<int>, std::size(EntryListKeys)> entryLists_;
  std::vector<int> list256_;
  std::array<ScrambledInt, std::size(HiddenKeys)> hidden_{};
  std::array<int, std::size(PlainKeys)> plain_{};
  KeyedPoint point189_;
  KeyedRect rect_;
  KeyedPoint point192_;
  ImageRef image199_;
  std::array<int, std::size(SecondPlainKeys)> secondPlain_{};
  std::array<ScrambledInt, std::size(SecondHiddenKeys)> secondHidden_{};
  STRING text98_;
};

} // namespace equipment
