// equipment::RoadmapStep and equipment::Deed: state controls that also name up to three records,
// each with an amount, and report where those records lie in the storage.
#pragma once

#include <array>

#include "equipment/state_control.h"

namespace equipment {

class RoadmapStep : public StateControl {
public:
  static constexpr int Slots = 3;

  RoadmapStep();
  ~RoadmapStep() override;
  STRING getTypeName() const override { return STRING("roadmap_step"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;
  STRING getStringField_impl(int key, int num) const override;

private:
  // Key 102 (category) or 103 (index) of the record named in the slot; -1 without one.
  int namedRecordPlace(int placeKey, int num) const;

  std::array<STRING, Slots> names;
  std::array<ScrambledInt, Slots> amounts{1, 1, 1};
  ScrambledInt hidden562;
  ScrambledInt hidden566;
};

class Deed : public RoadmapStep {
public:
  Deed();
  ~Deed() override;
  STRING getTypeName() const override { return STRING("deed"); }

protected:
  void setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) override;
  int getField_impl(int key, int num) const override;

private:
  ScrambledInt hidden73;
  ScrambledInt hidden599;
  int value618 = 0;
  int value578 = 1;
  int value605 = 0;
  bool flag612 = true;
};

} // namespace equipment
