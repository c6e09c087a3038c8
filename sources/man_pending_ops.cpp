// Least bodies of the man's equipment and damage operations; each is replaced where its own behaviour is built.
#include "core/log.h"
#include "man.h"

// Looks up the pair of kind and slot under one combined key. A miss gives an empty pointer and
// adds no entry to the map.
MAN::ItemPtr MAN::findItem(int kind, int slot) const {
  auto it = items.find(itemKey(kind, slot));
  return it == items.end() ? ItemPtr() : it->second;
}

// Kinds without a slot field fall through to 0, which a listed kind also returns while its field
// holds 0, so the result alone does not tell whether the kind is known.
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

MAN::RecordPtr MAN::getCharacterRecord() { return {}; }

// Gives the target its own copy of one of the man's parameter sets, so the changes to the critical
// chance below never reach the man's set. Set 0 is refreshed by getRpgParameters before copying,
// and set 1 is created there on first use. For other sets or a null target nothing happens, and
// the target keeps the parameters it had.
void MAN::copyRpgParametersTo(SPRITE *target, int set, bool raise, bool keepChance) {
  std::shared_ptr<UnitRPGParameters> source = getRpgParameters(set);
  if (!target || !source)
    return;
  auto copy = std::make_shared<UnitRPGParameters>(*source);
  // The sum is cut to eight bits: a chance of 20 with a step of 5 gives 25, while 250 with a step
  // of 10 gives 4.
  if (raise)
    copy->criticalChance = std::uint8_t(copy->criticalChance + copy->chanceStepForLink());
  // Comes after the raise, so without keepChance the copy ends at 0 whatever raise was.
  if (!keepChance)
    copy->criticalChance = 0;
  target->rpgParameters = std::move(copy);
}

// Set 0 goes to the upper body and set 1 to the second hand; other sets do nothing. Each call
// copies the man's set afresh instead of raising what the part already holds. A part that is null
// is skipped inside copyRpgParametersTo.
void MAN::reapplyRpgParameters(int set) {
  if (set == 0)
    copyRpgParametersTo(upperBody(), 0, true, true);
  else if (set == 1)
    copyRpgParametersTo(attachment(SECOND_HAND), 1, true, true);
}

SPRITE *MAN::getArmorPart() { return nullptr; }
SPRITE *MAN::findArmorPartByVid() { return nullptr; }
int MAN::getSlotItemId(int /*slot*/) { return 0; }
bool MAN::equipItemInSlot(int /*index*/) { return false; }
int MAN::getWeaponSlotCount() { return 10; }
int MAN::getManFunc(const ManFunc & /*name*/) { return -1; }
int MAN::weaponCriticalHit(const RecordPtr & /*character*/, int /*weaponKind*/) { return 0; }
bool MAN::raiseWeaponSlotChange(int /*index*/) { return false; }
bool MAN::selectItem(int /*kind*/, int /*slot*/, bool /*unselectPrevious*/) { return false; }
bool MAN::selectWeapon(const RecordPtr & /*record*/, int /*slot*/) { return false; }
bool MAN::selectWeaponSlot(int /*index*/) { return false; }
bool MAN::updateVidFromCharacter(int /*index*/) { return false; }
bool MAN::selectArmor(const RecordPtr & /*record*/, int /*slot*/) { return false; }
bool MAN::createBootsSprite(const RecordPtr & /*record*/, int /*slot*/) { return false; }
bool MAN::createAttachedSprite0(const RecordPtr & /*record*/) { return false; }
bool MAN::createAttachedSprite1(const RecordPtr & /*record*/) { return false; }
bool MAN::createAttachedSprite2(const RecordPtr & /*record*/) { return false; }
bool MAN::createAttachedSprite3(const RecordPtr & /*record*/) { return false; }
bool MAN::createAttachedSprite4(const RecordPtr & /*record*/) { return false; }
bool MAN::applySkin(const RecordPtr & /*record*/) { return false; }
bool MAN::useMedikit(int /*slot*/) { return false; }
bool MAN::throwGrenade(int /*slot*/) { return false; }
bool MAN::useAdrenalin(int /*slot*/) { return false; }
// The flag is ignored: switching on and switching off both clear the counter.
void MAN::setBulletStopInGoal(bool /*on*/) { resetCounter = 0; }
// Stores nothing, so a later findItem does not see the record.
void MAN::putItem(int key, const RecordPtr & /*record*/, int /*slot*/) {
  KLOG_DEBUG << "MAN::putItem: no game items yet for key " << key;
}

// The qualified call runs the SPRITE version directly, passing over any override in the classes
// between.
int MAN::Damage(float amount, int attacker, int armorDamage, bool flagA, bool flagB, std::int16_t kind) {
  return SPRITE::Damage(amount, attacker, armorDamage, flagA, flagB, kind);
}

// The whole amount comes back, so the armour part takes nothing off the damage.
float MAN::damageArmorPart(SPRITE * /*part*/, int /*attacker*/, int /*armorDamage*/, float amount, float /*percent*/) {
  return amount;
}
