// WeaponRecord: one entry of the map's weapon table, the attack values and key tracks of an image.
#pragma once

#include <cstdint>

#include "core/vector.h"

struct WeaponRecord {
  static constexpr int KeyCount = 8;

  std::uint32_t targetMask = 0;
  std::uint32_t options = 0;
  std::int32_t word2 = 0;
  float mass = 0.0f;
  float pushStrength = 0.0f;
  // Milliseconds between a sprite's think steps; 999999 never.
  std::int32_t thinkPeriod = 0;
  float searchRange = 0.0f;
  float firingRange = 0.0f;
  // Scatter of spawned projectiles around the aim point (scaled by distance from engine version 15).
  float aimSpread = 0.0f;
  std::int32_t burstSize = 0;
  std::int32_t reference = 0;
  float reloadTime = 0.0f;
  float shotInterval = 0.0f;
  std::int32_t word13 = 0;
  std::int32_t army = 0;
  std::int32_t spriteParam = 0;
  std::int32_t words16to20[5] = {};
  std::int32_t priority = 0;
  float minRange = 0.0f;
  std::int32_t keyTime = 0;
  float keyStarts[KeyCount] = {};
  std::int32_t intKeys[4][KeyCount] = {};
  VECTOR scaleKeys[KeyCount] = {};
  VECTOR offsetKeys[KeyCount] = {};
  std::uint8_t byteKeys[3][KeyCount] = {};
  std::int32_t frameTimeKeys[KeyCount] = {};
  float floatKeys[KeyCount] = {};
  float timeKeys[KeyCount] = {};
  std::int32_t lastKey = 0;
  std::uint32_t recordFlags = 0;
};

static_assert(sizeof(WeaponRecord) == 576, "the weapon table keeps the stored record size");
