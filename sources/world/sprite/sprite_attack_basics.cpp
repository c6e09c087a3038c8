// The small attack operations the tact and the shots share: army relations, armed links, firing range, the level-script
// hooks around hits and shots, the image-chosen random draws and the animation timing.
#include <algorithm>
#include <cstdint>

#include "core/utils.h"
#include "world/map/map.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// One optional level-script function, looked up by name on every call with the last index found as the hint.
struct ScriptHook {
  // The hooks below are function-local statics, so `hint` survives from one call to the next and
  // is shared by all sprites.
  const char *name;
  bool reportMissing;
  int hint = -1;

  // False when there is no script or no such function; the result of the function otherwise.
  bool call(const script::StackObject &a, const script::StackObject &b, const script::StackObject &c, int *result,
            script::StackObject *resultHolder = nullptr) {
    // The int answer is written when `result` is given, and stays untouched on a false return;
    // `resultHolder` goes straight to callFunction.
    MAP *const map = MAP::instancePtr();
    if (!map || !map->script)
      return false;
    const int index = map->script->getFunctionIndexAssisted(STRING(name), hint, reportMissing);
    if (index < 0)
      return false;
    hint = index;
    const int value = map->script->callFunction(index, a, b, c, resultHolder);
    if (result)
      *result = value;
    return true;
  }
};

// Layer bit 3 decides which sprites raise the hit hooks; others skip the script lookup entirely.
bool hasLayerBit3(const SPRITE *s) { return s && s->vid && (s->vid->layerMask & (1 << 3)) != 0; }

// The fraction is cut off towards zero, so 2.9 reaches the script as 2.
script::StackObject number(float value) { return script::StackObject(int(value)); }

} // namespace

// Rows are the own army, columns the other one. 1 marks an army that FindTarget attacks and 2
// stands where armies 0, 1 and 3 meet themselves. The table is symmetric, so a one-sided change
// would let one army attack another that does not attack back.
const std::uint8_t SPRITE::armyRelations[8][8] = {
    {2, 1, 0, 0, 0, 0, 0, 0}, {1, 2, 0, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 0, 2, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
};

std::uint8_t SPRITE::GetArmyRelation(std::uint8_t otherArmy) const {
  return otherArmy < 8 ? armyRelations[army()][otherArmy] : 0;
}

// Compares images, not weapons: the link must carry the very image named as linkVid. Callers still
// have to check link->vid->weapon.
bool SPRITE::HasArmedLink() const {
  return link && vid && vid->linkVid && link->vid == vid->linkVid && vid->linkVid->hasDrawData();
}

// The link's range is used when the own one is 0, which also covers a sprite without a weapon.
float SPRITE::GetFiringRange() const {
  const float own = (vid && vid->weapon) ? vid->weapon->firingRange : 0.0f;
  if (own == 0.0f && HasArmedLink() && link->vid->weapon)
    return link->vid->weapon->firingRange;
  return own;
}

// The sprite comes back through the result object; the plain int answer is ignored.
SPRITE *SPRITE::GetRicochetTarget() {
  static ScriptHook hook{"ricochet_target_GET", true};
  script::StackObject result;
  if (!hook.call(script::StackObject(this), script::StackObject(0), script::StackObject(0), nullptr, &result))
    return nullptr;
  return result.toSprite();
}

void SPRITE::RaiseCriticalHit(SPRITE *other, float amount) {
  static ScriptHook hook{"critical_hit_MADE", true};
  if (hasLayerBit3(this))
    hook.call(script::StackObject(this), script::StackObject(other), number(amount), nullptr);
}

void SPRITE::RaiseInvulnerableHit(SPRITE *hit, SPRITE *shot) {
  static ScriptHook hook{"invulnerable_hit_MADE", false};
  if (hasLayerBit3(hit))
    hook.call(script::StackObject(hit), script::StackObject(shot), script::StackObject(0), nullptr);
}

void SPRITE::RaiseOutOfRangeHit(SPRITE *hit, SPRITE *shot) {
  static ScriptHook hook{"out_of_effective_range_hit_MADE", false};
  if (hasLayerBit3(hit))
    hook.call(script::StackObject(hit), script::StackObject(shot), script::StackObject(0), nullptr);
}

// The value goes in as a whole number and the answer is whole too. A missing function gives 0,
// which cannot be told from an answer of 0.
float SPRITE::GetAdvancedAim(float value) {
  static ScriptHook hook{"advanced_character_aim_GET", true};
  int result = 0;
  if (!hook.call(script::StackObject(this), number(value), script::StackObject(0), &result))
    return 0.0f;
  return float(result);
}

void SPRITE::ApplyShootRecoil() {
  static ScriptHook hook{"advanced_character_shoot_RECOIL", true};
  hook.call(script::StackObject(this), script::StackObject(0), script::StackObject(0), nullptr);
}

void SPRITE::OnWeaponReloaded() {
  static ScriptHook hook{"on_weapon_RELOADED", false};
  hook.call(script::StackObject(this), script::StackObject(0), script::StackObject(0), nullptr);
}

int SPRITE::RandomInt(int n) {
  if (vid && vid->stateBit(ImageState::Dynamic))
    return utils::randomInt(n);
  // Below 0 there is no range to draw from.
  if (n < 0)
    return 0;
  // The range includes n, so n = 2 draws 0, 1 or 2. Adding 1 in unsigned arithmetic keeps the
  // largest int from overflowing.
  return int(utils::random() % (std::uint32_t(n) + 1u));
}

float SPRITE::RandomFloat(float x) {
  if (vid && vid->stateBit(ImageState::Dynamic))
    return utils::randomFloat(x);
  // The product is made in double, since float cannot hold a 31-bit draw exactly. A draw of
  // 2147483647 gives x itself.
  return float(double(utils::random()) * double(x) / 2147483647.0);
}

// Needs animation 8 or the image's FireRateRule bit, and an engine version of at least 20.
bool SPRITE::UsesFireRateRule() {
  MAP *const map = MAP::instancePtr();
  const bool rated = GetAnimation() == 8 || (vid && (vid->options2 & imageBit(ImageOption2::FireRateRule)) != 0);
  return rated && map && map->getEngineVersion() >= 20;
}

std::uint32_t SPRITE::GetAnimationFrameTime() {
  if (!vid || animation < 0 || animation >= VID::AnimCount)
    return 0;
  std::uint32_t time = std::uint32_t(vid->animTime[animation]);
  // The weapon adds the time of its current delay key. The level is cut to a whole key, so 2.7
  // reads key 2, and a key outside the table adds nothing.
  if (extData && vid->weapon) {
    const int key = int(extData->delayLevel);
    if (key >= 0 && key < WeaponRecord::KeyCount)
      time += std::uint32_t(vid->weapon->frameTimeKeys[key]);
  }
  return time;
}

// A step is not shorter than the animation frame: with 40 elapsed and a frame time of 60 it is 60.
std::uint32_t SPRITE::GetFrameStepTime() {
  return std::max(MAP::gameClock - MAP::previousGameClock, GetAnimationFrameTime());
}

void SPRITE::SetDelayLevel(int perMille) {
  if (!extData || !vid || !vid->weapon)
    return;
  const WeaponRecord &w = *vid->weapon;
  // With lastKey 4, 500 per mille gives level 2; the clamp then holds the level between 0 and
  // lastKey. The products are 64-bit so that large values do not overflow.
  const std::int64_t level = std::int64_t(w.lastKey) * perMille / 1000;
  extData->delayLevel = float(std::clamp<std::int64_t>(level, 0, std::max(w.lastKey, 0)));
  // The charge start is moved back to match the level: a keyTime of 2000 at 500 per mille places
  // it 1000 before the current clock. This amount is not clamped.
  extData->chargeStart = MAP::gameClock - std::uint32_t(std::int64_t(w.keyTime) * perMille / 1000);
}
