// Small rules the sprite's movement, placement, turning and damage code share.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/angle.h"
#include "core/vector.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace sprite_rules {

// Rotated offsets take their y component foreshortened by this factor.
constexpr float foreshortening = 4096.0f / 5793.0f;
// Marks instant accelerations and speeds that jump to the goal, and immovable masses.
constexpr float instant = 999999.0f;

// The smaller of the two byte differences of a and b: 0..128.
inline int angleGap(ANGLE a, ANGLE b) {
  const int d = std::uint8_t(a.value - b.value);
  return std::min(d, 256 - d);
}

inline bool weaponOption(const VID *image, int bit) {
  return image && image->weapon && (image->weapon->options & (1u << bit)) != 0;
}

// The record a sprite pushes and weighs with: its link's when its own image carries no weapon.
inline const WeaponRecord &bodyRecord(const SPRITE *s) {
  static const WeaponRecord none{};
  const VID *image = (s->vid && s->vid->weaponNo == 0 && s->link) ? s->link->vid : s->vid;
  return (image && image->weapon) ? *image->weapon : none;
}

// The role-playing record of a sprite: its own, else its image's.
inline const UnitRPGParameters *rpgRecord(const SPRITE *s) {
  if (s->rpgParameters)
    return s->rpgParameters.get();
  return s->vid ? s->vid->rpgParameters.get() : nullptr;
}

// 0.961 x the larger plus 0.398 x the smaller.
inline float octagonal(float a, float b) {
  a = std::fabs(a);
  b = std::fabs(b);
  return 0.961f * std::max(a, b) + 0.398f * std::min(a, b);
}

inline bool isInterfaceFrame(const VID *image) {
  return image->optionBit(ImageOption::InterfaceFrame) && image->layerMask == 32 &&
         image->spriteClass == image_class::Menu;
}

} // namespace sprite_rules
