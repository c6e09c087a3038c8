// UnitRPGParameters: the role-playing record of an image, shared by its sprites or copied per sprite.
#pragma once

#include <cstdint>
#include <memory>

#include "core/vector.h"

struct UnitRPGParameters {
  std::uint8_t damageType = 0;
  VECTOR offset;
  float damageMultiplier = 1.0f;
  std::int32_t criticalBase = 0;
  float vulnerability[5] = {100.0f, 100.0f, 100.0f, 100.0f, 100.0f};
  float typedDamagePercent = 0.0f;
  float sourceValueA = 0.0f;
  float criticalMultiplier = 1.0f;
  float sourceValueB = 0.0f;
  // The weak holder of the sprite that set a source value.
  std::shared_ptr<void> holder;
  std::int32_t intValue1 = 0;
  std::int32_t intValue2 = 0;
  std::int32_t lastingEffect = 0;
  std::int32_t weaponDamageType = 0;
  std::uint32_t damageKinds = 0;
  float kindBonus = 1.0f;
  std::int32_t rangeStart = 0;
  std::int32_t rangeEnd = 0;
  float rangeBonus = -1.0f;
  float travelled = 0.0f;
  std::uint8_t rangeEnabled = 0;
  std::uint8_t byteValue5 = 0;
  std::uint8_t criticalChance = 0;
  std::uint8_t ricochetChance = 0;
  std::uint8_t ricochets = 0;
  // A value the unit commands set for the damage rules.
  std::uint8_t byteValue6 = 0;
  std::uint8_t ricochetKeep = 100;
  bool homing = true;

  // The names the man's commands give to fields above: the raise of the critical chance handed to a
  // linked part shares its byte with the ricochet chance, and the bullet stop with the homing flag.
  std::uint8_t &chanceStepForLink() { return ricochetChance; }
  std::uint8_t chanceStepForLink() const { return ricochetChance; }
  bool &bulletStopInGoal() { return homing; }

  // The range bonus for the distance travelled so far.
  float rangeFactor() const {
    if (travelled <= float(rangeStart))
      return 0.0f;
    if (travelled < float(rangeEnd))
      return rangeBonus * (travelled - float(rangeStart)) / float(rangeEnd - rangeStart);
    return rangeBonus;
  }
};
