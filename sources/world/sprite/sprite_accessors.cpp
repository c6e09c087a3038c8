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

constexpr int TimerBase = 99000;
constexpr std::uint32_t F_FLAG_13 = 1u << 13;
constexpr std::uint32_t F_FLAG_15 = 1u << 15;
constexpr std::uint32_t F_STARTED = 1u << 24;
constexpr std::uint32_t F_PARAM_FLAG = 1u << 31;
constexpr std::uint32_t F2_TYPED_SCRIPT = 1u << 10;
constexpr std::uint32_t F2_VANISH = 1u << 11;
constexpr std::uint32_t F2_QUIET = 1u << 15;

int milli(float v) { return int(v * 1000.0f); }

void setBit(std::uint32_t &word, std::uint32_t bit, bool on) { word = on ? (word | bit) : (word & ~bit); }

int handleOf(SPRITE *s) {
  core::PointerStorage *storage = core::PointerStorage::instancePtr();
  return (s && storage) ? storage->acquire<SPRITE>(s) : -1;
}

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

} // namespace

int SPRITE::AccessorAction(int cmd, int p1, int p2, int p3) {
  const int k = cmd & 0xFF;
  // The role-playing rows work on the sprite's own record, made on first use.
  auto rpg = [this]() -> UnitRPGParameters & {
    getRPGParameters();
    return *rpgParameters;
  };
  const WeaponRecord *weapon = vid ? vid->weapon : nullptr;
  switch (k) {
  case 47: return rpg().criticalBase;
  case 48: rpg().criticalBase = p1; return 0;
  case 49: return rpg().criticalChance;
  case 50: rpg().criticalChance = std::uint8_t(p1 < 0 ? 0 : (p1 > 100 ? 100 : p1)); return 0;
  case 51: return int(std::lround(rpg().damageMultiplier * 100.0f - 100.0f));
  case 53: return GetIntListSize();
  case 54: AddIntListItem(p1); return 0;
  case 55:
    if (!extData)
      return 0;
    return extData->intList.removeSwap(p1) ? 0 : 1;
  case 56: return IntListContains(p1) ? 1 : 0;
  case 57:
    if (extData)
      extData->intList.clear();
    return 0;
  case 58: return GetIntListItem(p1);
  case 59: {
    if (!extData)
      return -1;
    MAP *const map = MAP::instancePtr();
    const std::uint32_t mask = p1 == 0 ? 0xFFFFFFu : std::uint32_t(p1);
    auto matches = [&](int number) {
      const VID *image = map ? map->getVid(number) : defaultVid();
      return image && (std::uint32_t(image->layerMask) & mask) != 0;
    };
    int n = 0;
    for (int number : extData->intList)
      n += matches(number) ? 1 : 0;
    if (n == 0)
      return -1;
    int r = RandomInt(n - 1);
    for (int number : extData->intList)
      if (matches(number) && r-- == 0)
        return number;
    return -1;
  }
  case 84: return int(birthTime);
  case 87: return int(health);
  case 89: {
    float v = 0.0f;
    const float linkD = HasArmedLink() ? link->GetDestructibility() : 0.0f;
    if (linkD != 0.0f) {
      v = link->health * 255.0f / linkD;
    } else if (const float d = GetDestructibility(); d != 0.0f) {
      v = health * 255.0f / d;
    }
    return int(v) * 100 / 255;
  }
  case 90: return handleOf(goal);
  case 94: return p1 == 1 ? int((flags >> 31) & 1u) : paramValue;
  case 95:
    if (p2 == 1)
      setBit(flags, F_PARAM_FLAG, (p1 & 1) != 0);
    else
      paramValue = p1;
    return 0;
  case 96: return army();
  case 99: return (flags & F_NOT_CLICKABLE) ? 0 : 1;
  case 100: return int(GetFiringRange());
  case 101: return handleOf(link);
  case 103: return handleOf(uplink);
  case 105: return int(timer);
  case 106: timer = std::uint32_t(p1); return 0;
  case 107: return milli(verticalSpeed);
  case 108: verticalSpeed = float(p1) / 1000.0f; return 0;
  case 109: return milli(speed);
  case 110:
    if (speed == 0.0f && p1 > 0 && !goal)
      StartMove();
    speed = float(p1) / 1000.0f;
    return 0;
  case 111: return moveMode();
  case 113: {
    GetExtData()->lifetime = p1;
    setBit(flags2, F2_VANISH, p2 > 0);
    setBit(flags2, F2_QUIET, p3 > 0);
    return 0;
  }
  case 118: SetGamma(Gamma(p1)); return 0;
  case 126: {
    if (p1 < 0 || p1 > 4) {
      KLOG_ERROR << "ACT_GET_GAMMA: Invalid parameter: " << p1;
      return 0;
    }
    if (!extData)
      return 0;
    static constexpr int shifts[5] = {-1, 16, 8, 0, 24};
    return p1 == 0 ? extData->gamma.pack() : extData->gamma.channel(shifts[p1]);
  }
  case 127: return milli(GetSpeed());
  case 128: {
    if (!validAxis(p1, "ACT_GET_SCALE"))
      return 1000;
    if (!extData)
      return 1000;
    const VECTOR &s = extData->scale;
    return milli(p1 == 0 ? s.x : (p1 == 1 ? s.y : s.z));
  }
  case 129: SetScale(VECTOR{float(p1) * 0.001f, float(p2) * 0.001f, float(p3) * 0.001f}); return 0;
  case 137: pushVelocity = VECTOR{float(p1) * 0.001f, float(p2) * 0.001f, float(p3) * 0.001f}; return 0;
  case 138: GetExtData()->speed = float(p1) / 1000.0f; return 0;
  case 139: {
    auto braking = [this]() { return vid->accel2 == 999999.0f ? -999999 : int(vid->accel2 * -1000000.0f); };
    if (!vid)
      return 0;
    if (flags & F_STARTED) {
      const float a = std::fabs(speed);
      const float b = std::fabs(GetSpeed());
      if (b > a)
        return vid->accel == 999999.0f ? 999999 : int(vid->accel * 1000000.0f);
      return (vid->spriteClass == 5 && speed > GetSpeed()) ? braking() : 0;
    }
    return speed == 0.0f ? 0 : braking();
  }
  case 140: {
    static STRING empty;
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    if (!storage)
      return -1;
    return storage->acquire<STRING>(extData ? &extData->tag : &empty);
  }
  case 141: {
    const STRING *text = textOf(p1);
    SetParameters(text ? *text : STRING());
    return 0;
  }
  case 143: return extData ? extData->lifetime : 999999;
  case 144: return milli(health);
  case 145: SetHealth(float(p1) / 1000.0f); return 0;
  case 150:
    flags2 |= F2_RPG_OFFSET;
    rpg().offset = VECTOR{float(p1), float(p2), float(p3)};
    return 0;
  case 151:
    flags |= F_FLAG_13;
    vectorSpeed = VECTOR{float(p1), float(p2), float(p3)};
    return 0;
  case 154:
    if (!validAxis(p1, "ACT_GET_VECTOR_SPEED"))
      return 0;
    return milli(p1 == 0 ? vectorSpeed.x : (p1 == 1 ? vectorSpeed.y : vectorSpeed.z));
  case 155: vectorSpeed = VECTOR{float(p1) * 0.001f, float(p2) * 0.001f, float(p3) * 0.001f}; return 0;
  case 156: return GetScriptSlot();
  case 157: rpg().damageMultiplier = float(p1 + 100) / 100.0f; return 0;
  case 162: setBit(flags, F_FLAG_15, (p1 & 1) != 0); return 0;
  case 165: {
    const STRING *text = textOf(p1);
    return (text && tagContains(*text)) ? 1 : 0;
  }
  case 166:
    setBit(flags2, 1u << 4, (p1 & 1) != 0);
    setBit(flags2, 1u << 5, (p2 & 1) != 0);
    return 0;
  case 202: return GetAnimation();
  case 205: rpg().damageType = std::uint8_t(p1); return 0;
  case 206: return rpg().damageType;
  case 207:
    if (p1 < 0 || p1 > 4) {
      KLOG_ERROR << "ACT_GET_VULNERABILITY: Invalid parameter: " << p1;
      return 0;
    }
    return int(rpg().vulnerability[p1]);
  case 208: rpg().byteValue5 = std::uint8_t(p1); return 0;
  case 209: return rpg().byteValue5;
  case 210:
  case 211:
  case 212: rpg().vulnerability[k - 209] = float(p1); return 0;
  case 213: rpg().typedDamagePercent = float(p1); return 0;
  case 214:
    rpg().sourceValueA = float(p1) / 1000.0f;
    rpgParameters->holder = getWeakHolder();
    return 0;
  case 215: rpg().lastingEffect = p1; return 0;
  case 216: return rpg().lastingEffect;
  case 217: rpg().intValue2 = p1; return 0;
  case 218: return rpg().intValue2;
  case 219: rpg().intValue1 = p1; return 0;
  case 220: return rpg().intValue1;
  case 221: return int(rpg().criticalMultiplier * 100.0f - 100.0f);
  case 222: rpg().criticalMultiplier = float(p1 + 100) / 100.0f; return 0;
  case 224:
    rpg().sourceValueB = float(p1) / 1000.0f;
    rpgParameters->holder = getWeakHolder();
    return 0;
  case 230:
    if (!extData)
      return 0;
    if (extData->weaponState >= 0)
      return extData->weaponState;
    return (timer >= std::uint32_t(TimerBase) && weapon) ? weapon->burstSize : 0;
  case 231: return TimerBase;
  case 232:
    if (extData && weapon) {
      extData->weaponState = -1;
      timer = std::uint32_t(int(weapon->reloadTime) + TimerBase);
    }
    return 0;
  case 233:
    if (extData) {
      extData->weaponState = p1;
      if (p2 >= 0)
        timer = std::uint32_t(p2);
    }
    return 0;
  case 234: return commandValue;
  case 236: setBit(flags2, F2_TURN_TO_ATTACKER, (p1 & 1) != 0); return 0;
  case 237: setBit(flags2, F2_TYPED_SCRIPT, (p1 & 1) != 0); return 0;
  case 241: return (flags & F_NET_CREATED) ? 1 : 0;
  case 242:
    rpg().rangeEnd = p1;
    rpgParameters->rangeBonus = float(p2) / 1000.0f;
    return 0;
  case 246:
    rpg().rangeStart = p1;
    rpgParameters->rangeEnabled = p2 == 1 ? 1 : 0;
    return 0;
  default: KLOG_ERROR << "Unexpected action: " << cmd << ",  nVid = " << vidNumber(); return 0;
  }
}
