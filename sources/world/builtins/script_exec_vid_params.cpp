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
#include "vid/vid_keys.h"

namespace script_exec::vid_params {
namespace {

using namespace vid_key;

// Marker that bypasses the scaling in the helpers below. It is under 2^24, so a float holds it
// exactly and comparing with == is reliable.
constexpr float Unlimited = 999999.0f;
// Bounds the walk in linkCloses, so that a chain which already loops without passing through the
// searched image still ends.
constexpr int LinkWalkLimit = 4096;

// Cuts toward zero: 2.9 gives 2 and -2.9 gives -2. The range test is negated so that NaN, which
// fails both comparisons, also takes the early return.
int whole(float f) {
  // NaN and values outside the int range give the int minimum instead of undefined behaviour.
  if (!(f > -2147483649.0f && f < 2147483648.0f))
    return INT32_MIN;
  return int(f);
}
// Scripts carry fractions as int thousandths: 1.5 is 1500. The way out cuts and does not round, so
// 0.0019 becomes 1.
int perMille(float f) { return whole(f * 1000.0f); }
float fromPerMille(int v) { return float(v) / 1000.0f; }
// The marker passes through unscaled in both directions. Without the test it would reach the
// script as roughly 999999000. On the way in, 999998 is an ordinary 999.998 and 999999 is the
// marker.
int perMilleUnlimited(float f) { return f == Unlimited ? 999999 : perMille(f); }
float fromPerMilleUnlimited(int v) { return v == 999999 ? Unlimited : fromPerMille(v); }
// The same for millionths, used by the acceleration keys: 0.5 is 500000. Here the test matters
// more, since the scaled marker would be about 10^12 and whole would turn it into INT32_MIN.
int perMillionUnlimited(float f) { return f == Unlimited ? 999999 : whole(f * 1000000.0f); }
float fromPerMillionUnlimited(int v) { return v == 999999 ? Unlimited : float(v) / 1000000.0f; }

int bit(std::uint32_t word, std::uint32_t mask) { return (word & mask) != 0 ? 1 : 0; }
void setBit(std::uint32_t &word, std::uint32_t mask, bool on) {
  if (on)
    word |= mask;
  else
    word &= ~mask;
}

// The animation slots are 32-bit words that hold the bits of a float. These two reinterpret the
// bits and convert nothing: 1.0f is the word 0x3F800000, not 1.
float slotFloat(std::uint32_t raw) { return std::bit_cast<float>(raw); }
std::uint32_t slotRaw(float f) { return std::bit_cast<std::uint32_t>(f); }

// The map's default VID counts as no VID: getVid answers 0 for it, setVid ignores it, and a link
// to it reads as 0.
bool isValid(const VID *vid) { return vid && vid != MAP::defaultVid(); }

// Asks for the parameters before using the pointer. Reads come through here too, so a mere GetVid
// of an Rpg key can create them.
UnitRPGParameters &rpg(VID &vid) {
  vid.CreateRPGParameters();
  return *vid.rpgParameters;
}

// True when following the link chain from `start` reaches `self`.
bool linkCloses(const VID *self, const VID *start) {
  // The start itself is compared first, so linking an image to itself is found at once. When the
  // limit runs out, the answer is that the chain does not reach self.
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
  // The ranges are tested before the switch, so a key inside one of them never reaches a case. A
  // branch that returns true has pushed one result.
  auto push = [&](int v) { script.pushInt(v); };
  WeaponRecord *w = record(vid);
  // Pointers to members let three small helpers serve the plain weapon fields, with the null test
  // for a missing record kept in one place.
  auto weaponInt = [&](std::int32_t WeaponRecord::*field) { push(w ? w->*field : 0); };
  auto weaponWhole = [&](float WeaponRecord::*field) { push(w ? whole(w->*field) : 0); };
  auto weaponMille = [&](float WeaponRecord::*field) { push(w ? perMille(w->*field) : 0); };

  // The offset in the range is the slot: ChildFirst + 2 reads child[2]. The answer is the child's
  // own number, so the sign that setChild keeps in childVid does not come back.
  if (key >= ChildFirst && key <= ChildLast) {
    const VID *child = vid.child[key - ChildFirst];
    push(child ? child->nVid : 0);
    return true;
  }
  // The comma runs the push, which returns nothing, and then yields true for the return. The D
  // slots are plain ints.
  if (key >= AnimParamDFirst && key <= AnimParamDLast)
    return push(vid.animParamD[key - AnimParamDFirst]), true;
  // The A, B and C slots hold float bits, so they are reinterpreted first and then cut to a whole
  // number. Pushing the word directly would give the bit pattern.
  if (key >= AnimParamAFirst && key <= AnimParamALast)
    return push(whole(slotFloat(vid.animParamA[key - AnimParamAFirst]))), true;
  if (key >= AnimParamBFirst && key <= AnimParamBLast)
    return push(whole(slotFloat(vid.animParamB[key - AnimParamBFirst]))), true;
  if (key >= AnimParamCFirst && key <= AnimParamCLast)
    return push(whole(slotFloat(vid.animParamC[key - AnimParamCFirst]))), true;
  if (key >= NoAnimFrameFirst && key <= NoAnimFrameLast)
    return push(vid.noAnimCadr[key - NoAnimFrameFirst]), true;
  if (key >= ChildParameterFirst && key <= ChildParameterLast)
    return push(vid.SFX[key - ChildParameterFirst]), true;
  if (key >= ArmyMaxHealthFirst && key <= ArmyMaxHealthLast)
    return push(vid.armyMaxHealth[key - ArmyMaxHealthFirst]), true;
  // Asked of the VID through a method, where the neighbouring ranges read a stored field.
  if (key >= ArmyLiveSpritesFirst && key <= ArmyLiveSpritesLast)
    return push(vid.GetArmyCount(key - ArmyLiveSpritesFirst)), true;
  if (key >= ArmyCountSignedFirst && key <= ArmyCountSignedLast)
    return push(vid.GetArmyCountSigned(key - ArmyCountSignedFirst)), true;
  if (key >= ArmyGammaFirst && key <= ArmyGammaLast)
    return push(vid.armyGamma[key - ArmyGammaFirst].pack()), true;
  // Continues the same gamma array from slot 4: HighArmyGammaFirst + 1 is armyGamma[5].
  if (key >= HighArmyGammaFirst && key <= HighArmyGammaLast)
    return push(vid.armyGamma[key - HighArmyGammaFirst + 4].pack()), true;
  // Indexes from x onward, so the coordinates must stay adjacent floats in key order. Reordering
  // or inserting members would silently change what a key reads; the scale below depends on the
  // same layout.
  if (key >= LinkPointFirst && key <= LinkPointLast)
    return push(whole((&vid.linkPoint.x)[key - LinkPointFirst])), true;
  if (key >= ScaleFirst && key <= ScaleLast)
    return push(perMille((&vid.scale.x)[key - ScaleFirst])), true;

  switch (key) {
  case Loaded:
  // A constant is enough: getVid has already answered 0 for a null or default VID, so reaching
  // this point is the proof.
  case LoadedToo: push(1); return true;
  case MaxHealth: push(vid.maxHealth); return true;
  case ExtraParameter: push(vid.extraParameter); return true;
  case LiveSprites:
    // Adds up armies 0 to 3; others are left out of the total.
    push(vid.GetArmyCount(0) + vid.GetArmyCount(1) + vid.GetArmyCount(2) + vid.GetArmyCount(3));
    return true;
  // The one key answered with a string; the rest push ints.
  case Name: script.pushString(vid.name); return true;
  case LayerMask: push(vid.layerMask); return true;
  case SpriteClass: push(vid.spriteClass); return true;
  case DirectionCount: push(vid.noDir); return true;
  case CollisionMask: push(vid.subKind); return true;
  case ReferenceValue: push(vid.GetReferenceValue()); return true;
  // The default VID as a target reads as 0, the same as having no link.
  case LinkVid: push(isValid(vid.linkVid) ? vid.linkVid->nVid : 0); return true;
  case WeaponNumber: push(vid.weaponNo); return true;
  case WeaponRecordFlag: push(w ? int(w->recordFlags & 1u) : 0); return true;
  case WeaponReloadTime: weaponWhole(&WeaponRecord::reloadTime); return true;
  case WeaponWord2: weaponInt(&WeaponRecord::word2); return true;
  case WeaponMass: weaponWhole(&WeaponRecord::mass); return true;
  case WeaponPushStrength: weaponWhole(&WeaponRecord::pushStrength); return true;
  case WeaponSearchRange: weaponWhole(&WeaponRecord::searchRange); return true;
  // Same field as the key above at a finer scale: a range of 2.5 reads as 2 there and as 2500
  // here. The other Mille keys pair up in the same way.
  case WeaponSearchRangeMille: weaponMille(&WeaponRecord::searchRange); return true;
  case WeaponThinkPeriod: weaponInt(&WeaponRecord::thinkPeriod); return true;
  case WeaponFiringRange: weaponWhole(&WeaponRecord::firingRange); return true;
  case WeaponFiringRangeMille: weaponMille(&WeaponRecord::firingRange); return true;
  case WeaponAimSpread: weaponWhole(&WeaponRecord::aimSpread); return true;
  case WeaponAimSpreadMille: weaponMille(&WeaponRecord::aimSpread); return true;
  case WeaponBurstSize: weaponInt(&WeaponRecord::burstSize); return true;
  case WeaponWord13: weaponInt(&WeaponRecord::word13); return true;
  // Speeds go out in thousandths and accelerations in millionths, with the marker 999999 kept as
  // it is in both.
  case Speed: push(perMilleUnlimited(vid.speed)); return true;
  case SpeedMax: push(perMilleUnlimited(vid.speedMax)); return true;
  case Speed2: push(perMilleUnlimited(vid.speed2)); return true;
  case Accel: push(perMillionUnlimited(vid.accel)); return true;
  case Accel2: push(perMillionUnlimited(vid.accel2)); return true;
  case DeathDamageMin: push(whole(vid.death_DamageMin)); return true;
  case DeathDamageMinMille: push(perMille(vid.death_DamageMin)); return true;
  case DeathDamageMax: push(whole(vid.death_DamageMax)); return true;
  case DeathDamageMaxMille: push(perMille(vid.death_DamageMax)); return true;
  case DeathTime: push(whole(vid.deathTime)); return true;
  case DeathTimeMille: push(perMille(vid.deathTime)); return true;
  case ArrivalRadius: push(whole(vid.arrivalRadius)); return true;
  case ArrivalRadiusMille: push(perMille(vid.arrivalRadius)); return true;
  case BobAmplitude: push(whole(vid.bobAmplitude)); return true;
  case Param2: push(whole(vid.param2)); return true;
  case Param3: push(whole(vid.param3)); return true;
  case ScriptFloat0: push(whole(vid.scriptFloats[0])); return true;
  case ScriptFloat1: push(whole(vid.scriptFloats[1])); return true;
  // Setting divides by 50000 and reading multiplies by 50, so a written 100000 is stored as 2.0
  // and reads back as 100.
  case DeathRadius: push(whole(vid.deathRadius * 50.0f)); return true;
  case ScaledMaxHealth:
    // From engine version 15 the stored health includes the map's factor, which is taken out again
    // here. Both directions cut: with a factor of 1.5, writing 5 stores 7, and 7 / 1.5 reads back
    // as 4.
    push(map.getEngineVersion() >= 15 ? whole(float(vid.scaledMaxHealth) / map.healthFactor()) : vid.scaledMaxHealth);
    return true;
  case ScriptInt0: push(vid.scriptInts[0]); return true;
  case ScriptInt1: push(vid.scriptInts[1]); return true;
  case ScriptInt2: push(vid.scriptInts[2]); return true;
  case ScriptInt3: push(vid.scriptInts[3]); return true;
  case ScriptInt4: push(vid.scriptInts[4]); return true;
  case ScriptByte0: push(vid.scriptBytes[0]); return true;
  case ScriptByte1: push(vid.scriptBytes[1]); return true;
  case ScriptShort: push(vid.scriptShort); return true;
  case DefaultAnimTime: push(vid.defaultAnimTime); return true;
  case FirstAnimTime: push(vid.animTime[0]); return true;
  case Empty: push(bit(vid.state, imageBit(ImageState::Empty))); return true;
  case Bobs: push(bit(vid.options, imageBit(ImageOption::Bobs))); return true;
  case HurtWhenPushed: push(bit(vid.options, imageBit(ImageOption::HurtWhenPushed))); return true;
  case FixedLinks: push(bit(vid.options, imageBit(ImageOption::FixedLinks))); return true;
  case Guided: push(bit(vid.options, imageBit(ImageOption::Guided))); return true;
  case Ground: push(bit(vid.options, imageBit(ImageOption::Ground))); return true;
  case SparesOwnArmy: push(bit(vid.options, imageBit(ImageOption::SparesOwnArmy))); return true;
  case FrameBlending: push(bit(vid.options2, imageBit(ImageOption2::FrameBlending))); return true;
  case TextureFiltering: push(bit(vid.options2, imageBit(ImageOption2::TextureFiltering))); return true;
  case ScriptBit3: push(bit(vid.options2, imageBit(ImageOption2::ScriptBit3))); return true;
  case NoHitReaction: push(bit(vid.options2, imageBit(ImageOption2::NoHitReaction))); return true;
  case TakesNotClickable: push(bit(vid.options2, imageBit(ImageOption2::TakesNotClickable))); return true;
  // The same bit as SparesOwnArmy, inverted by the XOR: a set bit gives 0.
  case OwnArmyNotSpared: push(bit(vid.options, imageBit(ImageOption::SparesOwnArmy)) ^ 1); return true;
  case MultiFrame: push(bit(vid.state, imageBit(ImageState::MultiFrame))); return true;
  // Pushes the masked word itself, so a set bit gives the mask's value and not necessarily 1 as
  // the Empty key does.
  case EmptyMask: push(int(vid.state & (imageBit(ImageState::Empty)))); return true;
  case OffsetKeys: push(bit(vid.state, imageBit(ImageState::OffsetKeys))); return true;
  case CommonGamma: push(vid.gamma.pack()); return true;
  case RpgDamageType: push(rpg(vid).damageType); return true;
  // Neighbouring keys each ask about one damage type: the distance from RpgDamageType is the type
  // compared with the stored one.
  case RpgDamageTypeIsFirst:
  case RpgDamageTypeIsFirst + 1:
  case RpgDamageTypeIsLast: push(rpg(vid).damageType == key - RpgDamageType ? 1 : 0); return true;
  case RpgVulnerability: {
    // This key takes an extra operand. It is popped after the key and the VID, so the script has
    // to push the index before both of them.
    const int index = script.popInt();
    const UnitRPGParameters &p = rpg(vid);
    // Outside the array is no element: 0.
    push(index >= 0 && index < int(std::size(p.vulnerability)) ? whole(p.vulnerability[index]) : 0);
    return true;
  }
  // Here the index is part of the key, counted from RpgVulnerability, so no further operand is
  // popped.
  case RpgVulnerabilityFirst:
  case RpgVulnerabilityFirst + 1:
  case RpgVulnerabilityLast: push(whole(rpg(vid).vulnerability[key - RpgVulnerability])); return true;
  case RpgTypedDamagePercent: push(whole(rpg(vid).typedDamagePercent)); return true;
  case RpgCriticalBase: push(rpg(vid).criticalBase); return true;
  case RpgIntValue1: push(rpg(vid).intValue1); return true;
  case RpgIntValue2: push(rpg(vid).intValue2); return true;
  case RpgLastingEffect: push(rpg(vid).lastingEffect); return true;
  case RpgWeaponDamageType: push(rpg(vid).weaponDamageType); return true;
  case RpgCriticalChance: push(rpg(vid).criticalChance); return true;
  case RpgRicochetChance: push(rpg(vid).ricochetChance); return true;
  // A multiplier is shown as a percentage on top of 100: 1.25 gives 25 and 0.5 gives -50. Rounding
  // comes first because the float result can land just under the whole number, and cutting would
  // then lose one.
  case RpgDamageMultiplier: push(whole(std::round(rpg(vid).damageMultiplier * 100.0f - 100.0f))); return true;
  default: return false;
  }
}

// Keeps two views of a child: childVid stores the number with its sign, and child points to the
// image of its absolute value. For -12 that is -12 and image 12. Zero clears both, so they stay in
// step.
void setChild(MAP &map, VID &vid, int slot, int v) {
  if (v == 0) {
    vid.childVid[slot] = 0;
    vid.child[slot] = nullptr;
    return;
  }
  // |INT_MIN| has no int: it names no image.
  const int n = v == INT32_MIN ? -1 : (v < 0 ? -v : v);
  // A number that is not loaded is logged and leaves the slot as it was.
  if (!map.isVidLoaded(n)) {
    KLOG_ERROR << "Invalid SetVid child " << v;
    return;
  }
  vid.childVid[slot] = std::int16_t(v);
  vid.child[slot] = map.getVid(n);
  // The option is switched on by such a child but not switched off here when the child is later
  // replaced or cleared.
  if (vid.child[slot]->isOptionFlag7())
    vid.options |= imageBit(ImageOption::FallsFirstGravity);
}

void setLink(MAP &map, VID &vid, int v) {
  // The default VID skips the loop test and is stored as the target, which LinkVid then reads as
  // 0. A refused link leaves the old one in place.
  VID *target = map.getVid(v);
  // A link back into this image's own chain would make every chain walk endless.
  if (target != MAP::defaultVid() && linkCloses(&vid, target)) {
    KLOG_ERROR << "Invalid SetVid link " << v;
    return;
  }
  vid.linkVid = target;
}

// Takes a pointer because the image may be replaced by another object on the way; after that the
// caller's VID must not be used again.
void cloneMirror(MAP &map, VID *vid, int v) {
  if (!map.isVidLoaded(v)) {
    KLOG_ERROR << "Invalid SetVid cloneMirrorFrom - " << v;
    return;
  }
  VID *source = map.getVid(v);
  if (source == vid)
    return;
  // The types have to match before the copy, so a different one is first exchanged for an object
  // of the source's type under the same number.
  if (vid->getType() != source->getType()) {
    vid = map.replaceVid(vid->nVid, source->getType());
    if (!vid)
      return;
  }
  // Saved before the copy and put back after it, so the image keeps its own number whatever the
  // copy writes. The source's number is remembered in mirrorSource.
  const std::int32_t number = vid->nVid;
  vid->cloneMirroredFrom(source);
  vid->nVid = number;
  vid->options |= imageBit(ImageOption::Bounces);
  vid->mirrorSource = v;
}

// Writes one value to both speed and speedMax. The Speed key also passes it on to existing sprites
// of the image, while SpeedOnly stops at the image.
void setRangePair(MAP &map, VID &vid, int v, bool sprites) {
  vid.speed = vid.speedMax = fromPerMilleUnlimited(v);
  if (!sprites)
    return;
  map.forEachSprite(&vid, -1, [&](SPRITE *sprite) {
    // Sprites without this extra data have no speed of their own to update.
    if (sprite->extData)
      sprite->extData->speed = vid.speed;
  });
}

// Applies the key's set rule; false for a key SetVid does not serve.
bool set(MAP &map, VID &vid, int key, int v) {
  // Read once at the start. The WeaponNumber case changes vid.weapon, but it returns straight
  // away, so the old pointer is not used after that.
  WeaponRecord *w = record(vid);
  // Without a weapon record the write is dropped quietly and set still returns true, because the
  // key itself is known.
  auto weaponInt = [&](std::int32_t WeaponRecord::*field) {
    if (w)
      w->*field = v;
  };
  auto weaponFloat = [&](float WeaponRecord::*field, float value) {
    if (w)
      w->*field = value;
  };

  // The first half of the comma does the work and the second gives the result. As in get, ranges
  // come before the switch and the offset in the range is the slot.
  if (key >= ChildFirst && key <= ChildLast)
    return setChild(map, vid, key - ChildFirst, v), true;
  if (key >= AnimParamDFirst && key <= AnimParamDLast)
    return vid.animParamD[key - AnimParamDFirst] = v, true;
  // The int becomes a float first and then its bits: 3 is stored as the bits of 3.0f, which get
  // turns back into 3.
  if (key >= AnimParamAFirst && key <= AnimParamALast)
    return vid.animParamA[key - AnimParamAFirst] = slotRaw(float(v)), true;
  if (key >= AnimParamBFirst && key <= AnimParamBLast)
    return vid.animParamB[key - AnimParamBFirst] = slotRaw(float(v)), true;
  if (key >= AnimParamCFirst && key <= AnimParamCLast)
    return vid.animParamC[key - AnimParamCFirst] = slotRaw(float(v)), true;
  if (key >= ChildParameterFirst && key <= ChildParameterLast)
    return vid.SetChildParameter(unsigned(key - ChildParameterFirst), v), true;
  if (key >= ArmyMaxHealthFirst && key <= ArmyMaxHealthLast)
    return vid.SetArmyHealth(key - ArmyMaxHealthFirst, v), true;
  if (key >= ArmyMaxHealthPercentFirst && key <= ArmyMaxHealthPercentLast)
    return vid.SetArmyHealthPercent(key - ArmyMaxHealthPercentFirst, v), true;
  if (key >= ArmyGammaFirst && key <= ArmyGammaLast)
    return vid.SetGamma(Gamma(v), unsigned(key - ArmyGammaFirst)), true;
  if (key >= HighArmyGammaFirst && key <= HighArmyGammaLast)
    return vid.SetGamma(Gamma(v), unsigned(key - HighArmyGammaFirst + 4)), true;
  if (key >= LinkPointFirst && key <= LinkPointLast)
    return (&vid.linkPoint.x)[key - LinkPointFirst] = float(v), true;
  // Thousandths, so 1500 sets a scale of 1.5.
  if (key >= ScaleFirst && key <= ScaleLast)
    return (&vid.scale.x)[key - ScaleFirst] = fromPerMille(v), true;

  switch (key) {
  case MaxHealth: vid.SetHealth(v, true); return true;
  case MaxHealthRefilled: vid.SetHealth(v, false); return true;
  case BaseMaxHealth: vid.SetBaseHealth(v); return true;
  case ExtraParameter: vid.SetExtraParameter(v); return true;
  case CollisionMask: vid.subKind = v; return true;
  case ReferenceValue: {
    VID *link = vid.linkVid;
    // The linked image's weapon is preferred, if the link has draw data and a weapon. Otherwise
    // the image's own record takes the value, and with neither it is dropped.
    WeaponRecord *target = link && link->hasDrawData() && link->weapon ? link->weapon : w;
    if (target)
      target->reference = v;
    return true;
  }
  case LinkVid: setLink(map, vid, v); return true;
  case Exchange:
    // The number is checked first, so an image that is not loaded is logged and nothing is
    // exchanged.
    if (map.isVidLoaded(v))
      map.swapVids(&vid, map.getVid(v));
    else
      KLOG_ERROR << "Invalid SetVid exchangevid " << v;
    return true;
  case CloneMirror: cloneMirror(map, &vid, v); return true;
  case ArmyRecolour: vid.SetReColorForArmy(std::uint32_t(v)); return true;
  case WeaponNumber:
    // The number and the record pointer change together or not at all: a value outside 0 to
    // weaponCount - 1 leaves both alone.
    if (v >= 0 && v < map.weaponCount) {
      vid.weaponNo = v;
      vid.weapon = map.weaponFor(v);
    }
    return true;
  case WeaponRecordFlag:
    if (w)
      w->recordFlags = (w->recordFlags & ~1u) | (std::uint32_t(v) & 1u);
    return true;
  // Written in thousandths but read whole: 1500 stores 1.5, which GetVid reports as 1.
  case WeaponReloadTime: weaponFloat(&WeaponRecord::reloadTime, fromPerMille(v)); return true;
  case WeaponWord2: weaponInt(&WeaponRecord::word2); return true;
  case WeaponMass: weaponFloat(&WeaponRecord::mass, float(v)); return true;
  case WeaponPushStrength: weaponFloat(&WeaponRecord::pushStrength, float(v)); return true;
  case WeaponSearchRange: weaponFloat(&WeaponRecord::searchRange, float(v)); return true;
  case WeaponSearchRangeMille: weaponFloat(&WeaponRecord::searchRange, fromPerMille(v)); return true;
  case WeaponThinkPeriod: weaponInt(&WeaponRecord::thinkPeriod); return true;
  case WeaponFiringRange: weaponFloat(&WeaponRecord::firingRange, float(v)); return true;
  case WeaponFiringRangeMille: weaponFloat(&WeaponRecord::firingRange, fromPerMille(v)); return true;
  case WeaponAimSpread: weaponFloat(&WeaponRecord::aimSpread, float(v)); return true;
  case WeaponAimSpreadMille: weaponFloat(&WeaponRecord::aimSpread, fromPerMille(v)); return true;
  case WeaponBurstSize: weaponInt(&WeaponRecord::burstSize); return true;
  case WeaponWord13: weaponInt(&WeaponRecord::word13); return true;
  case Speed: setRangePair(map, vid, v, true); return true;
  case SpeedOnly: setRangePair(map, vid, v, false); return true;
  case SpeedMax: vid.speedMax = fromPerMilleUnlimited(v); return true;
  case Speed2: vid.speed2 = fromPerMilleUnlimited(v); return true;
  case Accel: vid.accel = fromPerMillionUnlimited(v); return true;
  case Accel2: vid.accel2 = fromPerMillionUnlimited(v); return true;
  case DeathDamageMin:
    vid.death_DamageMin = float(v);
    // Before engine version 20 a higher minimum pulls the maximum up with it: with a maximum of
    // 10, setting 15 makes both 15. The Mille key and the maximum's own keys do no such
    // adjustment.
    if (map.getEngineVersion() < 20 && vid.death_DamageMax < vid.death_DamageMin)
      vid.death_DamageMax = vid.death_DamageMin;
    return true;
  case DeathDamageMinMille: vid.death_DamageMin = fromPerMille(v); return true;
  case DeathDamageMax: vid.death_DamageMax = float(v); return true;
  case DeathDamageMaxMille: vid.death_DamageMax = fromPerMille(v); return true;
  case DeathTime: vid.deathTime = float(v); return true;
  case DeathTimeMille: vid.deathTime = fromPerMille(v); return true;
  case ArrivalRadius: vid.arrivalRadius = float(v); return true;
  case ArrivalRadiusMille: vid.arrivalRadius = fromPerMille(v); return true;
  case BobAmplitude: vid.bobAmplitude = float(v); return true;
  case Param2: vid.param2 = float(v); return true;
  case Param3: vid.param3 = float(v); return true;
  case ScriptFloat0: vid.scriptFloats[0] = float(v); return true;
  case ScriptFloat1: vid.scriptFloats[1] = float(v); return true;
  case DeathRadius: vid.deathRadius = float(v) / 50000.0f; return true;
  case ScaledMaxHealth: {
    // Counterpart of the division in get: from version 15 the factor is multiplied in before the
    // value is cut to an int.
    const float scaled = map.getEngineVersion() >= 15 ? float(v) * map.healthFactor() : float(v);
    vid.scaledMaxHealth = whole(scaled);
    return true;
  }
  case ScriptInt0:
    // Image number 0 ignores this key but still reports it as known. For other images the write
    // also switches on an option bit, which writing 0 does not take back.
    if (vid.nVid != 0) {
      vid.scriptInts[0] = v;
      vid.options |= imageBit(ImageOption::FallsFirstGravity);
    }
    return true;
  case ScriptInt1: vid.scriptInts[1] = v; return true;
  case ScriptInt2: vid.scriptInts[2] = v; return true;
  case ScriptInt3: vid.scriptInts[3] = v; return true;
  case ScriptInt4: vid.scriptInts[4] = v; return true;
  case ScriptByte0: vid.scriptBytes[0] = std::uint8_t(v); return true;
  case ScriptByte1: vid.scriptBytes[1] = std::uint8_t(v); return true;
  case ScriptShort: vid.scriptShort = std::int16_t(v); return true;
  case DefaultAnimTime:
    // The default is cut to 16 bits while the entries keep the full int: 70000 leaves 4464 here
    // and 70000 in each of the entries.
    vid.defaultAnimTime = std::int16_t(v);
    std::fill(std::begin(vid.animTime), std::end(vid.animTime), v);
    return true;
  case FirstAnimTime: vid.animTime[0] = v; return true;
  case AnimTimesPercent: {
    // Widened: a large percentage of a large entry stays defined and is cut back to the field.
    auto grow = [v](std::int64_t x) { return x + x * v / 100; };
    vid.defaultAnimTime = std::int16_t(grow(vid.defaultAnimTime));
    for (std::int32_t &t : vid.animTime)
      t = std::int32_t(grow(t));
    return true;
  }
  case Empty: vid.SetEmpty((v & 1) != 0); return true;
  // The on/off keys look at the lowest bit of the value, so 1 and 3 switch on while 0 and 2 switch
  // off.
  case Bobs: setBit(vid.options, imageBit(ImageOption::Bobs), v & 1); return true;
  case SharesScale: setBit(vid.options, imageBit(ImageOption::SharesScale), v & 1); return true;
  case FixedLinks: setBit(vid.options, imageBit(ImageOption::FixedLinks), v & 1); return true;
  case Guided: setBit(vid.options, imageBit(ImageOption::Guided), v & 1); return true;
  case Ground: setBit(vid.options, imageBit(ImageOption::Ground), v & 1); return true;
  case SparesOwnArmy: setBit(vid.options, imageBit(ImageOption::SparesOwnArmy), v & 1); return true;
  case FrameBlending: setBit(vid.options2, imageBit(ImageOption2::FrameBlending), v & 1); return true;
  case TextureFiltering: setBit(vid.options2, imageBit(ImageOption2::TextureFiltering), v & 1); return true;
  case ScriptBit3: setBit(vid.options2, imageBit(ImageOption2::ScriptBit3), v & 1); return true;
  case NoHitReaction: setBit(vid.options2, imageBit(ImageOption2::NoHitReaction), v & 1); return true;
  case TakesNotClickable: setBit(vid.options2, imageBit(ImageOption2::TakesNotClickable), v & 1); return true;
  // Inverted, and tested against zero instead of by the lowest bit: 0 sets the bit, and other
  // values, 2 included, clear it.
  case OwnArmyNotSpared: setBit(vid.options, imageBit(ImageOption::SparesOwnArmy), v == 0); return true;
  // The value is not looked at here or in EmptyMask below: both can set their bit but not clear
  // it.
  case MultiFrame: vid.state |= imageBit(ImageState::MultiFrame); return true;
  case EmptyMask: vid.state |= imageBit(ImageState::Empty); return true;
  // Goes through SetGamma like the army gammas, with index 8 in place of an army slot.
  case CommonGamma: vid.SetGamma(Gamma(v), 8); return true;
  case RpgDamageType: rpg(vid).damageType = std::uint8_t(v); return true;
  case RpgDamageTypeIsFirst:
  case RpgDamageTypeIsFirst + 1:
  // The key alone chooses the type and the value is ignored, so writing 0 selects it just as 1
  // does.
  case RpgDamageTypeIsLast: rpg(vid).damageType = std::uint8_t(key - RpgDamageType); return true;
  case RpgVulnerabilityFirst:
  case RpgVulnerabilityFirst + 1:
  case RpgVulnerabilityLast: rpg(vid).vulnerability[key - RpgVulnerability] = float(v); return true;
  case RpgTypedDamagePercent: rpg(vid).typedDamagePercent = float(v); return true;
  case RpgCriticalBase: rpg(vid).criticalBase = v; return true;
  case RpgIntValue1: rpg(vid).intValue1 = v; return true;
  case RpgIntValue2: rpg(vid).intValue2 = v; return true;
  case RpgLastingEffect: rpg(vid).lastingEffect = v; return true;
  case RpgWeaponDamageType: rpg(vid).weaponDamageType = v; return true;
  // Kept in 8 bits, so 300 would be stored as 44.
  case RpgCriticalChance: rpg(vid).criticalChance = std::uint8_t(v); return true;
  case RpgRicochetChance: rpg(vid).ricochetChance = std::uint8_t(v); return true;
  // Inverse of the percentage in get: 25 stores 1.25, 0 stores 1.0 and -100 stores 0.
  case RpgDamageMultiplier: rpg(vid).damageMultiplier = (float(v) + 100.0f) / 100.0f; return true;
  default: return false;
  }
}

} // namespace

// The image is popped in any case and then skipped if it is null or the default one. The current
// time goes along for the release decision, which the VID makes itself.
void unloadVidImages(MAP &map, SCRIPT &) {
  VID *vid = map.popVid("for UnloadVidImages");
  if (isValid(vid))
    vid->releaseIfUnused(utils::timeFromStartup());
}

void getVid(MAP &map, SCRIPT &script) {
  const int key = script.popInt();
  // The key comes off first because it decides the text given to popVid: Loaded is a question
  // about whether the image exists, so it passes an empty one.
  VID *vid = map.popVid(key == Loaded ? "" : "for GetVid");
  if (!isValid(vid)) {
    // An invalid image answers 0 for whichever key was asked, and for Loaded this is the actual
    // "no".
    script.pushInt(0);
    return;
  }
  if (!get(map, *vid, key, script))
    KLOG_ERROR << "Unknown GetVid type: " << key;
}

// Value, key and image are popped before the image is checked, so the three operands leave the
// stack even when the call does nothing. The script pushes them in the opposite order.
void setVid(MAP &map, SCRIPT &script) {
  const int value = script.popInt();
  const int key = script.popInt();
  VID *vid = map.popVid("for SetVid");
  if (!isValid(vid))
    return;
  // False means an unknown key. A refused value under a known key returns true, and where it is
  // reported, the rule itself does the logging.
  if (!set(map, *vid, key, value))
    KLOG_ERROR << "Invalid SetVid type " << key;
}

} // namespace script_exec::vid_params
