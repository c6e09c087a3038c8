// Built-ins that read and write a sprite kind's parameters by key, and free a kind's image data.
#include <bit>
#include <cmath>

#include "core/log.h"
#include "core/utils.h"
#include "world/map/map.h"
#include "script/script.h"
#include "world/builtins/script_exec.h"
#include "world/sprite/sprite.h"
#include "vid/unit_rpg_parameters.h"
#include "vid/vid.h"

namespace script_exec::vid_params {
namespace {

constexpr float Unlimited = 999999.0f;
constexpr int LinkWalkLimit = 4096;

int whole(float f) {
  // NaN and values outside the int range give the int minimum instead of undefined behaviour.
  if (!(f > -2147483649.0f && f < 2147483648.0f))
    return INT32_MIN;
  return int(f);
}
int perMille(float f) { return whole(f * 1000.0f); }
float fromPerMille(int v) { return float(v) / 1000.0f; }
int perMilleUnlimited(float f) { return f == Unlimited ? 999999 : perMille(f); }
float fromPerMilleUnlimited(int v) { return v == 999999 ? Unlimited : fromPerMille(v); }
int perMillionUnlimited(float f) { return f == Unlimited ? 999999 : whole(f * 1000000.0f); }
float fromPerMillionUnlimited(int v) { return v == 999999 ? Unlimited : float(v) / 1000000.0f; }

int bit(std::uint32_t word, std::uint32_t mask) { return (word & mask) != 0 ? 1 : 0; }
void setBit(std::uint32_t &word, std::uint32_t mask, bool on) {
  if (on)
    word |= mask;
  else
    word &= ~mask;
}

float slotFloat(std::uint32_t raw) { return std::bit_cast<float>(raw); }
std::uint32_t slotRaw(float f) { return std::bit_cast<std::uint32_t>(f); }

bool isValid(const VID *vid) { return vid && vid != MAP::defaultVid(); }

UnitRPGParameters &rpg(VID &vid) {
  vid.CreateRPGParameters();
  return *vid.rpgParameters;
}

// True when following the link chain from `start` reaches `self`.
bool linkCloses(const VID *self, const VID *start) {
  int guard = LinkWalkLimit;
  for (const VID *v = start; v && guard-- > 0; v = v->linkVid)
    if (v == self)
      return true;
  return false;
}

// The weapon record of the VID, or null; reads of a missing record give 0.
WeaponRecord *record(VID &vid) { return vid.weapon; }

// Pushes the key's value; false for a key GetVid does not serve.
bool get(MAP &map, VID &vid, int key, SCRIPT &script) {
  auto push = [&](int v) { script.pushInt(v); };
  WeaponRecord *w = record(vid);
  auto weaponInt = [&](std::int32_t WeaponRecord::*field) { push(w ? w->*field : 0); };
  auto weaponWhole = [&](float WeaponRecord::*field) { push(w ? whole(w->*field) : 0); };
  auto weaponMille = [&](float WeaponRecord::*field) { push(w ? perMille(w->*field) : 0); };

  if (key >= 60 && key <= 76) {
    const VID *child = vid.child[key - 60];
    push(child ? child->nVid : 0);
    return true;
  }
  if (key >= 92 && key <= 108)
    return push(vid.animParamD[key - 92]), true;
  if (key >= 260 && key <= 276)
    return push(whole(slotFloat(vid.animParamA[key - 260]))), true;
  if (key >= 330 && key <= 346)
    return push(whole(slotFloat(vid.animParamB[key - 330]))), true;
  if (key >= 362 && key <= 378)
    return push(whole(slotFloat(vid.animParamC[key - 362]))), true;
  if (key >= 394 && key <= 410)
    return push(vid.noAnimCadr[key - 394]), true;
  if (key >= 292 && key <= 308)
    return push(vid.SFX[key - 292]), true;
  if (key >= 38 && key <= 41)
    return push(vid.armyMaxHealth[key - 38]), true;
  if (key >= 34 && key <= 37)
    return push(vid.GetArmyCount(key - 34)), true;
  if (key >= 141 && key <= 144)
    return push(vid.GetArmyCountSigned(key - 141)), true;
  if (key >= 18 && key <= 21)
    return push(vid.armyGamma[key - 18].pack()), true;
  if (key >= 1014 && key <= 1017)
    return push(vid.armyGamma[key - 1010].pack()), true;
  if (key >= 239 && key <= 241)
    return push(whole((&vid.linkPoint.x)[key - 239])), true;
  if (key >= 242 && key <= 244)
    return push(perMille((&vid.scale.x)[key - 242])), true;

  switch (key) {
  case 0:
  case 245: push(1); return true;
  case 1: push(vid.maxHealth); return true;
  case 1002: push(vid.extraParameter); return true;
  case 28: push(vid.GetArmyCount(0) + vid.GetArmyCount(1) + vid.GetArmyCount(2) + vid.GetArmyCount(3)); return true;
  case 27: script.pushString(vid.name); return true;
  case 46: push(vid.layerMask); return true;
  case 47: push(vid.spriteClass); return true;
  case 53: push(vid.noDir); return true;
  case 54: push(vid.subKind); return true;
  case 26: push(vid.GetReferenceValue()); return true;
  case 59: push(isValid(vid.linkVid) ? vid.linkVid->nVid : 0); return true;
  case 151: push(vid.weaponNo); return true;
  case 152: push(w ? int(w->recordFlags & 1u) : 0); return true;
  case 324: weaponWhole(&WeaponRecord::reloadTime); return true;
  case 1005: weaponInt(&WeaponRecord::word2); return true;
  case 50: weaponWhole(&WeaponRecord::mass); return true;
  case 23: weaponWhole(&WeaponRecord::pushStrength); return true;
  case 51: weaponWhole(&WeaponRecord::searchRange); return true;
  case 1025: weaponMille(&WeaponRecord::searchRange); return true;
  case 325: weaponInt(&WeaponRecord::thinkPeriod); return true;
  case 130: weaponWhole(&WeaponRecord::firingRange); return true;
  case 1023: weaponMille(&WeaponRecord::firingRange); return true;
  case 131: weaponWhole(&WeaponRecord::aimSpread); return true;
  case 1024: weaponMille(&WeaponRecord::aimSpread); return true;
  case 55: weaponInt(&WeaponRecord::burstSize); return true;
  case 1026: weaponInt(&WeaponRecord::word13); return true;
  case 48: push(perMilleUnlimited(vid.speed)); return true;
  case 148: push(perMilleUnlimited(vid.speedMax)); return true;
  case 114: push(perMilleUnlimited(vid.speed2)); return true;
  case 428: push(perMillionUnlimited(vid.accel)); return true;
  case 429: push(perMillionUnlimited(vid.accel2)); return true;
  case 124: push(whole(vid.death_DamageMin)); return true;
  case 1019: push(perMille(vid.death_DamageMin)); return true;
  case 123: push(whole(vid.death_DamageMax)); return true;
  case 1018: push(perMille(vid.death_DamageMax)); return true;
  case 134: push(whole(vid.deathTime)); return true;
  case 1022: push(perMille(vid.deathTime)); return true;
  case 1004: push(whole(vid.arrivalRadius)); return true;
  case 1027: push(perMille(vid.arrivalRadius)); return true;
  case 1006: push(whole(vid.bobAmplitude)); return true;
  case 1007: push(whole(vid.param2)); return true;
  case 1008: push(whole(vid.param3)); return true;
  case 426: push(whole(vid.scriptFloats[0])); return true;
  case 427: push(whole(vid.scriptFloats[1])); return true;
  case 326: push(whole(vid.deathRadius * 50.0f)); return true;
  case 1010:
    push(map.getEngineVersion() >= 15 ? whole(float(vid.scaledMaxHealth) / map.healthFactor()) : vid.scaledMaxHealth);
    return true;
  case 49: push(vid.scriptInts[0]); return true;
  case 133: push(vid.scriptInts[1]); return true;
  case 137: push(vid.scriptInts[2]); return true;
  case 138: push(vid.scriptInts[3]); return true;
  case 147: push(vid.scriptInts[4]); return true;
  case 139: push(vid.scriptBytes[0]); return true;
  case 1033: push(vid.scriptBytes[1]); return true;
  case 1034: push(vid.scriptShort); return true;
  case 58: push(vid.defaultAnimTime); return true;
  case 149: push(vid.animTime[0]); return true;
  case 56: push(bit(vid.state, imageBit(ImageState::Empty))); return true;
  case 57: push(bit(vid.options, imageBit(ImageOption::Bobs))); return true;
  case 135: push(bit(vid.options, imageBit(ImageOption::HurtWhenPushed))); return true;
  case 1011: push(bit(vid.options, imageBit(ImageOption::FixedLinks))); return true;
  case 1020: push(bit(vid.options, imageBit(ImageOption::Guided))); return true;
  case 145: push(bit(vid.options, imageBit(ImageOption::Ground))); return true;
  case 146: push(bit(vid.options, imageBit(ImageOption::SparesOwnArmy))); return true;
  case 1021: push(bit(vid.options2, imageBit(ImageOption2::FrameBlending))); return true;
  case 1030: push(bit(vid.options2, imageBit(ImageOption2::TextureFiltering))); return true;
  case 1031: push(bit(vid.options2, imageBit(ImageOption2::ScriptBit3))); return true;
  case 1032: push(bit(vid.options2, imageBit(ImageOption2::NoHitReaction))); return true;
  case 1035: push(bit(vid.options2, imageBit(ImageOption2::TakesNotClickable))); return true;
  case 140: push(bit(vid.options, imageBit(ImageOption::SparesOwnArmy)) ^ 1); return true;
  case 1012: push(bit(vid.state, imageBit(ImageState::MultiFrame))); return true;
  case 1013: push(int(vid.state & imageBit(ImageState::Empty))); return true;
  case 1028: push(bit(vid.state, imageBit(ImageState::OffsetKeys))); return true;
  case 22: push(vid.gamma.pack()); return true;
  case 2000: push(rpg(vid).damageType); return true;
  case 2001:
  case 2002:
  case 2003: push(rpg(vid).damageType == key - 2000 ? 1 : 0); return true;
  case 2010: {
    const int index = script.popInt();
    const UnitRPGParameters &p = rpg(vid);
    // Outside the array is no element: 0.
    push(index >= 0 && index < int(std::size(p.vulnerability)) ? whole(p.vulnerability[index]) : 0);
    return true;
  }
  case 2011:
  case 2012:
  case 2013: push(whole(rpg(vid).vulnerability[key - 2010])); return true;
  case 2020: push(whole(rpg(vid).typedDamagePercent)); return true;
  case 2021: push(rpg(vid).criticalBase); return true;
  case 2023: push(rpg(vid).intValue1); return true;
  case 2024: push(rpg(vid).intValue2); return true;
  case 2025: push(rpg(vid).lastingEffect); return true;
  case 2027: push(rpg(vid).weaponDamageType); return true;
  case 2022: push(rpg(vid).criticalChance); return true;
  case 2026: push(rpg(vid).ricochetChance); return true;
  case 2028: push(whole(std::round(rpg(vid).damageMultiplier * 100.0f - 100.0f))); return true;
  default: return false;
  }
}

void setChild(MAP &map, VID &vid, int slot, int v) {
  if (v == 0) {
    vid.childVid[slot] = 0;
    vid.child[slot] = nullptr;
    return;
  }
  // |INT_MIN| has no int: it names no image.
  const int n = v == INT32_MIN ? -1 : (v < 0 ? -v : v);
  if (!map.isVidLoaded(n)) {
    KLOG_ERROR << "Invalid SetVid child " << v;
    return;
  }
  vid.childVid[slot] = std::int16_t(v);
  vid.child[slot] = map.getVid(n);
  if (vid.child[slot]->isOptionFlag7())
    vid.options |= imageBit(ImageOption::FallsFirstGravity);
}

void setLink(MAP &map, VID &vid, int v) {
  VID *target = map.getVid(v);
  // A link back into this image's own chain would make every chain walk endless.
  if (target != MAP::defaultVid() && linkCloses(&vid, target)) {
    KLOG_ERROR << "Invalid SetVid link " << v;
    return;
  }
  vid.linkVid = target;
}

void cloneMirror(MAP &map, VID *vid, int v) {
  if (!map.isVidLoaded(v)) {
    KLOG_ERROR << "Invalid SetVid cloneMirrorFrom - " << v;
    return;
  }
  VID *source = map.getVid(v);
  if (source == vid)
    return;
  if (vid->getType() != source->getType()) {
    vid = map.replaceVid(vid->nVid, source->getType());
    if (!vid)
      return;
  }
  const std::int32_t number = vid->nVid;
  vid->cloneMirroredFrom(source);
  vid->nVid = number;
  vid->options |= imageBit(ImageOption::Bounces);
  vid->mirrorSource = v;
}

void setRangePair(MAP &map, VID &vid, int v, bool sprites) {
  vid.speed = vid.speedMax = fromPerMilleUnlimited(v);
  if (!sprites)
    return;
  map.forEachSprite(&vid, -1, [&](SPRITE *sprite) {
    if (sprite->extData)
      sprite->extData->speed = vid.speed;
  });
}

// Applies the key's set rule; false for a key SetVid does not serve.
bool set(MAP &map, VID &vid, int key, int v) {
  WeaponRecord *w = record(vid);
  auto weaponInt = [&](std::int32_t WeaponRecord::*field) {
    if (w)
      w->*field = v;
  };
  auto weaponFloat = [&](float WeaponRecord::*field, float value) {
    if (w)
      w->*field = value;
  };

  if (key >= 60 && key <= 76)
    return setChild(map, vid, key - 60, v), true;
  if (key >= 92 && key <= 108)
    return vid.animParamD[key - 92] = v, true;
  if (key >= 260 && key <= 276)
    return vid.animParamA[key - 260] = slotRaw(float(v)), true;
  if (key >= 330 && key <= 346)
    return vid.animParamB[key - 330] = slotRaw(float(v)), true;
  if (key >= 362 && key <= 378)
    return vid.animParamC[key - 362] = slotRaw(float(v)), true;
  if (key >= 292 && key <= 308)
    return vid.SetChildParameter(unsigned(key - 292), v), true;
  if (key >= 38 && key <= 41)
    return vid.SetArmyHealth(key - 38, v), true;
  if (key >= 42 && key <= 45)
    return vid.SetArmyHealthPercent(key - 42, v), true;
  if (key >= 18 && key <= 21)
    return vid.SetGamma(Gamma(v), unsigned(key - 18)), true;
  if (key >= 1014 && key <= 1017)
    return vid.SetGamma(Gamma(v), unsigned(key - 1010)), true;
  if (key >= 239 && key <= 241)
    return (&vid.linkPoint.x)[key - 239] = float(v), true;
  if (key >= 242 && key <= 244)
    return (&vid.scale.x)[key - 242] = fromPerMille(v), true;

  switch (key) {
  case 1: vid.SetHealth(v, true); return true;
  case 1029: vid.SetHealth(v, false); return true;
  case 1003: vid.SetBaseHealth(v); return true;
  case 1002: vid.SetExtraParameter(v); return true;
  case 54: vid.subKind = v; return true;
  case 26: {
    VID *link = vid.linkVid;
    WeaponRecord *target = link && link->hasDrawData() && link->weapon ? link->weapon : w;
    if (target)
      target->reference = v;
    return true;
  }
  case 59: setLink(map, vid, v); return true;
  case 52:
    if (map.isVidLoaded(v))
      map.swapVids(&vid, map.getVid(v));
    else
      KLOG_ERROR << "Invalid SetVid exchangevid " << v;
    return true;
  case 136: cloneMirror(map, &vid, v); return true;
  case 125: vid.SetReColorForArmy(std::uint32_t(v)); return true;
  case 151:
    if (v >= 0 && v < map.weaponCount) {
      vid.weaponNo = v;
      vid.weapon = map.weaponFor(v);
    }
    return true;
  case 152:
    if (w)
      w->recordFlags = (w->recordFlags & ~1u) | (std::uint32_t(v) & 1u);
    return true;
  case 324: weaponFloat(&WeaponRecord::reloadTime, fromPerMille(v)); return true;
  case 1005: weaponInt(&WeaponRecord::word2); return true;
  case 50: weaponFloat(&WeaponRecord::mass, float(v)); return true;
  case 23: weaponFloat(&WeaponRecord::pushStrength, float(v)); return true;
  case 51: weaponFloat(&WeaponRecord::searchRange, float(v)); return true;
  case 1025: weaponFloat(&WeaponRecord::searchRange, fromPerMille(v)); return true;
  case 325: weaponInt(&WeaponRecord::thinkPeriod); return true;
  case 130: weaponFloat(&WeaponRecord::firingRange, float(v)); return true;
  case 1023: weaponFloat(&WeaponRecord::firingRange, fromPerMille(v)); return true;
  case 131: weaponFloat(&WeaponRecord::aimSpread, float(v)); return true;
  case 1024: weaponFloat(&WeaponRecord::aimSpread, fromPerMille(v)); return true;
  case 55: weaponInt(&WeaponRecord::burstSize); return true;
  case 1026: weaponInt(&WeaponRecord::word13); return true;
  case 48: setRangePair(map, vid, v, true); return true;
  case 132: setRangePair(map, vid, v, false); return true;
  case 148: vid.speedMax = fromPerMilleUnlimited(v); return true;
  case 114: vid.speed2 = fromPerMilleUnlimited(v); return true;
  case 428: vid.accel = fromPerMillionUnlimited(v); return true;
  case 429: vid.accel2 = fromPerMillionUnlimited(v); return true;
  case 124:
    vid.death_DamageMin = float(v);
    if (map.getEngineVersion() < 20 && vid.death_DamageMax < vid.death_DamageMin)
      vid.death_DamageMax = vid.death_DamageMin;
    return true;
  case 1019: vid.death_DamageMin = fromPerMille(v); return true;
  case 123: vid.death_DamageMax = float(v); return true;
  case 1018: vid.death_DamageMax = fromPerMille(v); return true;
  case 134: vid.deathTime = float(v); return true;
  case 1022: vid.deathTime = fromPerMille(v); return true;
  case 1004: vid.arrivalRadius = float(v); return true;
  case 1027: vid.arrivalRadius = fromPerMille(v); return true;
  case 1006: vid.bobAmplitude = float(v); return true;
  case 1007: vid.param2 = float(v); return true;
  case 1008: vid.param3 = float(v); return true;
  case 426: vid.scriptFloats[0] = float(v); return true;
  case 427: vid.scriptFloats[1] = float(v); return true;
  case 326: vid.deathRadius = float(v) / 50000.0f; return true;
  case 1010: {
    const float scaled = map.getEngineVersion() >= 15 ? float(v) * map.healthFactor() : float(v);
    vid.scaledMaxHealth = whole(scaled);
    return true;
  }
  case 49:
    if (vid.nVid != 0) {
      vid.scriptInts[0] = v;
      vid.options |= imageBit(ImageOption::FallsFirstGravity);
    }
    return true;
  case 133: vid.scriptInts[1] = v; return true;
  case 137: vid.scriptInts[2] = v; return true;
  case 138: vid.scriptInts[3] = v; return true;
  case 147: vid.scriptInts[4] = v; return true;
  case 139: vid.scriptBytes[0] = std::uint8_t(v); return true;
  case 1033: vid.scriptBytes[1] = std::uint8_t(v); return true;
  case 1034: vid.scriptShort = std::int16_t(v); return true;
  case 58:
    vid.defaultAnimTime = std::int16_t(v);
    std::fill(std::begin(vid.animTime), std::end(vid.animTime), v);
    return true;
  case 149: vid.animTime[0] = v; return true;
  case 150: {
    // Widened: a large percentage of a large entry stays defined and is cut back to the field.
    auto grow = [v](std::int64_t x) { return x + x * v / 100; };
    vid.defaultAnimTime = std::int16_t(grow(vid.defaultAnimTime));
    for (std::int32_t &t : vid.animTime)
      t = std::int32_t(grow(t));
    return true;
  }
  case 56: vid.SetEmpty((v & 1) != 0); return true;
  case 57: setBit(vid.options, imageBit(ImageOption::Bobs), v & 1); return true;
  case 1009: setBit(vid.options, imageBit(ImageOption::SharesScale), v & 1); return true;
  case 1011: setBit(vid.options, imageBit(ImageOption::FixedLinks), v & 1); return true;
  case 1020: setBit(vid.options, imageBit(ImageOption::Guided), v & 1); return true;
  case 145: setBit(vid.options, imageBit(ImageOption::Ground), v & 1); return true;
  case 146: setBit(vid.options, imageBit(ImageOption::SparesOwnArmy), v & 1); return true;
  case 1021: setBit(vid.options2, imageBit(ImageOption2::FrameBlending), v & 1); return true;
  case 1030: setBit(vid.options2, imageBit(ImageOption2::TextureFiltering), v & 1); return true;
  case 1031: setBit(vid.options2, imageBit(ImageOption2::ScriptBit3), v & 1); return true;
  case 1032: setBit(vid.options2, imageBit(ImageOption2::NoHitReaction), v & 1); return true;
  case 1035: setBit(vid.options2, imageBit(ImageOption2::TakesNotClickable), v & 1); return true;
  case 140: setBit(vid.options, imageBit(ImageOption::SparesOwnArmy), v == 0); return true;
  case 1012: vid.state |= imageBit(ImageState::MultiFrame); return true;
  case 1013: vid.state |= imageBit(ImageState::Empty); return true;
  case 22: vid.SetGamma(Gamma(v), 8); return true;
  case 2000: rpg(vid).damageType = std::uint8_t(v); return true;
  case 2001:
  case 2002:
  case 2003: rpg(vid).damageType = std::uint8_t(key - 2000); return true;
  case 2011:
  case 2012:
  case 2013: rpg(vid).vulnerability[key - 2010] = float(v); return true;
  case 2020: rpg(vid).typedDamagePercent = float(v); return true;
  case 2021: rpg(vid).criticalBase = v; return true;
  case 2023: rpg(vid).intValue1 = v; return true;
  case 2024: rpg(vid).intValue2 = v; return true;
  case 2025: rpg(vid).lastingEffect = v; return true;
  case 2027: rpg(vid).weaponDamageType = v; return true;
  case 2022: rpg(vid).criticalChance = std::uint8_t(v); return true;
  case 2026: rpg(vid).ricochetChance = std::uint8_t(v); return true;
  case 2028: rpg(vid).damageMultiplier = (float(v) + 100.0f) / 100.0f; return true;
  default: return false;
  }
}

} // namespace

void unloadVidImages(MAP &map, SCRIPT &) {
  VID *vid = map.popVid("for UnloadVidImages");
  if (isValid(vid))
    vid->releaseIfUnused(utils::timeFromStartup());
}

void getVid(MAP &map, SCRIPT &script) {
  const int key = script.popInt();
  VID *vid = map.popVid(key == 0 ? "" : "for GetVid");
  if (!isValid(vid)) {
    script.pushInt(0);
    return;
  }
  if (!get(map, *vid, key, script))
    KLOG_ERROR << "Unknown GetVid type: " << key;
}

void setVid(MAP &map, SCRIPT &script) {
  const int value = script.popInt();
  const int key = script.popInt();
  VID *vid = map.popVid("for SetVid");
  if (!isValid(vid))
    return;
  if (!set(map, *vid, key, value))
    KLOG_ERROR << "Invalid SetVid type " << key;
}

} // namespace script_exec::vid_params
