// Ability records: their keys, level-count hooks and the copy of key 294, which takes the weapon and
// ability parts of any ability and leaves a unit or super ability's own fields alone.
#include "equipment/weapon_ability.h"

#include "equipment/copy_rule.h"
#include "equipment/key_entries.h"
#include "equipment/keyed_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Adds the ability keys on top of the weapon keys. Each class handles its own keys first and
// passes the rest to its base, so a key travels from unit or super ability to ability to weapon,
// and a key unknown to all of them ends in the weapon's warning. Setter and getter must claim the
// same keys at the same layer. Level counts travel the same way, so arrays of every layer keep one
// length.
constexpr const char *AbilitySet = "equipment::Ability::setField_impl";
constexpr const char *AbilityGet = "equipment::Ability::getField_impl";
constexpr const char *SuperSet = "equipment::SuperAbility::setField_impl";
constexpr const char *SuperGet = "equipment::SuperAbility::getField_impl";

} // namespace

// Both arrays get entries 0 to n, with 0 in new ones. The base call must stay: without it the
// weapon's per-level arrays would keep their old length.
void Ability::setLevelCount_impl(int n) {
  range141.resize(std::size_t(n + 1), 0);
  levels174.resize(std::size_t(n + 1), 0);
  Weapon::setLevelCount_impl(n);
}

void Ability::setField_impl(int key, int v1, int v2, const STRING &text) {
  switch (key) {
  case 141: setKeyEntry(range141, AbilitySet, key, v1, v2, v2); return;
  case 174: setKeyEntry(levels174, AbilitySet, key, v1, v2, v2); return;
  case 184: hidden184 = v1; return;
  // This is the ability's own field, apart from the private one of the same name in Weapon. The
  // getter takes the key here as well, so a read finds what was written.
  case 216: hidden216 = v1; return;
  case 217: flag217 = v1 == 1; return;
  case 261: flag261 = v1 == 1; return;
  case EQUIPMENT_TEMPLATE: copyFromTemplate<Ability, true>(*this, v1, v2); return;
  default: Weapon::setField_impl(key, v1, v2, text); return;
  }
}

int Ability::getField_impl(int key, int num) const {
  switch (key) {
  case 141: return getKeyEntry(range141, AbilityGet, key, num);
  case 174: return getKeyEntry(levels174, AbilityGet, key, num);
  case 184: return hidden184;
  case 216: return hidden216;
  case 217: return flag217 ? 1 : 0;
  case 261: return flag261 ? 1 : 0;
  default: return Weapon::getField_impl(key, num);
  }
}

// Keys 241 to 243 are caught before they reach Weapon and fill this class's own offsets, not the
// weapon's. There is no level-count hook because no field here is per level.
void UnitAbility::setField_impl(int key, int v1, int v2, const STRING &text) {
  switch (key) {
  case 241: offsetX = float(v1); return;
  case 242: offsetY = float(v1); return;
  case 243: offsetZ = float(v1); return;
  case 536: image536 = imageFacts(v1).number; return;
  case 540: image540 = imageFacts(v1).number; return;
  case 262: castTime = v1; return;
  case 264: rechargeTime = v1; return;
  case 538: delayTime = v1; return;
  case 539: value539 = v1; return;
  case 528: flag528 = v1 == 1; return;
  case 529: flag529 = v1 == 1; return;
  case 530: flag530 = v1 == 1; return;
  case 531: flag531 = v1 == 1; return;
  case 533: flag533 = v1 == 1; return;
  case 537: flag537 = v1 == 1; return;
  default: Ability::setField_impl(key, v1, v2, text); return;
  }
}

int UnitAbility::getField_impl(int key, int num) const {
  switch (key) {
  case 241: return floatToInt(offsetX);
  case 242: return floatToInt(offsetY);
  case 243: return floatToInt(offsetZ);
  case 536: return image536;
  case 540: return image540;
  case 262: return castTime;
  case 264: return rechargeTime;
  case 538: return delayTime;
  case 539: return value539;
  case 528: return flag528 ? 1 : 0;
  case 529: return flag529 ? 1 : 0;
  case 530: return flag530 ? 1 : 0;
  case 531: return flag531 ? 1 : 0;
  case 533: return flag533 ? 1 : 0;
  case 537: return flag537 ? 1 : 0;
  default: return Ability::getField_impl(key, num);
  }
}

// Sizes the one array this class adds, then lets the ability and weapon layers size theirs to the
// same n + 1 entries.
void SuperAbility::setLevelCount_impl(int n) {
  levels56.resize(std::size_t(n + 1), 0);
  Ability::setLevelCount_impl(n);
}

void SuperAbility::setField_impl(int key, int v1, int v2, const STRING &text) {
  switch (key) {
  case 56: setKeyEntry(levels56, SuperSet, key, v1, v2, v2); return;
  case 263: image263 = imageFacts(v1).number; return;
  // Unlike key 263, which keeps a single number, this image takes both arguments, and the getter
  // uses num to choose what to return.
  case 199: setImage(image199, v1, v2); return;
  // Keys 262 and 264 also exist in UnitAbility, but the two classes are siblings and share no
  // storage for them.
  case 262: value262 = v1; return;
  case 264: value264 = v1; return;
  case 265: value265 = v1; return;
  default: Ability::setField_impl(key, v1, v2, text); return;
  }
}

int SuperAbility::getField_impl(int key, int num) const {
  switch (key) {
  case 56: return getKeyEntry(levels56, SuperGet, key, num);
  case 263: return image263;
  case 199: return getImage(image199, num);
  case 262: return value262;
  case 264: return value264;
  case 265: return value265;
  default: return Ability::getField_impl(key, num);
  }
}

} // namespace equipment
