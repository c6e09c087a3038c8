// The accessor and query commands of the sprite command protocol: one value of a sprite read or written.
#include <cmath>
#include <cstdint>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Offset that marks a timer value as a burst pause. startBurstPause adds it to the reload time,
// shotCount tests for it, and ACT_GET_TIMER_BASE hands it to the caller, so these three must keep
// using the same number.
constexpr int TimerBase = 99000;
// Set with the vector speed by the command that gives it in whole units.
constexpr std::uint32_t F_VECTOR_SPEED = 1u << 13;
// Bits 11 and 15 of flags2 are defined here and not among the F2_ constants of SPRITE, so a new
// flag added there must not reuse them. setLifetime writes both.
constexpr std::uint32_t F2_VANISH = 1u << 11;
constexpr std::uint32_t F2_QUIET = 1u << 15;

// Fractions travel through the integer protocol as thousandths, cut towards zero: 1.5 becomes 1500
// and 0.0004 becomes 0.
int milli(float v) { return int(v * 1000.0f); }

void setBit(std::uint32_t &word, std::uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

// A null sprite or a missing storage gives -1, so the goal, link and uplink queries need no null
// test of their own.
int handleOf(SPRITE *s) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  return (s && storage) ? storage->acquire<SPRITE>(s) : -1;
}

// The result may be null, and both callers test for it before using the text.
const STRING *textOf(int handle) {
  const core::PointerStorage *storage = core::PointerStorage::instancePtr();
  return storage ? storage->get<STRING>(handle) : nullptr;
}

bool validAxis(int p1, const char *command) {
  if (p1 >= 0 && p1 <= 2)
    return true;
  KLOG_ERROR << command << ": Invalid parameter: " << p1;
  return false;
}

// The role-playing rows work on the sprite's own record, made on first use.
UnitRPGParameters &ownRpg(SPRITE &s) {
  // The record must be made before the dereference, since rpgParameters may still be null. Even a
  // pure read through this helper therefore leaves the sprite with a record.
  s.getRPGParameters();
  return *s.rpgParameters;
}

// The rows that read or write one field of the role-playing record; false for a code of another family.
bool rpgRow(SPRITE &s, int k, int p1, int p2, int &result) {
  // The setters leave this value alone, so every write command of the family answers 0.
  result = 0;
  switch (k) {
  case ACT_GET_CRITICAL_BASE: result = ownRpg(s).criticalBase; return true;
  case ACT_SET_CRITICAL_BASE: ownRpg(s).criticalBase = p1; return true;
  case ACT_GET_CRITICAL_CHANCE: result = ownRpg(s).criticalChance; return true;
  case ACT_SET_CRITICAL_CHANCE:
    // Clamped before the narrowing to a byte: 130 is stored as 100 and -5 as 0.
    ownRpg(s).criticalChance = std::uint8_t(p1 < 0 ? 0 : (p1 > 100 ? 100 : p1));
    return true;
  case ACT_GET_DAMAGE_BONUS: result = int(std::lround(ownRpg(s).damageMultiplier * 100.0f - 100.0f)); return true;
  // The protocol carries the bonus over 100 percent while the record holds the factor: 25 is
  // stored as 1.25, and the query turns 1.25 back into 25.
  case ACT_SET_DAMAGE_BONUS: ownRpg(s).damageMultiplier = float(p1 + 100) / 100.0f; return true;
  case ACT_SET_DAMAGE_TYPE: ownRpg(s).damageType = std::uint8_t(p1); return true;
  case ACT_GET_DAMAGE_TYPE: result = ownRpg(s).damageType; return true;
  case ACT_GET_VULNERABILITY:
    // A bad index still returns true, because the code belongs to this family. The caller then
    // answers 0 and does not go on to its own switch.
    if (p1 < 0 || p1 > 4) {
      KLOG_ERROR << "ACT_GET_VULNERABILITY: Invalid parameter: " << p1;
      return true;
    }
    result = int(ownRpg(s).vulnerability[p1]);
    return true;
  case ACT_SET_BYTE_5: ownRpg(s).byteValue5 = std::uint8_t(p1); return true;
  case ACT_GET_BYTE_5: result = ownRpg(s).byteValue5; return true;
  case ACT_SET_VULNERABILITY_1:
  case ACT_SET_VULNERABILITY_2:
  // The index comes from the distance to the first code, so the three codes must stay consecutive.
  // They write entries 1 to 3; entry 0 can be read but has no setter here.
  case ACT_SET_VULNERABILITY_3: ownRpg(s).vulnerability[k - ACT_SET_VULNERABILITY_1 + 1] = float(p1); return true;
  case ACT_SET_TYPED_DAMAGE_PERCENT: ownRpg(s).typedDamagePercent = float(p1); return true;
  case ACT_SET_SOURCE_VALUE_A:
    ownRpg(s).sourceValueA = float(p1) / 1000.0f;
    // The record can be used directly here because ownRpg on the line before has already made it.
    s.rpgParameters->holder = s.getWeakHolder();
    return true;
  case ACT_SET_LASTING_EFFECT: ownRpg(s).lastingEffect = p1; return true;
  case ACT_GET_LASTING_EFFECT: result = ownRpg(s).lastingEffect; return true;
  case ACT_SET_INT_2: ownRpg(s).intValue2 = p1; return true;
  case ACT_GET_INT_2: result = ownRpg(s).intValue2; return true;
  case ACT_SET_INT_1: ownRpg(s).intValue1 = p1; return true;
  case ACT_GET_INT_1: result = ownRpg(s).intValue1; return true;
  case ACT_GET_CRITICAL_BONUS: result = int(ownRpg(s).criticalMultiplier * 100.0f - 100.0f); return true;
  case ACT_SET_CRITICAL_BONUS: ownRpg(s).criticalMultiplier = float(p1 + 100) / 100.0f; return true;
  case ACT_SET_SOURCE_VALUE_B:
    ownRpg(s).sourceValueB = float(p1) / 1000.0f;
    s.rpgParameters->holder = s.getWeakHolder();
    return true;
  case ACT_SET_RANGE_END:
    ownRpg(s).rangeEnd = p1;
    s.rpgParameters->rangeBonus = float(p2) / 1000.0f;
    return true;
  case ACT_SET_RANGE_START:
    ownRpg(s).rangeStart = p1;
    s.rpgParameters->rangeEnabled = p2 == 1 ? 1 : 0;
    return true;
  default: return false;
  }
}

int removeInt(SPRITE &s, int value) {
  if (!s.extData)
    return 0;
  // The answer is 0 when removeSwap reports success and 1 when it does not; a sprite without a
  // block also answers 0.
  return s.extData->intList.removeSwap(value) ? 0 : 1;
}

void clearInts(SPRITE &s) {
  if (s.extData)
    s.extData->intList.clear();
}

// An image number of the integer list whose layer mask meets the mask, drawn at random; -1 when none does.
int randomListedVid(SPRITE &s, int layerMask) {
  if (!s.extData)
    return -1;
  MAP *const map = MAP::instancePtr();
  // A zero mask from the caller stands for the low 24 layer bits, not for no layer.
  const std::uint32_t mask = layerMask == 0 ? 0xFFFFFFu : std::uint32_t(layerMask);
  auto matches = [&](int number) {
    const VID *image = map ? map->getVid(number) : SPRITE::defaultVid();
    return image && (std::uint32_t(image->layerMask) & mask) != 0;
  };
  // The first pass counts the matches and the second walks to the drawn one. A number listed twice
  // counts twice. Without a match the function returns before drawing, so the generator is not
  // advanced.
  int n = 0;
  for (int number : s.extData->intList)
    n += matches(number) ? 1 : 0;
  if (n == 0)
    return -1;
  int r = s.RandomInt(n - 1);
  for (int number : s.extData->intList)
    if (matches(number) && r-- == 0)
      return number;
  return -1;
}

int healthPercent(SPRITE &s) {
  float v = 0.0f;
  // An armed link with a non-zero destructibility is measured in place of the sprite itself. If
  // both destructibilities are 0, the result stays 0 and no division takes place.
  const float linkD = s.HasArmedLink() ? s.link->GetDestructibility() : 0.0f;
  if (linkD != 0.0f) {
    v = s.link->health * 255.0f / linkD;
  } else if (const float d = s.GetDestructibility(); d != 0.0f) {
    v = s.health * 255.0f / d;
  }
  // The value is cut to a whole number on a 0 to 255 scale before it becomes a percentage, so
  // results can fall one short: 50 of 100 gives 127.5, then 127, then 49. Full health gives
  // exactly 100.
  return int(v) * 100 / 255;
}

void setParamValue(SPRITE &s, int value, int asFlag) {
  // With the selector at 1 only bit 0 of the value counts, and paramValue is left as it was.
  // ACT_GET_PARAM_VALUE uses the same selector in p1.
  if (asFlag == 1)
    setBit(s.flags, SPRITE::F_NO_ATTACK, (value & 1) != 0);
  else
    s.paramValue = value;
}

void setSpeed(SPRITE &s, int milliSpeed) {
  // The test needs the old speed, so it comes before the assignment, which then replaces whatever
  // speed StartMove left. A sprite with a goal, or a speed of zero or less, does not trigger the
  // start.
  if (s.speed == 0.0f && milliSpeed > 0 && !s.goal)
    s.StartMove();
  s.speed = float(milliSpeed) / 1000.0f;
}

void setLifetime(SPRITE &s, int ms, int vanish, int quiet) {
  // Makes the block if there is none. Both flags are rewritten on each call, so passing 0 for them
  // clears an earlier setting.
  s.GetExtData()->lifetime = ms;
  setBit(s.flags2, F2_VANISH, vanish > 0);
  setBit(s.flags2, F2_QUIET, quiet > 0);
}

int gammaChannel(const SPRITE &s, int channel) {
  if (channel < 0 || channel > 4) {
    KLOG_ERROR << "ACT_GET_GAMMA: Invalid parameter: " << channel;
    return 0;
  }
  if (!s.extData)
    return 0;
  // Entry 0 is only a filler, as channel 0 returns the whole packed gamma. Channels 1 to 4 are
  // read at bit shifts 16, 8, 0 and 24.
  static constexpr int shifts[5] = {-1, 16, 8, 0, 24};
  return channel == 0 ? s.extData->gamma.pack() : s.extData->gamma.channel(shifts[channel]);
}

int scaleAxis(const SPRITE &s, int axis) {
  if (!validAxis(axis, "ACT_GET_SCALE"))
    return 1000;
  // 1000 is a scale of 1.0 in thousandths, the same value a new block starts with, so the query
  // need not make one.
  if (!s.extData)
    return 1000;
  const VECTOR &v = s.extData->scale;
  return milli(axis == 0 ? v.x : (axis == 1 ? v.y : v.z));
}

int vectorSpeedAxis(const SPRITE &s, int axis) {
  if (!validAxis(axis, "ACT_GET_VECTOR_SPEED"))
    return 0;
  return milli(axis == 0 ? s.vectorSpeed.x : (axis == 1 ? s.vectorSpeed.y : s.vectorSpeed.z));
}

// The current rate of change of the speed, in units per second squared.
int acceleration(SPRITE &s) {
  const VID *const v = s.vid;
  if (!v)
    return 0;
  // 999999 in the image record is passed on as a limit value and not scaled, since multiplying it
  // by a million would not fit an int. Other values are scaled: 0.0005 reads as 500, or -500 when
  // braking.
  auto braking = [v]() { return v->accel2 == 999999.0f ? -999999 : int(v->accel2 * -1000000.0f); };
  if (s.flags & SPRITE::F_MOVING) {
    const float a = std::fabs(s.speed);
    const float b = std::fabs(s.GetSpeed());
    // Magnitudes are compared, so moving backwards below full speed also counts as speeding up. At
    // or above full speed the rate is 0, except for a Cannon image that exceeds its speed, which
    // brakes.
    if (b > a)
      return v->accel == 999999.0f ? 999999 : int(v->accel * 1000000.0f);
    return (v->spriteClass == image_class::Cannon && s.speed > s.GetSpeed()) ? braking() : 0;
  }
  // A sprite no longer flagged as moving but with speed left is slowing down.
  return s.speed == 0.0f ? 0 : braking();
}

int tagHandle(SPRITE &s) {
  // Static, so that the handle given out for a sprite without a block refers to a string that
  // outlives this call.
  static STRING empty;
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  if (!storage)
    return -1;
  return storage->acquire<STRING>(s.extData ? &s.extData->tag : &empty);
}

void setParametersText(SPRITE &s, int handle) {
  const STRING *text = textOf(handle);
  // A handle without text is passed on as an empty string, so SetParameters still runs.
  s.SetParameters(text ? *text : STRING());
}

int tagContainsText(SPRITE &s, int handle) {
  const STRING *text = textOf(handle);
  return (text && s.tagContains(*text)) ? 1 : 0;
}

// The weapon's burst counter: shots fired in this burst, or the burst size while the pause runs.
int shotCount(const SPRITE &s) {
  if (!s.extData)
    return 0;
  // A negative state marks the pause. The burst size is then reported only while the timer is at
  // least TimerBase; below that the answer is 0.
  if (s.extData->weaponState >= 0)
    return s.extData->weaponState;
  const WeaponRecord *weapon = s.vid ? s.vid->weapon : nullptr;
  return (s.timer >= std::uint32_t(TimerBase) && weapon) ? weapon->burstSize : 0;
}

void startBurstPause(SPRITE &s) {
  const WeaponRecord *weapon = s.vid ? s.vid->weapon : nullptr;
  if (s.extData && weapon) {
    s.extData->weaponState = -1;
    // A reload time of 500 gives a timer of 99500, which shotCount recognises as a running pause.
    s.timer = std::uint32_t(int(weapon->reloadTime) + TimerBase);
  }
}

void setShotCount(SPRITE &s, int count, int timer) {
  if (s.extData) {
    s.extData->weaponState = count;
    // A negative timer argument changes the count alone. Without a block neither value is written.
    if (timer >= 0)
      s.timer = std::uint32_t(timer);
  }
}

} // namespace

int SPRITE::AccessorAction(int cmd, int p1, int p2, int p3) {
  // Only the low byte selects the row, so 0x105 acts as 0x05; the error message at the end prints
  // the full cmd.
  const int k = cmd & 0xFF;
  // The role-playing family is tried first, and its codes never reach the switch below.
  if (int result = 0; rpgRow(*this, k, p1, p2, result))
    return result;
  switch (k) {
  case ACT_GET_INT_COUNT: return GetIntListSize();
  case ACT_ADD_INT: AddIntListItem(p1); return 0;
  case ACT_REMOVE_INT: return removeInt(*this, p1);
  case ACT_HAS_INT: return IntListContains(p1) ? 1 : 0;
  case ACT_CLEAR_INTS: clearInts(*this); return 0;
  case ACT_GET_INT: return GetIntListItem(p1);
  case ACT_GET_RANDOM_VID: return randomListedVid(*this, p1);
  case ACT_GET_BIRTH_TIME: return int(birthTime);
  case ACT_GET_HEALTH: return int(health);
  case ACT_GET_HEALTH_PERCENT: return healthPercent(*this);
  case ACT_GET_GOAL: return handleOf(goal);
  case ACT_GET_PARAM_VALUE: return p1 == 1 ? ((flags & F_NO_ATTACK) ? 1 : 0) : paramValue;
  case ACT_SET_PARAM_VALUE: setParamValue(*this, p1, p2); return 0;
  case ACT_GET_ARMY: return army();
  case ACT_GET_CLICKABLE_FLAG: return (flags & F_NOT_CLICKABLE) ? 0 : 1;
  case ACT_GET_FIRING_RANGE: return int(GetFiringRange());
  case ACT_GET_LINK: return handleOf(link);
  case ACT_GET_UPLINK: return handleOf(uplink);
  case ACT_GET_TIMER: return int(timer);
  case ACT_SET_TIMER: timer = std::uint32_t(p1); return 0;
  case ACT_GET_VERTICAL_SPEED: return milli(verticalSpeed);
  case ACT_SET_VERTICAL_SPEED: verticalSpeed = float(p1) / 1000.0f; return 0;
  case ACT_GET_SPEED: return milli(speed);
  case ACT_SET_SPEED: setSpeed(*this, p1); return 0;
  case ACT_GET_MOVE_MODE: return moveMode();
  case ACT_SET_LIFETIME: setLifetime(*this, p1, p2, p3); return 0;
  case ACT_SET_GAMMA: SetGamma(Gamma(p1)); return 0;
  case ACT_GET_GAMMA: return gammaChannel(*this, p1);
  case ACT_GET_MAX_SPEED: return milli(GetSpeed());
  case ACT_GET_SCALE: return scaleAxis(*this, p1);
  case ACT_SET_SCALE: SetScale(VECTOR{float(p1) * 0.001f, float(p2) * 0.001f, float(p3) * 0.001f}); return 0;
  case ACT_SET_PUSH_VELOCITY:
    pushVelocity = VECTOR{float(p1) * 0.001f, float(p2) * 0.001f, float(p3) * 0.001f};
    return 0;
  case ACT_SET_OWN_SPEED: GetExtData()->speed = float(p1) / 1000.0f; return 0;
  case ACT_GET_ACCELERATION: return acceleration(*this);
  case ACT_GET_TAG: return tagHandle(*this);
  case ACT_SET_PARAMETERS: setParametersText(*this, p1); return 0;
  // The fallback equals the block's initial lifetime, so making the block does not change the
  // answer.
  case ACT_GET_LIFETIME: return extData ? extData->lifetime : 999999;
  case ACT_GET_HEALTH_MILLI: return milli(health);
  case ACT_SET_HEALTH_MILLI: SetHealth(float(p1) / 1000.0f); return 0;
  case ACT_SET_LINK_POINT:
    flags2 |= F2_RPG_OFFSET;
    ownRpg(*this).offset = VECTOR{float(p1), float(p2), float(p3)};
    return 0;
  case ACT_SET_VECTOR_SPEED:
    // This form takes whole units and raises the flag; the milli form below leaves the flag alone.
    // A p1 of 3 means 3.0 here and 0.003 there.
    flags |= F_VECTOR_SPEED;
    vectorSpeed = VECTOR{float(p1), float(p2), float(p3)};
    return 0;
  case ACT_GET_VECTOR_SPEED: return vectorSpeedAxis(*this, p1);
  case ACT_SET_VECTOR_SPEED_MILLI:
    vectorSpeed = VECTOR{float(p1) * 0.001f, float(p2) * 0.001f, float(p3) * 0.001f};
    return 0;
  case ACT_GET_SCRIPT_SLOT: return GetScriptSlot();
  case ACT_SET_FLAG_15: setBit(flags, F_NO_TARGET_CHOICE, (p1 & 1) != 0); return 0;
  case ACT_TAG_CONTAINS: return tagContainsText(*this, p1);
  case ACT_SET_FLAGS2_4_5:
    // Only bit 0 of each argument counts, so 2 clears the flag just as 0 does.
    setBit(flags2, F2_EXTRA_SHOT, (p1 & 1) != 0);
    setBit(flags2, F2_EXTRA_ON_BURST_END, (p2 & 1) != 0);
    return 0;
  case ACT_GET_ANIMATION: return GetAnimation();
  case ACT_GET_SHOT_COUNT: return shotCount(*this);
  case ACT_GET_TIMER_BASE: return TimerBase;
  case ACT_START_BURST_PAUSE: startBurstPause(*this); return 0;
  case ACT_SET_SHOT_COUNT: setShotCount(*this, p1, p2); return 0;
  case ACT_GET_COMMAND_VALUE: return commandValue;
  case ACT_SET_TURN_TO_KILLER: setBit(flags2, F2_TURN_TO_ATTACKER, (p1 & 1) != 0); return 0;
  case ACT_SET_TYPED_DAMAGE_SCRIPT: setBit(flags2, F2_TYPED_DAMAGE, (p1 & 1) != 0); return 0;
  case ACT_IS_NET_CREATED: return (flags & F_NET_CREATED) ? 1 : 0;
  default: KLOG_ERROR << "Unexpected action: " << cmd << ",  nVid = " << vidNumber(); return 0;
  }
}
