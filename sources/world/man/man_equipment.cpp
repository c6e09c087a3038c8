// MAN equipment: items by kind and slot, weapons and ammunition, armour, attachment sprites, skins and used-up items.
#include <vector>

#include "core/log.h"
#include "equipment/game_item.h"
#include "equipment/script_access.h"
#include "equipment/storage.h"
#include "world/man/man.h"
#include "world/map/map.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace {

// Store shelves the man reads.
constexpr int CharacterCategory = 13;
constexpr int WeaponSlotCategory = 39;
// Skins are kept under their own kind whatever the record is.
constexpr int SkinKind = 152;
// A legacy weapon counts as owned when the int list holds this base plus its index: weapon 3 needs
// 263.
constexpr int LegacyWeaponBase = 260;

// A null record reads as 0, so callers can chain lookups without testing the record first.
int field(const MAN::RecordPtr &record, int key, int level = 0) { return record ? record->getField(key, level) : 0; }

equipment::Storage *store() { return equipment::Storage::instancePtr(); }

// The ammunition of the weapon in hand, as the unit counts it.
int handAmmo(MAN &man) { return man.UNIT::Action(ACT_GET_REFERENCE, 0, 0, 0); }
// The unit is sent the difference, not the total: with 12 in hand and 30 wanted, it gets 18.
void setHandAmmo(MAN &man, int value) { man.UNIT::Action(ACT_GET_REFERENCE_2, value - handAmmo(man), 0, 0); }

// The image of the number; the default image when it is not loaded.
VID *imageOrDefault(MAP *map, int number) {
  return map && map->isVidLoaded(number) ? map->getVid(number) : MAP::defaultVid();
}

} // namespace

// Only the tail of the head's chain and the uplink of s change. Whatever hangs behind s comes
// along, so a detached run of sprites can be added in one call. The head must not be null, and s
// must not be in the chain already, or the links would form a loop.
void appendToChain(SPRITE *head, SPRITE *s) {
  SPRITE *last = head;
  while (last->link)
    last = last->link;
  last->link = s;
  s->uplink = last;
}

MAN::ItemPtr MAN::findItem(int kind, int slot) const {
  // Keys are kind × 10 + slot: a slot outside 0..9 would name another kind's item.
  if (slot < 0 || slot >= TableSlots)
    return {};
  const auto found = items.find(itemKey(kind, slot));
  return found == items.end() ? ItemPtr() : found->second;
}

// A kind without a case answers 0, which is also a valid slot, so the result alone does not tell
// that something is worn there.
int MAN::getKindSlot(int kind) const {
  switch (kind) {
  case 1: return weaponSlot;
  case 2: return armorSlot;
  case 3: return medikitSlot;
  case 7: return grenadeSlot;
  case 29: return adrenalinSlot;
  case 17: return characterSlot;
  case 6: return droneSlot;
  case 27: return bootsSlot;
  case 28: return helmetSlot;
  case 117: return headSlot;
  case 122: return torsoSlot;
  case 139: return superWeaponSlot;
  case 124: return secondHandSlot;
  default: return 0;
  }
}

// The first source that applies wins: the network character's index, then the override set by a
// character skin, then the item in the character slot. The first two do not fall through to the
// item when the store has no record.
MAN::RecordPtr MAN::getCharacterRecord() {
  equipment::Storage *const s = store();
  if (networkCharacter)
    return s ? s->getItem(CharacterCategory, networkCharacterIndex) : RecordPtr();
  if (characterOverrideIndex != -1)
    return s ? s->getItem(CharacterCategory, characterOverrideIndex) : RecordPtr();
  const ItemPtr item = findItem(17, characterSlot);
  return item ? item->record : RecordPtr();
}

// The target gets its own copy, so later changes to it leave the man's set alone. With raise the
// weapon's step is added to the critical chance; without keepChance the chance ends at 0 whatever
// raise did. A missing source set leaves the target's old parameters in place.
void MAN::copyRpgParametersTo(SPRITE *target, int set, bool raise, bool keepChance) {
  const std::shared_ptr<UnitRPGParameters> source = getRpgParameters(set);
  if (!target || !source)
    return;
  auto copy = std::make_shared<UnitRPGParameters>(*source);
  if (raise)
    copy->criticalChance = std::uint8_t(copy->criticalChance + copy->chanceStepForLink());
  if (!keepChance)
    copy->criticalChance = 0;
  target->rpgParameters = std::move(copy);
}

void MAN::reapplyRpgParameters(int set) {
  if (set == 0)
    copyRpgParametersTo(upperBody(), 0, true, true);
  else if (set == 1)
    copyRpgParametersTo(attachment(SECOND_HAND), 1, true, true);
}

// Needs an armour item in the current slot; without one the answer is null even if a part still
// hangs in the chain. The first sprite showing the item's own image wins, otherwise the last one
// showing the image remembered in armorPartVid.
SPRITE *MAN::getArmorPart() {
  const ItemPtr armor = findItem(2, armorSlot);
  if (!armor || !armor->record)
    return nullptr;
  const int number = field(armor->record, 23);
  SPRITE *byPartVid = nullptr;
  for (SPRITE *s = upperBody(); s; s = s->link) {
    if (s->vidNumber() == number)
      return s;
    if (s->vidNumber() == armorPartVid)
      byPartVid = s;
  }
  return byPartVid;
}

// Asks no item, only the remembered image, so applySkin can still find a part when getArmorPart
// gives none.
SPRITE *MAN::findArmorPartByVid() {
  SPRITE *found = nullptr;
  for (SPRITE *s = upperBody(); s; s = s->link)
    if (s->vidNumber() == armorPartVid)
      found = s;
  return found;
}

int MAN::getSlotItemId(int slot) {
  const ItemPtr item = findItem(1, slot);
  return item && item->record ? int(item->record->hash()) : 0;
}

// Each of the ten entries in itemSlots is an index on the weapon slot shelf, and the entry's own
// position becomes the weapon slot. This goes straight to selectWeapon, so no item is marked
// selected or unselected.
bool MAN::equipItemInSlot(int index) {
  if (index < 0 || index >= 10)
    return false;
  equipment::Storage *const s = store();
  return selectWeapon(s ? s->getItem(WeaponSlotCategory, itemSlots[std::size_t(index)]) : RecordPtr(), index);
}

int MAN::getWeaponSlotCount() {
  MAP *const map = MAP::instancePtr();
  if (!map || map->getEngineVersion() < 13)
    return 10;
  return equipment::getItemFieldByName(40, 9, STRING(), 0);
}

// Gives -1 and logs an error when the script, or the function with the prefixed name, is not
// there. Callers must test for a negative index before calling.
int MAN::getManFunc(const ManFunc &name) {
  MAP *const map = MAP::instancePtr();
  const STRING full = STRING("character_") + name.str();
  const int index = map && map->script ? map->script->getFunctionIndex(full, true) : -1;
  if (index == -1)
    KLOG_ERROR << "Missing funcName = " << full.c_str();
  return index;
}

int MAN::weaponCriticalHit(const RecordPtr &character, int weaponKind) {
  static const ManFunc criticalHit("WEAPON_CRITICAL_HIT");
  if (!character)
    return 0;
  const int index = getManFunc(criticalHit);
  if (index < 0)
    return 0;
  // An index of 0 or more proves that the map and its script exist, so neither is tested again
  // here.
  return MAP::instance().script->callFunction(index, script::StackObject(character->category()),
                                              script::StackObject(field(character, 43)),
                                              script::StackObject(weaponKind));
}

// The index found last time is kept between calls as a hint for the next lookup. The result is
// false both when the script has no such function and when the function returns 0.
bool MAN::raiseWeaponSlotChange(int index) {
  static int hint = -1;
  MAP *const map = MAP::instancePtr();
  if (!map || !map->script)
    return false;
  const int function = map->script->getFunctionIndexAssisted(STRING("on_weapon_slot_CHANGE"), hint, false);
  if (function < 0)
    return false;
  hint = function;
  return map->script->callFunction(function, script::StackObject(this), script::StackObject(index),
                                   script::StackObject(0)) != 0;
}

// Steps run in a fixed order: unselect the old item, fit the new one, then mark it selected. The
// old item must go first, because getKindSlot can only name it until the switch below overwrites
// the slot.
bool MAN::selectItem(int kind, int slot, bool unselectPrevious) {
  const ItemPtr item = findItem(kind, slot);
  if (!item || !item->record)
    return false;
  if (kind >= 0 && kind < TableKinds) {
    // The first selection of a kind only sets the flag: there is no earlier item to unselect, and
    // the slot field does not yet stand for a choice.
    if (!selectedKinds[std::size_t(kind)]) {
      selectedKinds[std::size_t(kind)] = true;
    } else if (unselectPrevious) {
      if (const ItemPtr previous = findItem(kind, getKindSlot(kind))) {
        previous->selected = false;
        previous->unselect();
      }
      // Choosing any weapon also ends the second hand's choice; -1 marks that hand as empty.
      if (kind == 1 && secondWeaponSlot >= 0) {
        if (const ItemPtr second = findItem(1, secondWeaponSlot)) {
          second->selected = false;
          second->unselect();
        }
        secondWeaponSlot = -1;
      }
    }
  }
  const RecordPtr &record = item->record;
  switch (kind) {
  case 1:
    if (!selectWeapon(record, slot))
      return false;
    break;
  case 2:
  case 202:
    if (!selectArmor(record, slot))
      return false;
    break;
  case 27:
  case 206:
    if (!createBootsSprite(record, slot))
      return false;
    break;
  case 28:
  case 203:
    createAttachedSprite0(record);
    helmetSlot = slot;
    break;
  case 117:
    createAttachedSprite1(record);
    headSlot = slot;
    break;
  case 122:
    createAttachedSprite2(record);
    torsoSlot = slot;
    break;
  case 139:
    createAttachedSprite3(record);
    superWeaponSlot = slot;
    break;
  case 124:
    createAttachedSprite4(record);
    secondHandSlot = slot;
    break;
  case 3: medikitSlot = slot; break;
  case 7: grenadeSlot = slot; break;
  case 29: adrenalinSlot = slot; break;
  case 6: droneSlot = slot; break;
  case 17:
    // The slot is set before the image update, since getCharacterRecord looks the character up
    // through it.
    characterSlot = slot;
    updateVidFromCharacter(0);
    break;
  case SkinKind:
    if (!applySkin(record))
      return false;
    break;
  default: break;
  }
  // Reached only when the fitting did not fail: the early returns above leave the item unmarked
  // and its select() uncalled.
  item->selected = true;
  item->select();
  return true;
}

// Puts a weapon in one hand: saves the old ammunition, changes the body image, loads the new
// count, then sets the damage parameters and the weapon sprite. Calls from selectItem and
// equipItemInSlot both end here.
bool MAN::selectWeapon(const RecordPtr &record, int slot) {
  if (!record)
    return false;
  MAP *const map = MAP::instancePtr();
  // With two weapons, odd slots belong to the second hand: slot 3 gives hand 1, slot 4 gives hand
  // 0. Without dualWield it is hand 0 for every slot.
  const int hand = dualWield && slot % 2 == 1 ? 1 : 0;
  // Saved before anything changes, while the unit still counts the old weapon's rounds. For kind 1
  // and slot 3 the count goes under key 13.
  if (weaponSlot >= 0 && !nativeWeapon && !networkCharacter && isTableKey(record->kind(), weaponSlot))
    storedAmmo[std::size_t(itemKey(record->kind(), weaponSlot))] = handAmmo(*this);
  SPRITE *const second = attachment(SECOND_HAND);
  SPRITE *const part = hand == 1 && second ? second : upperBody();
  if (!part)
    return false;
  const RecordPtr character = getCharacterRecord();
  if (!character)
    return false;
  if (hand == 0) {
    if (!nativeWeapon) {
      // The weapon's type picks the level of the character's body image field, so one character
      // can have a different body for each type.
      const int type = dualWield ? dualWeaponType : field(record, 30);
      const int body = field(character, networkCharacter ? 431 : 57, type);
      if (vidFromCharacter) {
        part->Action(ACT_CHANGE_VID, body, -1, -1);
        part->SetDirection(direction, false);
        // linkVid must follow the body's image: selectWeaponSlot refuses to act when the two
        // differ.
        if (vid && map)
          vid->linkVid = map->getVid(body);
      }
    }
    if (!networkCharacter && isTableKey(record->kind(), slot))
      setHandAmmo(*this, storedAmmo[std::size_t(itemKey(record->kind(), slot))]);
    weaponSlot = slot;
  } else {
    secondWeaponSlot = slot;
  }
  copyRpgParametersTo(part, hand, true, true);
  const int kind = field(record, 109);
  // The copy was made with the previous weapon's step, so the man's set and the sprite's copy are
  // both brought up to date. The set keeps chance and step apart, and only the copy holds the sum:
  // chance 10 and step 5 give the sprite 15, while the set stays at 10 and steps never pile up.
  if (part->rpgParameters) {
    const std::shared_ptr<UnitRPGParameters> set = getRpgParameters(hand);
    set->chanceStepForLink() = std::uint8_t(weaponCriticalHit(character, kind));
    set->weaponDamageType = kind;
    part->rpgParameters->criticalChance = std::uint8_t(set->criticalChance + set->chanceStepForLink());
    part->rpgParameters->weaponDamageType = kind;
  }
  if (part->link) {
    const int shown = field(record, 23);
    part->link->Action(ACT_CHANGE_VID, shown, -1, -1);
    // A weapon that shows the body's own image gives the image no link to itself: its sprites would
    // make one another without end.
    if (part->vid && map && map->getVid(shown) != part->vid)
      part->vid->linkVid = map->getVid(shown);
  }
  // Picked up by refreshWeaponDirection in the movement step, which turns the sprites once and
  // clears it.
  weaponChanged = true;
  return true;
}

// An index out of range falls back to weapon 0. From engine version 15 the script decides; below
// it, the body's image number is the weapon index plus 10, and the change is made here.
bool MAN::selectWeaponSlot(int index) {
  if (index < 0 || index >= getWeaponSlotCount())
    index = 0;
  SPRITE *const body = upperBody();
  if (!body || !vid || body->vid != vid->linkVid)
    return false;
  MAP *const map = MAP::instancePtr();
  if (map && map->getEngineVersion() >= 15)
    return raiseWeaponSlotChange(index);
  // Body image 13 means weapon 3 is in hand. The result can be negative, so it is checked again
  // before it indexes legacyAmmo.
  const int current = body->vidNumber() - 10;
  if (body->vidNumber() > 20 || !IntListContains(LegacyWeaponBase + index) || index >= 10)
    return false;
  if (current >= 0 && current < 10)
    legacyAmmo[std::size_t(current)] = handAmmo(*this);
  body->Action(ACT_CHANGE_VID, index + 10, 0, 0);
  if (map)
    vid->linkVid = map->getVid(index + 10);
  setHandAmmo(*this, legacyAmmo[std::size_t(index)]);
  return true;
}

// Gives the man the image his character record names at this level, keeping health and speed.
// False means that the image is not character driven or the record is missing; true also covers
// the cases where nothing had to change.
bool MAN::updateVidFromCharacter(int index) {
  if (!vidFromCharacter)
    return false;
  const RecordPtr character = getCharacterRecord();
  if (!character || !vid)
    return false;
  const float speedNow = GetSpeed();
  int key = 58;
  if (networkCharacter)
    key = 432;
  else if (slowMotionVid && int(speedNow * 1000.0f) < slowMotionThreshold && speedNow > 0.0f)
    key = 505;
  const int number = field(character, key, index);
  if (vidNumber() == number || speedNow == 0.0f)
    return true;
  // Read before the image changes and put back after it, so that changing clothes neither heals
  // nor hurts the man nor alters his own speed.
  const int maxHealth = int(GetMaxHealth());
  const float kept = health;
  const float ownSpeed = SPRITE::GetSpeed();
  Action(ACT_CHANGE_VID, number, -1, -1);
  if (vid)
    vid->SetHealth(maxHealth, true);
  SetHealth(kept);
  if (extData)
    extData->speed = ownSpeed;
  return true;
}

// An existing part only changes its image; otherwise a new one is made with the health stored for
// the slot. armorSlot still names the old armour until the end, and both getArmorPart and the
// health saved below depend on that.
bool MAN::selectArmor(const RecordPtr &record, int slot) {
  const int shown = field(record, 23);
  if (SPRITE *part = getArmorPart()) {
    if (isTableKey(record->kind(), armorSlot))
      storedPartHealth[std::size_t(itemKey(record->kind(), armorSlot))] = float(part->Action(ACT_GET_HEALTH, 0, 0, 0));
    part->Action(ACT_CHANGE_VID, shown, -1, -1);
    armorPartVid = shown;
  } else {
    const float kept =
        isTableKey(record->kind(), slot) ? storedPartHealth[std::size_t(itemKey(record->kind(), slot))] : 0.0f;
    MAP *const map = MAP::instancePtr();
    SPRITE *made = nullptr;
    if (SPRITE *body = upperBody(); body && map) {
      // What hangs behind the weapon sprite goes back after the new part.
      SPRITE *behind = body->link ? body->link->link : nullptr;
      if (behind) {
        behind->uplink->link = nullptr;
        behind->uplink = nullptr;
      }
      made = map->CreateSprite(imageOrDefault(map, shown), body->position, body->direction, body, false);
      if (made) {
        appendToChain(body, made);
        made->Action(ACT_SET_HEALTH, int(kept), 0, 0);
      }
      if (behind && !behind->uplink)
        appendToChain(this, behind);
    }
    armorPartVid = shown;
    if (!made) {
      armorSlot = slot;
      return false;
    }
  }
  // The armour chooses which level of the character's image the man wears, and the level is kept
  // in armorVidIndex once the change succeeds.
  const int index = field(record, 54);
  if (!updateVidFromCharacter(index))
    return false;
  armorSlot = slot;
  armorVidIndex = index;
  return true;
}

// A piece already there changes image and keeps its offset; the offset is read from the record
// only when a sprite is made.
bool MAN::attachSprite(Attachment which, const RecordPtr &record) {
  const int shown = field(record, 23);
  AttachedSprite &slot = attachments[which];
  if (SPRITE *existing = slot.sprite()) {
    existing->Action(ACT_CHANGE_VID, shown, 0, 0);
  } else {
    MAP *const map = MAP::instancePtr();
    // Made far outside the map, and so out of sight until updateAttachments brings it to the man.
    SPRITE *made = map ? map->CreateSprite(imageOrDefault(map, shown), VECTOR{-10000.0f, -10000.0f, -10000.0f},
                                           ANGLE(0), nullptr, false)
                       : nullptr;
    if (!made)
      return false;
    slot.holder = made->getWeakHolder();
    // Worn pieces are moved by the man: they take no tact of their own.
    if (which != SECOND_HAND)
      made->flags |= F_DESTROYING;
    slot.offset = VECTOR{float(field(record, 241)), float(field(record, 242)), float(field(record, 243))};
  }
  if (which == SECOND_HAND)
    slot.sprite()->flags2 |= F2_HERO_PART;
  return true;
}

bool MAN::createBootsSprite(const RecordPtr &record, int slot) {
  if (!attachSprite(BOOTS, record))
    return false;
  bootsSlot = slot;
  return true;
}

bool MAN::createAttachedSprite0(const RecordPtr &record) { return attachSprite(HELMET, record); }
bool MAN::createAttachedSprite1(const RecordPtr &record) { return attachSprite(HEAD, record); }
bool MAN::createAttachedSprite2(const RecordPtr &record) { return attachSprite(TORSO, record); }
bool MAN::createAttachedSprite3(const RecordPtr &record) { return attachSprite(SUPER_WEAPON, record); }
bool MAN::createAttachedSprite4(const RecordPtr &record) { return attachSprite(SECOND_HAND, record); }

// Field 591 tells which kind of piece the skin is for. Armour, helmet and boots change image at
// once, while a character skin only sets the override that getCharacterRecord prefers over the
// worn item. A piece that is not worn still counts as success.
bool MAN::applySkin(const RecordPtr &record) {
  if (!record)
    return false;
  const int shown = field(record, 23);
  SPRITE *target = nullptr;
  switch (field(record, 591)) {
  case 202:
    target = getArmorPart();
    if (!target)
      target = findArmorPartByVid();
    break;
  case 203: target = attachment(HELMET); break;
  case 206: target = attachment(BOOTS); break;
  case 17:
    if (equipment::Storage *s = store()) {
      const int index = s->getItemIndex(record.get());
      if (index != -1)
        characterOverrideIndex = index;
    }
    break;
  default: break;
  }
  if (target)
    target->Action(ACT_CHANGE_VID, shown, -1, -1);
  return true;
}

// The record and stored count of an item to use up; null when it cannot be used.
MAN::RecordPtr MAN::usableItem(int kind, int slot) {
  // The callers lean on these tests: they index the stored counts and use the upper body without
  // checking again.
  if (!upperBody() || !isTableKey(kind, slot) || storedAmmo[std::size_t(itemKey(kind, slot))] <= 0)
    return {};
  const ItemPtr item = findItem(kind, slot);
  return item ? item->record : RecordPtr();
}

// An effect sprite over the upper body, which carries it.
SPRITE *MAN::makeBodyEffect(const RecordPtr &record) {
  MAP *const map = MAP::instancePtr();
  SPRITE *const body = upperBody();
  if (!map || !body)
    return nullptr;
  // Raised by the height of the body's image: a body at z 10 with height 40 puts the effect at 50.
  const float raise = body->vid ? body->vid->size.z : 0.0f;
  const VECTOR at{body->position.x, body->position.y, body->position.z + raise};
  SPRITE *const effect = map->CreateSprite(imageOrDefault(map, field(record, 23)), at, body->direction, body, false);
  if (effect)
    appendToChain(body, effect);
  return effect;
}

// The effect's maximum health is the amount healed, and the bonus counts only when that reaches
// the maximum. With maximum 100, health 60 and bonus 20, an effect of 50 gives 120, while one of
// 30 gives 90.
bool MAN::useMedikit(int slot) {
  const RecordPtr record = usableItem(3, slot);
  if (!record)
    return false;
  const int bonus = int(storedPartHealth[std::size_t(itemKey(3, slot))]);
  const float maxHealth = GetMaxHealth();
  // At full health a kit without a bonus would be wasted, so it is kept.
  if (bonus == 0 && health == maxHealth)
    return false;
  SPRITE *const effect = makeBodyEffect(record);
  if (!effect)
    return false;
  const float sum = effect->GetMaxHealth() + health;
  SetHealth(sum >= maxHealth ? maxHealth + float(bonus) : sum);
  --storedAmmo[std::size_t(itemKey(3, slot))];
  return true;
}

bool MAN::throwGrenade(int slot) {
  const RecordPtr record = usableItem(7, slot);
  MAP *const map = MAP::instancePtr();
  SPRITE *const body = upperBody();
  if (!record || !map)
    return false;
  SPRITE *const grenade =
      map->CreateSprite(imageOrDefault(map, field(record, 23)), body->position, body->direction, nullptr, false);
  if (!grenade)
    return false;
  // A grenade takes the first hand's parameters with a critical chance of 0, then its own damage
  // type from the record.
  copyRpgParametersTo(grenade, 0, false, false);
  if (grenade->rpgParameters)
    grenade->rpgParameters->weaponDamageType = field(record, 109);
  if (body->goal && body->goal != grenade->goal) {
    SPRITE *const old = grenade->goal;
    grenade->goal = body->goal;
    // The new goal's reference is counted before the old one is released.
    ++grenade->goal->noRef;
    grenade->frameHoldTime = 0;
    if (old)
      old->Release();
  }
  grenade->SetNetSynchronized(true);
  // The effects must be played before the delete below: the sprite lives only within this call.
  grenade->PlayAnimationEffects(8, nullptr);
  delete grenade;
  --storedAmmo[std::size_t(itemKey(7, slot))];
  return true;
}

bool MAN::useAdrenalin(int slot) {
  // The count drops only once the effect sprite exists, so a failed use costs nothing.
  const RecordPtr record = usableItem(29, slot);
  if (!record || !makeBodyEffect(record))
    return false;
  --storedAmmo[std::size_t(itemKey(29, slot))];
  return true;
}

// The sprites hold copies of the man's two sets, so each set is changed first and then copied out
// again to its hand.
void MAN::setBulletStopInGoal(bool on) {
  resetCounter = 0;
  getRpgParameters(0)->bulletStopInGoal() = on;
  copyRpgParametersTo(upperBody(), 0, true, true);
  getRpgParameters(1)->bulletStopInGoal() = on;
  copyRpgParametersTo(attachment(SECOND_HAND), 1, true, true);
}

// A null record or a refused slot leaves the item already under the key untouched.
void MAN::putItem(int key, const RecordPtr &record, int slot) {
  if (!record)
    return;
  // Keys are kind × 10 + slot: a slot outside 0..9 would overwrite another kind's item.
  if (slot < 0 || slot >= TableSlots) {
    KLOG_DEBUG << "MAN::putItem: slot " << slot << " outside 0..9, item under key " << key << " refused";
    return;
  }
  // The old item leaves first: UNSELECT when selected, then SAVE.
  items.erase(key);
  items[key] = std::make_shared<equipment::GameItem>(record, slot);
}
