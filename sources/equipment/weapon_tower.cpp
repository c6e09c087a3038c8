// Tower records: their keys, level-count hooks, the tower copy (key 219) and the hero tower's link.
#include "equipment/weapon_tower.h"

#include <cstdint>

#include "equipment/copy_rule.h"
#include "equipment/key_entries.h"
#include "equipment/storage.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Holds three records that answer to overlapping keys. A tower keeps its own fields and passes
// unknown keys to its weapon part. A hero tower writes to itself but reads most keys from the
// record it is linked to through key 211, which must be set before those reads give anything but
// -1. The level table has no weapon part and knows only seven per-level keys and two flags.
// Per-level arrays are sized by the level-count hooks, while some lists have a length key of their
// own.
constexpr const char *TowerSet = "equipment::Tower::setField_impl";
constexpr const char *TowerGet = "equipment::Tower::getField_impl";
constexpr const char *TowerGetString = "equipment::Tower::getStringField_impl";
constexpr const char *HeroSet = "equipment::HeroTower::setField_impl";
constexpr const char *HeroGetString = "equipment::HeroTower::getStringField_impl";
constexpr const char *TableSet = "equipment::TowerLevelTable::setField_impl";
constexpr const char *TableGet = "equipment::TowerLevelTable::getField_impl";

} // namespace

// Gives levels 0 to n to each per-level array of the tower and then of its weapon part. list179,
// texts126 and table237 are left out: keys 178 and 125 size the first two, and the third has a
// fixed size.
void Tower::setLevelCount_impl(int n) {
  const std::size_t size = std::size_t(n + 1);
  range141.resize(size, 0);
  levels174.resize(size, 0);
  levels220.resize(size, 0);
  hidden222.resize(size);
  hidden223.resize(size);
  hidden224.resize(size);
  Weapon::setLevelCount_impl(n);
}

void Tower::setField_impl(int key, int v1, int v2, const STRING &text) {
  switch (key) {
  // Key 178 sets the length of the list whose entries key 179 writes, so a script has to send it
  // first. Keys 125 and 126 form the same kind of pair for texts.
  case 178: resizeAll(v1, TowerSet, "fieldKey = 178", v2, list179); return;
  case 179: setKeyEntry(list179, TowerSet, key, v1, v2, v2); return;
  case 141: setKeyEntry(range141, TowerSet, key, v1, v2, v2); return;
  case 174: setKeyEntry(levels174, TowerSet, key, v1, v2, v2); return;
  case 220: setKeyEntry(levels220, TowerSet, key, v1, v2, v2); return;
  // The value is wrapped to match the element type of the list, while the plain number is still
  // passed along as the last argument.
  case 222: setKeyEntry(hidden222, TowerSet, key, v1, ScrambledInt(v2), v2); return;
  case 223: setKeyEntry(hidden223, TowerSet, key, v1, ScrambledInt(v2), v2); return;
  case 224: setKeyEntry(hidden224, TowerSet, key, v1, ScrambledInt(v2), v2); return;
  // The table is a std::array of ten, so its indices run from 0 to 9 whatever the level count.
  case 237: setKeyEntry(table237, TowerSet, key, v1, v2, v2); return;
  case 172: value172 = v1; return;
  case 173: value173 = v1; return;
  case 181: value181 = v1; return;
  case 210: value210 = v1; return;
  case 238: value238 = v1; return;
  case 170: hidden170 = v1; return;
  case 171: hidden171 = v1; return;
  case 197: hidden197 = v1; return;
  case 198: hidden198 = v1; return;
  case 266: hidden266 = v1; return;
  case 182: setImage(image182, v1, v2); return;
  case 195: setImage(image195, v1, v2); return;
  case 196: setImage(image196, v1, v2); return;
  case 199: setImage(image199, v1, v2); return;
  case 209: setImage(image209, v1, v2); return;
  case 258: setImage(image258, v1, v2); return;
  case 183: image183 = imageFacts(v1).number; return;
  case 200: flag200 = v1 == 1; return;
  case 201: flag201 = v1 == 1; return;
  case 244: flag244 = v1 == 1; return;
  case 125: resizeAll(v1, TowerSet, "fieldKey = 125", v2, texts126); return;
  case 126: setKeyEntry(texts126, TowerSet, key, v1, text, v2); return;
  case 233: text233 = text; return;
  case EQUIPMENT_PARENT: copyFromParent<Tower>(*this, v1); return;
  // Key 294 has no case above, so it lands in Weapon, which sees this record as a plain weapon.
  default: Weapon::setField_impl(key, v1, v2, text); return;
  }
}

// Length keys 178 and 125 report the current size and ignore num. Key 218 multiplies the key 174
// entry by the weapon's key 17 entry at the same level: 4 and 25 give 100. Since it is never
// stored, a change to either array shows in the next read.
int Tower::getField_impl(int key, int num) const {
  switch (key) {
  case 178: return int(list179.size());
  case 179: return getKeyEntry(list179, TowerGet, key, num);
  case 141: return getKeyEntry(range141, TowerGet, key, num);
  case 174: return getKeyEntry(levels174, TowerGet, key, num);
  case 220: return getKeyEntry(levels220, TowerGet, key, num);
  case 222: return getKeyEntry(hidden222, TowerGet, key, num);
  case 223: return getKeyEntry(hidden223, TowerGet, key, num);
  case 224: return getKeyEntry(hidden224, TowerGet, key, num);
  case 237: return getKeyEntry(table237, TowerGet, key, num);
  case 172: return value172;
  case 173: return value173;
  case 181: return value181;
  case 210: return value210;
  case 238: return value238;
  case 170: return hidden170;
  case 171: return hidden171;
  case 197: return hidden197;
  case 198: return hidden198;
  case 266: return hidden266;
  case 182: return getImage(image182, num);
  case 195: return getImage(image195, num);
  case 196: return getImage(image196, num);
  case 199: return getImage(image199, num);
  case 209: return getImage(image209, num);
  case 258: return getImage(image258, num);
  case 183: return image183;
  case 200: return flag200 ? 1 : 0;
  case 201: return flag201 ? 1 : 0;
  case 244: return flag244 ? 1 : 0;
  case 125: return int(texts126.size());
  // Computed on every read, never stored; wraps as a 32-bit product like the weapon's damage.
  case 218: return int(std::int64_t(getKeyEntry(levels174, TowerGet, key, num)) * Weapon::getField_impl(17, num));
  default: return Weapon::getField_impl(key, num);
  }
}

// Only key 126 uses num, as the index of the text. An unknown key gives a warning and an empty
// text instead of being passed to Weapon.
STRING Tower::getStringField_impl(int key, int num) const {
  if (key == 126)
    return guardedText(texts126, num, TowerGetString, "fieldKey = 126");
  if (key == 233)
    return text233;
  warnGetNotAccepted(TowerGetString, key);
  return STRING();
}

// Weapon keys land in the hero tower's own weapon part, yet the getter reads only key 23 from
// there. Key 12, for example, is stored here but read from the linked record.
void HeroTower::setField_impl(int key, int v1, int v2, const STRING &text) {
  switch (key) {
  case 172: value172 = v1; return;
  case 181: value181 = v1; return;
  case 210: value210 = v1; return;
  case 170: hidden170 = v1; return;
  case 171: hidden171 = v1; return;
  case 197: hidden197 = v1; return;
  case 198: hidden198 = v1; return;
  case 199: setImage(image199, v1, v2); return;
  case 209: setImage(image209, v1, v2); return;
  case 200: flag200 = v1 == 1; return;
  case 201: flag201 = v1 == 1; return;
  case 125: resizeAll(v1, HeroSet, "fieldKey = 125", v2, texts126); return;
  case 126: setKeyEntry(texts126, HeroSet, key, v1, text, v2); return;
  // Not wrapped like the copy keys: the fetched record, or none, stays the storage's current record.
  case 211: {
    // With no storage the link is set to an empty record, so an earlier link is dropped, not kept.
    Storage *const storage = Storage::instancePtr();
    link = storage ? storage->getItem(v1, v2) : Storage::Record();
    return;
  }
  default: Weapon::setField_impl(key, v1, v2, text); return;
  }
}

// Keys with a case are answered from this record; everything else is asked of the linked one.
// Computed keys work through the link too: key 94 is multiplied from the linked record's own
// arrays.
int HeroTower::getField_impl(int key, int num) const {
  switch (key) {
  case 172: return value172;
  case 181: return value181;
  case 210: return value210;
  case 170: return hidden170;
  case 171: return hidden171;
  case 197: return hidden197;
  case 198: return hidden198;
  case 199: return getImage(image199, num);
  case 209: return getImage(image209, num);
  case 200: return flag200 ? 1 : 0;
  case 201: return flag201 ? 1 : 0;
  case 125: return int(texts126.size());
  case 23: return Weapon::getField_impl(key, num);
  case 211: {
    // Locking yields null once the storage has let the record go, so a stale link reads as -1, the
    // same as no link. The shared pointer keeps the record alive while its index is looked up.
    const Storage::Record linked = link.lock();
    const Storage *const storage = Storage::instancePtr();
    return linked && storage ? storage->getItemIndex(linked.get()) : -1;
  }
  default: break;
  }
  // Forwarded one level only: a hero tower behind the link (this one included) answers nothing, so
  // no chain of links can recurse.
  const Storage::Record linked = link.lock();
  // The null test must come first, because the cast is made on the record behind the pointer. A
  // hero tower linked to itself would otherwise call this method again without end.
  if (!linked || dynamic_cast<const HeroTower *>(linked.get()) != nullptr)
    return -1;
  // Goes through the public getField, so the linked record's own class decides how to treat the
  // key and num.
  return linked->getField(key, num);
}

// Texts are not forwarded over the link: key 233, which a tower answers, gives a warning and an
// empty text here.
STRING HeroTower::getStringField_impl(int key, int num) const {
  if (key == 126)
    return guardedText(texts126, num, HeroGetString, "fieldKey = 126");
  warnGetNotAccepted(HeroGetString, key);
  return STRING();
}

// The position of each key matches the list beside levels in the header. Setter and getter both
// look keys up here, so a changed position stays consistent between them, but a new key also needs
// a larger array.
std::vector<int> *TowerLevelTable::levelArray(int key) {
  switch (key) {
  case 12: return &levels[0];
  case 174: return &levels[1];
  case 13: return &levels[2];
  case 20: return &levels[3];
  case 141: return &levels[4];
  case 193: return &levels[5];
  case 234: return &levels[6];
  default: return nullptr;
  }
}

// With n = 2 each of the seven arrays holds entries 0, 1 and 2. Values that still fit are kept and
// new ones are 0.
void TowerLevelTable::setLevelCount_impl(int n) {
  for (std::vector<int> &level : levels)
    level.resize(std::size_t(n + 1), 0);
}

// A per-level key takes the level in v1 and the value in v2, while the two flags look at v1 alone
// and are set only by 1. There is no weapon behind this class, so other keys are refused here.
void TowerLevelTable::setField_impl(int key, int v1, int v2, const STRING &) {
  if (std::vector<int> *level = levelArray(key))
    setKeyEntry(*level, TableSet, key, v1, v2, v2);
  else if (key == 235)
    flag235 = v1 == 1;
  else if (key == 236)
    flag236 = v1 == 1;
  else
    warnSetNotAccepted(TableSet, key);
}

// The flags come back as 1 or 0 and ignore num; for per-level keys num is the level.
int TowerLevelTable::getField_impl(int key, int num) const {
  if (const std::vector<int> *level = levelArray(key))
    return getKeyEntry(*level, TableGet, key, num);
  if (key == 235)
    return flag235 ? 1 : 0;
  if (key == 236)
    return flag236 ? 1 : 0;
  return warnGetNotAccepted(TableGet, key);
}

} // namespace equipment
