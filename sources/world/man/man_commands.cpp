// MAN: the man's numbered commands and the ammunition questions of its second-hand weapon.
#include <algorithm>
#include <cmath>

#include "world/sprite/auto_aim.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "equipment/storage.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "world/sprite/sprite_rules.h"
#include "vid/vid.h"
#include "vid/weapon_record.h"

namespace {

// Engine versions at which the man's rules change.
constexpr int LegacyWeaponsBelow = 15;
// Below this version a pickup joins the man's int list; from it on, ACT_ADD_INT goes straight to
// changeVid.
constexpr int LegacyPickupBelow = 20;
constexpr int AimRulesBelow = 21;
constexpr int IdleRulesFrom = 10;
// A busy part (a wait this long or longer) only turns towards an aimed point.
constexpr std::uint32_t BusyWait = 99000;
// The item key the second-hand weapon keeps its ammunition under (kind 1, slot 1).
constexpr int SecondHandAmmoKey = 11;
// Skins are kept under kind 152 whatever the record's own kind.
constexpr int SkinKeyBase = 1520;
// As an ammunition capacity this value switches counting off: PartAction then pins the stored
// count to it.
constexpr int Unlimited = 999999;

// Without a map the answer is 10, which selects the rules below 15, 20 and 21 but already the
// newer idle rules.
int engineVersion() {
  MAP *map = MAP::instancePtr();
  return map ? map->getEngineVersion() : 10;
}

} // namespace

// Bit 11 is option 0x800. A null image gives false, so callers may pass vid unchecked.
bool MAN::isArmedLinkManVid(const VID *image) {
  return image && image->spriteClass == image_class::Man && image->linkVid &&
         sprite_rules::weaponOption(image->linkVid, 11);
}

// A link image numbered 13 gives index 3. The result has no upper limit and is -1 without a link
// image, so check it against 0..9 before using it as an array index.
int MAN::legacyWeaponIndex() const { return (vid && vid->linkVid) ? vid->linkVid->nVid - 10 : -1; }

// Asks UNIT directly: MAN::Action would lead to ammunition(), which calls this method again for
// the weapon in hand.
int MAN::liveAmmo() { return UNIT::Action(ACT_GET_REFERENCE, 0, 0, 0); }

// The command adds to the count, so the difference is sent: with 12 rounds live and 30 wanted, it
// passes 18.
void MAN::setLiveAmmo(int value) { UNIT::Action(ACT_GET_REFERENCE_2, value - liveAmmo(), 0, 0); }

// For set 0, getRPGParameters() is called first so that the record exists before rpgParameters is
// returned. Numbers other than 0 and 1 give null, which callers must check.
std::shared_ptr<UnitRPGParameters> MAN::getRpgParameters(int set) {
  if (set == 0) {
    getRPGParameters();
    return rpgParameters;
  }
  if (set == 1) {
    if (!secondRpgParameters)
      secondRpgParameters = std::make_shared<UnitRPGParameters>();
    return secondRpgParameters;
  }
  return {};
}

// Commands that need the man's own data end in this switch; the rest are offered to rpgCommand and
// then to UNIT. Helpers that want the plain unit behaviour call UNIT::Action, since Action would
// bring them back here.
int MAN::Action(int cmd, int p1, int p2, int p3) {
  switch (cmd) {
  case ACT_TARGET_GROUND: return aimAtPoint(p1, p2, p3);
  case ACT_PUT_ITEM:
  case ACT_PUT_SKIN: {
    equipment::Storage *store = equipment::Storage::instancePtr();
    // p1 and p2 choose the record, p3 the slot. With slot 3, an item of kind 2 goes under key 23
    // and a skin under 1523. An unknown record changes nothing.
    RecordPtr record = store ? store->getItem(p1, p2) : RecordPtr();
    if (record)
      putItem(cmd == ACT_PUT_ITEM ? itemKey(record->kind(), p3) : SkinKeyBase + p3, record, p3);
    return 0;
  }
  case ACT_ADD_INT: return legacyPickup(p1, p2, p3);
  case ACT_CHANGE_VID: return changeVid(cmd, p1, p2, p3);
  case ACT_SET_POSITION: {
    // The man moves first, so the attachments are updated from his new position.
    const int result = UNIT::Action(cmd, p1, p2, p3);
    updateAttachments();
    return result;
  }
  case ACT_SET_DAMAGE_SHARE_MILLI:
  case ACT_SET_DAMAGE_SHARE: {
    if (engineVersion() < LegacyWeaponsBelow)
      return 0;
    // Shares are kept in percent: the thousandths form turns 25500 into 25.5. The kind comes in
    // p3, and kinds 0 and 2 write the same armor share.
    const float value = cmd == ACT_SET_DAMAGE_SHARE_MILLI ? float(p1) / 1000.0f : float(p1);
    switch (p3) {
    case 0:
    case 2: armorShare = value; break;
    case 27: bootsShare = value; break;
    case 28: helmetShare = value; break;
    case 17: ignoredShare = value; break;
    default: break;
    }
    return 0;
  }
  case ACT_DAMAGE: return Damage(float(p1), p2, p3, true, false, std::int16_t(-1));
  case ACT_GET_HEALTH:
  case ACT_SET_HEALTH:
  case ACT_GET_HEALTH_MILLI:
  case ACT_SET_HEALTH_MILLI: return partHealth(cmd, p1, p2, p3);
  case ACT_GET_REFERENCE:
  case ACT_GET_REFERENCE_2: return ammunition(cmd, p1, p2, p3);
  case ACT_SET_GAMMA: setGammaAll(Gamma(p1)); return 0;
  case ACT_IDLE: return idle(cmd, p1, p2, p3);
  // Slots are kept for kind 1 alone; another kind or an index outside 0..9 answers -1.
  case ACT_GET_ITEM_SLOT: return (p1 == 1 && p2 >= 0 && p2 < 10) ? itemSlots[std::size_t(p2)] : -1;
  case ACT_CLASS_QUERY_153: return getKindSlot(p1);
  case ACT_USE_ITEM: {
    // The item must be owned whatever its kind. Kinds without a use action of their own then
    // answer 1 with no other effect.
    if (!findItem(p1, p2))
      return 0;
    switch (p1) {
    case 3: return useMedikit(p2) ? 1 : 0;
    case 7: return throwGrenade(p2) ? 1 : 0;
    case 29: return useAdrenalin(p2) ? 1 : 0;
    default: return 1;
    }
  }
  case ACT_SELECT_ITEM: return selectItem(p1, p2, p3 == 0) ? 1 : 0;
  // p2 chooses the kills made by the upper body (0) or by anything else (1). CanConvert compares
  // the chance with randomInt(999), so it is given in thousandths, not percent.
  case ACT_SET_CONVERSION_CHANCE:
    if (p2 == 0)
      bodyConversionChance = std::uint16_t(p1);
    else if (p2 == 1)
      otherConversionChance = std::uint16_t(p1);
    return 0;
  // Image number 0 turns conversion off, because CanConvert refuses it before drawing a chance.
  case ACT_SET_CONVERSION_VID:
    if (p2 == 0)
      bodyConversionVid = std::int16_t(p1);
    else if (p2 == 1)
      otherConversionVid = std::int16_t(p1);
    return 0;
  case ACT_ADD_SPEED_MODIFIER:
  case ACT_MULTIPLY_SPEED_MODIFIER: speedModifiers.set(p1, p3, cmd == ACT_MULTIPLY_SPEED_MODIFIER, float(p2)); return 1;
  case ACT_GET_SPEED_MODIFIER: {
    // p1 is the key under which the modifier was set. A missing modifier reads as 0, the same as
    // one whose value is 0.
    const equipment::TimedValues::Entry *e = speedModifiers.find(p1);
    return e ? int(e->value) : 0;
  }
  case ACT_REMOVE_SPEED_MODIFIER: return speedModifiers.remove(p1) ? 1 : 0;
  case ACT_SET_SLOW_MOTION:
    slowMotionVid = p2 == 1;
    slowMotionThreshold = p1;
    return 0;
  case ACT_SET_FOLLOW_TARGET: followTarget = std::uint8_t(p1); return 0;
  case ACT_SET_VID_FROM_CHARACTER: vidFromCharacter = p1 == 1; return 0;
  case ACT_SET_DUAL_WIELD: dualWield = p1 == 1; return 0;
  case ACT_GET_SECOND_HAND: {
    SPRITE *hand = attachment(SECOND_HAND);
    core::PointerStorage *storage = core::PointerStorage::instancePtr();
    // The sprite is handed out as an integer from the pointer storage; 0 means there is no second
    // hand or no storage.
    return (hand && storage) ? storage->acquire<SPRITE>(hand) : 0;
  }
  case ACT_SET_DUAL_WEAPON_TYPE: dualWeaponType = p1; return 0;
  case ACT_CLASS_QUERY_228: reapplyRpgParameters(p1); return 0;
  case ACT_ENTER_VEHICLE:
    if (p1 != 0)
      enterVehicle(this);
    else
      exitVehicle();
    return 0;
  case ACT_SET_NATIVE_WEAPON: nativeWeapon = p1 == 1; return 0;
  case ACT_SET_ATTACHMENT_OFFSET: {
    // Stays -1 for a kind that has no attachment, and the command then changes nothing but still
    // answers 1. With p1 = 28, p2 = 1 and p3 = 5, the helmet's y offset becomes 5.
    int a = -1;
    switch (p1) {
    case 27: a = BOOTS; break;
    case 28: a = HELMET; break;
    case 117: a = HEAD; break;
    case 122: a = TORSO; break;
    case 139: a = SUPER_WEAPON; break;
    case 124: a = SECOND_HAND; break;
    default: break;
    }
    if (a >= 0 && p2 >= 0 && p2 <= 2) {
      VECTOR &o = attachments[std::size_t(a)].offset;
      (p2 == 0 ? o.x : p2 == 1 ? o.y : o.z) = float(p3);
    }
    return 1;
  }
  case ACT_GET_RESET_COUNTER: return resetCounter;
  default: break;
  }
  // A result of 0 is valid for many parameter commands, so this flag, not the result, decides
  // whether UNIT gets the command.
  bool handled = false;
  const int result = rpgCommand(cmd, p1, p2, p3, handled);
  return handled ? result : UNIT::Action(cmd, p1, p2, p3);
}

// Works in two passes: the first switch finds which argument holds the set number and filters out
// foreign commands, the second reads or writes the set. A new command must be added to both.
int MAN::rpgCommand(int cmd, int p1, int p2, int p3, bool &handled) {
  // The set number is the last argument the command uses.
  int setNumber;
  switch (cmd) {
  case ACT_GET_CRITICAL_BASE:
  case ACT_SET_CRITICAL_BASE:
  case ACT_GET_CRITICAL_CHANCE:
  case ACT_SET_CRITICAL_CHANCE:
  case ACT_GET_DAMAGE_BONUS:
  case ACT_SET_DAMAGE_BONUS:
  case ACT_SET_DAMAGE_TYPE:
  case ACT_SET_BYTE_5:
  case ACT_SET_TYPED_DAMAGE_PERCENT:
  case ACT_SET_SOURCE_VALUE_A:
  case ACT_SET_LASTING_EFFECT:
  case ACT_SET_INT_2:
  case ACT_SET_INT_1:
  case ACT_GET_CRITICAL_BONUS:
  case ACT_SET_CRITICAL_BONUS:
  case ACT_SET_RICOCHETS:
  case ACT_SET_SOURCE_VALUE_B:
  case ACT_SET_BYTE_6:
  case ACT_SET_RICOCHET_KEEP: setNumber = p2; break;
  case ACT_SET_KIND_BONUS:
  case ACT_SET_RANGE_END:
  case ACT_SET_RANGE_START: setNumber = p3; break;
  default: return 0;
  }
  // Set before the lookup, so a command with an unknown set number ends here with 0 and does not
  // reach UNIT.
  handled = true;
  const std::shared_ptr<UnitRPGParameters> set = getRpgParameters(setNumber);
  if (!set)
    return 0;
  UnitRPGParameters &r = *set;
  switch (cmd) {
  case ACT_GET_CRITICAL_BASE: return r.criticalBase;
  case ACT_SET_CRITICAL_BASE: r.criticalBase = p1; return 0;
  case ACT_GET_CRITICAL_CHANCE: return r.criticalChance;
  // Bonuses travel as percent but are kept as multipliers: 25 is stored as 1.25 and read back as
  // 1.25 × 100 - 100 = 25, rounded to the nearest whole number.
  case ACT_GET_DAMAGE_BONUS: return int(std::lround(r.damageMultiplier * 100.0f - 100.0f));
  case ACT_GET_CRITICAL_BONUS: return int(r.criticalMultiplier * 100.0f - 100.0f);
  case ACT_SET_CRITICAL_BONUS: r.criticalMultiplier = float(p1 + 100) / 100.0f; return 0;
  // Clamped before narrowing to a byte; otherwise 300 would wrap to 44 instead of stopping at 100.
  case ACT_SET_CRITICAL_CHANCE: r.criticalChance = std::uint8_t(std::clamp(p1, 0, 100)); break;
  case ACT_SET_DAMAGE_BONUS: r.damageMultiplier = float(p1 + 100) / 100.0f; break;
  case ACT_SET_KIND_BONUS:
    r.damageKinds = std::uint32_t(p1);
    r.kindBonus = float(p2 + 100) / 100.0f;
    break;
  case ACT_SET_DAMAGE_TYPE: r.damageType = std::uint8_t(p1); break;
  case ACT_SET_BYTE_5: r.byteValue5 = std::uint8_t(p1); break;
  case ACT_SET_TYPED_DAMAGE_PERCENT: r.typedDamagePercent = float(p1); break;
  case ACT_SET_SOURCE_VALUE_A:
    r.sourceValueA = float(p1) / 1000.0f;
    // The set gets a holder for this man along with the value, so it can refer to him without
    // owning him.
    r.holder = getWeakHolder();
    break;
  case ACT_SET_LASTING_EFFECT: r.lastingEffect = p1; break;
  case ACT_SET_INT_2: r.intValue2 = p1; break;
  case ACT_SET_INT_1: r.intValue1 = p1; break;
  case ACT_SET_RICOCHETS: r.ricochets = std::uint8_t(p1); break;
  case ACT_SET_SOURCE_VALUE_B:
    r.sourceValueB = float(p1) / 1000.0f;
    r.holder = getWeakHolder();
    break;
  case ACT_SET_RANGE_END:
    r.rangeEnd = p1;
    r.rangeBonus = float(p2) / 1000.0f;
    break;
  case ACT_SET_BYTE_6: r.byteValue6 = std::uint8_t(p1); break;
  case ACT_SET_RANGE_START:
    r.rangeStart = p1;
    r.rangeEnabled = p2 == 1 ? 1 : 0;
    break;
  case ACT_SET_RICOCHET_KEEP: r.ricochetKeep = std::uint8_t(p1); break;
  default: return 0;
  }
  // Only cases that left the switch by break arrive here. The reads and the setters of critical
  // base and critical bonus have already returned, so those two change the set without reapplying
  // it.
  reapplyRpgParameters(setNumber);
  return 0;
}

int MAN::aimAtPoint(int x, int y, int z) {
  SPRITE *const body = link;
  if (!body || body->IsDying())
    return 0;
  VECTOR point{float(x), float(y), float(z)};
  float h = 0.0f;
  // Under the older rules auto aim replaces the given point with the upper body's goal and aims at
  // half its height: a goal 40 high gives h = 20. The height limit then applies to either point:
  // with the man at z 0, a point at 100 drops to 60, while one at 75 stays.
  if (engineVersion() < AimRulesBelow) {
    AutoAim *aim = AutoAim::instancePtr();
    if (aim && aim->autoAimEnabled && body->goal) {
      point = body->goal->position;
      const VID *gv = body->goal->vid;
      h = (gv && gv != SPRITE::defaultVid() && gv != MAP::defaultVid()) ? gv->size.z * 0.5f : 0.0f;
    }
    // Points far above the man are brought down to his weapon's height.
    if (point.z > position.z + 80.0f)
      point.z = position.z + 60.0f;
  }
  aimPart(body, point, h);
  SPRITE *const hand = attachment(SECOND_HAND);
  if (dualWield && hand && !hand->IsDying())
    aimPart(hand, point, h);
  SPRITE *const turret = body->link;
  // HasWeapon() is tested before the weapon record is read for its range. The turret is the sprite
  // linked behind the upper body and is used only while driving.
  if (isDriving() && turret && !turret->IsDying() && turret->HasWeapon() && turret->timer < BusyWait) {
    const float range = turret->vid->weapon->firingRange;
    // The range is measured to a point with z taken off y and without the height bonus, while the
    // shot gets the real point. For (10, 50, 20) and h = 5, the distance is to (10, 30, 20) and
    // the aim is at (10, 50, 25).
    if (distanceTo(VECTOR{point.x, point.y - point.z, point.z}) <= range)
      turret->MoveTowardsPoint(0, VECTOR{point.x, point.y, point.z + h});
  }
  return 0;
}

// Either fires at the point or only turns the part towards it. The caller must pass a part that is
// not null.
void MAN::aimPart(SPRITE *part, const VECTOR &point, float heightBonus) {
  const VECTOR target{point.x, point.y, point.z + heightBonus};
  if (part->HasWeapon() && part->moveMode() == 0 && part->timer < BusyWait) {
    // One shot a command (movement mode 4, which the shot ends): the player's fire sends one each frame
    // it is held, so the part stops firing once fire is let go.
    if (distanceTo(VECTOR{point.x, point.y - point.z, point.z}) <= part->vid->weapon->firingRange)
      part->MoveTowardsPoint(0, target);
    // An armed, ready part returns here even when the point is out of range: it neither fires nor
    // gets a probe.
    return;
  }
  // Without a weapon, or busy: a probe goal turns the part towards the point without firing.
  SPRITE *const probe = new SPRITE(target, ANGLE(0), nullptr);
  // The old goal is released only after the probe has taken its place, so the part does not point
  // at a released goal in between. The raised noRef is the part's own hold on the probe, matching
  // the Release() made when a goal is replaced.
  SPRITE *const old = part->goal;
  part->goal = probe;
  ++probe->noRef;
  part->frameHoldTime = 0;
  if (old)
    old->Release();
}

int MAN::legacyPickup(int p1, int p2, int p3) {
  // The version is tested first, so newer engines do not touch the int list here. An older engine
  // reaches changeVid only when the value was already in the list.
  if (engineVersion() >= LegacyPickupBelow || !AddIntListItemUnique(p1))
    return changeVid(ACT_ADD_INT, p1, p2, p3);
  if (p1 >= 260 && p1 <= 269) {
    const int w = p1 - 260;
    // A new weapon is taken in hand if the current one is empty, if its number is higher, or if it
    // is weapon 0. Value 263 is weapon 3, so it replaces weapon 2 at once but not a loaded weapon
    // 5.
    if (liveAmmo() == 0 || w > legacyWeaponIndex() || w == 0)
      selectWeaponSlot(w);
  }
  return 0;
}

int MAN::changeVid(int cmd, int p1, int p2, int p3) {
  if (engineVersion() < LegacyWeaponsBelow) {
    if (!vid || !vid->linkVid)
      return 0;
    // Index and count must be read before UNIT::Action changes the image, because both belong to
    // the old weapon. With link image 13 and 40 rounds live, legacyAmmo[3] becomes 40.
    const int before = legacyWeaponIndex();
    if (vid->nVid < 20 && before >= 0 && before < 10)
      legacyAmmo[std::size_t(before)] = liveAmmo();
    UNIT::Action(cmd, p1, p2, p3);
    // An image numbered above 20 starts with its own reference value; the others get back the
    // count saved for their weapon.
    if (vid && vid->nVid > 20) {
      setLiveAmmo(vid->GetReferenceValue());
    } else {
      const int after = legacyWeaponIndex();
      if (after >= 0 && after < 10)
        setLiveAmmo(legacyAmmo[std::size_t(after)]);
    }
    return 0;
  }
  // The live count is saved under the weapon's slot before the image changes, so that selecting
  // the weapon again can restore it.
  if (isArmedLinkManVid(vid) && isTableKey(1, weaponSlot))
    storedAmmo[std::size_t(itemKey(1, weaponSlot))] = liveAmmo();
  UNIT::Action(cmd, p1, p2, p3);
  if (isDriving()) {
    nativeWeapon = false;
    return 0;
  }
  if (!isArmedLinkManVid(vid)) {
    // From here the live count belongs to the image's own weapon. The flag makes ammunition()
    // answer reads of the selected slot from the stored table instead.
    nativeWeapon = true;
    if (vid)
      setLiveAmmo(vid->GetReferenceValue());
  } else {
    // Selecting the weapon again brings back its own ammunition.
    selectItem(1, weaponSlot, true);
    nativeWeapon = false;
  }
  return 0;
}

// The arguments differ by command: a read has the slot in p1 and the kind in p2, a change has the
// amount in p1, the slot in p2 and the kind in p3.
int MAN::ammunition(int cmd, int p1, int p2, int p3) {
  if (engineVersion() < LegacyWeaponsBelow) {
    const int current = legacyWeaponIndex();
    const int index = cmd == ACT_GET_REFERENCE ? p1 : p2;
    if (cmd == ACT_GET_REFERENCE_2 && p2 > 9)
      return 0;
    // Index 0 stands for the weapon in hand, whatever its number.
    if (index == 0 || index == current)
      return cmd == ACT_GET_REFERENCE ? liveAmmo() : UNIT::Action(ACT_GET_REFERENCE_2, p1, 0, 0);
    if (index < 0 || index > 9) {
      KLOG_DEBUG << "MAN ammunition " << cmd << ": legacy weapon index " << index << " outside 0..9";
      return 0;
    }
    std::int32_t &stored = legacyAmmo[std::size_t(index)];
    if (cmd == ACT_GET_REFERENCE_2)
      stored += p1;
    return stored;
  }
  const int kindArg = cmd == ACT_GET_REFERENCE ? p2 : p3;
  // Kind 0 means weapons, kind 1. Slots count from 1 here: a read with p1 = 3 and p2 = 0 means
  // slot 2, key 12, and p1 = 0 means the selected weapon slot.
  const int kind = kindArg != 0 ? kindArg : 1;
  const int slot = oneBasedSlot(cmd == ACT_GET_REFERENCE ? p1 : p2);
  // The selected weapon's rounds are in the unit, not in the table. While nativeWeapon is set,
  // reads go to the table, but changes still go to the unit.
  if (kind == 1 && slot == weaponSlot && (cmd == ACT_GET_REFERENCE_2 || !nativeWeapon))
    return cmd == ACT_GET_REFERENCE ? liveAmmo() : UNIT::Action(ACT_GET_REFERENCE_2, p1, 0, 0);
  if (!isTableKey(kind, slot)) {
    KLOG_DEBUG << "MAN ammunition " << cmd << ": kind " << kind << ", slot " << slot << " outside the tables";
    return 0;
  }
  // Stored counts keep what they are given, below zero too.
  std::int32_t &stored = storedAmmo[std::size_t(itemKey(kind, slot))];
  if (cmd == ACT_GET_REFERENCE_2)
    stored += p1;
  return stored;
}

// A read has the slot in p1 and the kind in p2; a write has the health in p1, the slot in p2 and
// the kind in p3. Kind 0 is the man himself.
int MAN::partHealth(int cmd, int p1, int p2, int p3) {
  const bool read = cmd == ACT_GET_HEALTH || cmd == ACT_GET_HEALTH_MILLI;
  if (engineVersion() < LegacyWeaponsBelow) {
    if (!read && isArmedLinkManVid(vid))
      return 0;
    return UNIT::Action(cmd, p1, p2, p3);
  }
  const int kind = read ? p2 : p3;
  // Thousandths are asked of the piece or the unit in whole units.
  auto passedOn = [&](SPRITE *target) {
    if (read) {
      // Thousandths are made from the whole-unit answer, so a reported 37 gives 37000. Writes pass
      // the command on unchanged, with p1 still in its own unit.
      const int value =
          target ? target->Action(ACT_GET_HEALTH, p1, kind, p3) : UNIT::Action(ACT_GET_HEALTH, p1, p2, p3);
      return cmd == ACT_GET_HEALTH_MILLI ? value * 1000 : value;
    }
    if (target)
      target->Action(cmd, p1, 0, kind);
    else
      return UNIT::Action(cmd, p1, p2, 0);
    return 0;
  };
  if (kind == 0)
    return passedOn(nullptr);
  const int slot = oneBasedSlot(read ? p1 : p2);
  // Only the piece in the currently worn slot has a sprite to ask. Other slots, and a worn slot
  // whose sprite is gone, fall through to the stored table.
  SPRITE *worn = nullptr;
  if (kind == 2 && slot == armorSlot)
    worn = getArmorPart();
  else if (kind == 27 && slot == bootsSlot)
    worn = attachment(BOOTS);
  else if (kind == 28 && slot == helmetSlot)
    worn = attachment(HELMET);
  if (worn)
    return passedOn(worn);
  if (!isTableKey(kind, slot)) {
    KLOG_DEBUG << "MAN part health " << cmd << ": kind " << kind << ", slot " << slot << " outside the tables";
    return 0;
  }
  // The table keeps whole units with fractions: writing 2500 thousandths stores 2.5, which reads
  // back as 2 in units and 2500 in thousandths.
  float &stored = storedPartHealth[std::size_t(itemKey(kind, slot))];
  switch (cmd) {
  case ACT_GET_HEALTH: return int(stored);
  case ACT_GET_HEALTH_MILLI: return int(stored * 1000.0f);
  case ACT_SET_HEALTH: stored = float(p1); return 0;
  default: stored = float(p1) / 1000.0f; return 0;
  }
}

int MAN::idle(int cmd, int p1, int p2, int p3) {
  if (IsDying())
    return 0;
  if (engineVersion() < IdleRulesFrom) {
    UpdateMoveAnimation();
    return 0;
  }
  if (isArmedLinkManVid(vid))
    UpdateMoveAnimation();
  // Only a man on foot gets the unit's idle step; a driving man just has his movement animation
  // updated.
  if (!isDriving())
    return UNIT::Action(cmd, p1, p2, p3);
  UpdateMoveAnimation();
  return 0;
}

// The second-hand sprite's ammunition is kept by the man, in the same table as his stored items.
// Ammunition questions from any other part get 0, and other commands are logged as errors.
int MAN::PartAction(SPRITE *part, int cmd, int p1, int p2, int p3) {
  (void)p2;
  (void)p3;
  if (cmd == ACT_GET_REFERENCE || cmd == ACT_GET_REFERENCE_2) {
    if (!part || part != attachment(SECOND_HAND))
      return 0;
    std::int32_t &stored = storedAmmo[SecondHandAmmoKey];
    if (cmd == ACT_GET_REFERENCE)
      return stored;
    if (GetAmmoCapacity() == Unlimited)
      return stored = Unlimited;
    // The stored count stops at 0 but the raw sum is returned, so the caller sees the shortfall: 2
    // rounds less 5 stores 0 and returns -3.
    const int sum = stored + p1;
    stored = std::max(sum, 0);
    return sum;
  }
  KLOG_ERROR << "Unexpected Part: " << ((part && part->vid) ? part->vid->nVid : 0) << " Action: " << cmd
             << ",  nVid = " << (vid ? vid->nVid : -1);
  return 0;
}
