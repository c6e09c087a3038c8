// BUILDING: a unit that never moves and makes units of other kinds on command, pushing blockers aside.
#pragma once

#include <cstdint>

#include "world/unit/unit.h"

class BUILDING : public UNIT {
public:
  // Movement mode while a unit is being built.
  static constexpr int BuildingMode = 16;

  using UNIT::UNIT;
  int Action(int cmd, int p1, int p2, int p3) override;
  void Move() override {}

  // The kind being built; null while not building.
  VID *buildVid = nullptr;
  // Where it goes: a positive value is a map coordinate, a negative one a spread around the building, both 0 the
  // building's own place.
  std::int32_t buildX = 0;
  std::int32_t buildY = 0;
  std::int32_t placeAttempts = 0;
  std::uint8_t reservedFlag = 0;
  std::int32_t reservedValue = 0;

private:
  void order(int number, int x, int y);
  void progress();
  // The point the next attempt tries.
  VECTOR buildPoint();
  void handOver(SPRITE *made);
  void pushAside(SPRITE *blocker, const VECTOR &place);
};
