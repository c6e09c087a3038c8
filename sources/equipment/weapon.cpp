// Weapon records: their keys, level-count hook and the copy from a template (key 294).
#include "equipment/weapon.h"

#include <limits>

#include "equipment/copy_rule.h"
#include "equipment/key_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Maps numeric keys to the fields of one weapon record, for writing and for reading. Scalar keys
// take their value from the first argument; per-level keys take a level index first and the value
// second. The level-count hook sizes every per-level array, so it has to run before entries are
// written. Image keys store the number that imageFacts returns, and key 94 is worked out from two
// per-level arrays when read. A key that neither the switch nor the array lookup knows ends in a
// warning.
constexpr const char *weaponSetWhere = "equipment::Weapon::setField_impl";
constexpr const char *weaponGetWhere = "equipment::Weapon::getField_impl";

// A float key read back as an integer, truncated toward zero (values come from integers, so only
// the rounding of the largest ones can leave the range).
int truncated(float value) {
  // As a float this limit is 2147483648, so the largest int, which rounds up to it when stored,
  // reads back as 2147483647 and never reaches a cast that would be undefined.
  if (value >= 2147483647.0f)
    return std::numeric_limits<int>::max();
  if (value <= -2147483648.0f)
    return std::numeric_limits<int>::min();
  return int(value);
}

// The argument itself is not kept: a later read gives the number found by this lookup.
int imageNumber(int number) { return imageFacts(number).number; }

// value is what gets stored and fieldVal2 is the script's raw second argument. They differ for the
// image keys 21 and 22, where value has been through imageNumber.
void setEntry(std::vector<int> &list, int key, int index, int value, int fieldVal2) {
  setKeyEntry(list, weaponSetWhere, key, index, value, fieldVal2);
}

int getEntry(const std::vector<int> &list, int key, int num) { return getKeyEntry(list, weaponGetWhere, key, num); }

// The place of a per-level integer key among the record's arrays; -1 for any other key. A switch,
// not a search: per-level reads are what the script's level scans do most.
int levelSlot(int key) {
  // The slots follow the key order noted beside levels in the header, not numeric order: key 20
  // has slot 3 and key 15 slot 4. A new key needs a case here and a larger array there.
  switch (key) {
  case 12: return 0;
  case 13: return 1;
  case 14: return 2;
  case 20: return 3;
  case 15: return 4;
  case 16: return 5;
  case 17: return 6;
  case 527: return 7;
  case 534: return 8;
  case 535: return 9;
  case 18: return 10;
  case 368: return 11;
  case 175: return 12;
  case 176: return 13;
  case 193: return 14;
  default: return -1;
  }
}

} // namespace

// The pointer leads into this record, so a write through it changes the record. The slot is tested
// before the cast, because -1 would become a huge index.
std::vector<int> *Weapon::levelArray(int key) {
  const int slot = levelSlot(key);
  return slot < 0 ? nullptr : &levels[std::size_t(slot)];
}

std::vector<int> *Weapon::imageArray(int key) {
  if (key == 21)
    return &levelImages21;
  if (key == 22)
    return &levelImages22;
  return nullptr;
}

// Each array gets n + 1 entries, so levels 0 to n are valid: n = 3 gives four. Entries that still
// fit keep their values and a smaller n drops the rest. New numbers start at 0, new images at -1,
// the mark for none.
void Weapon::setLevelCount_impl(int n) {
  const std::size_t size = std::size_t(n + 1);
  for (std::vector<int> &level : levels)
    level.resize(size, 0);
  levelImages21.resize(size, -1);
  levelImages22.resize(size, -1);
}

// The text argument is ignored. Cases in the switch return at once; what breaks out of it is
// either a per-level key or unknown.
void Weapon::setField_impl(int key, int v1, int v2, const STRING &) {
  switch (key) {
  case 21:
  // The lookup cannot give null here, since it knows exactly these two keys.
  case 22: setEntry(*imageArray(key), key, v1, imageNumber(v2), v2); return;
  case 23: image23 = imageNumber(v1); return;
  case 24: image24 = imageNumber(v1); return;
  case 177: image177 = imageNumber(v1); return;
  case 462: image462 = imageNumber(v1); return;
  case 25: value25 = v1; return;
  case 30: pose = v1; return;
  case 64: value64 = v1; return;
  case 109: value109 = v1; return;
  case 194: value194 = v1; return;
  case 376: value376 = v1; return;
  case 377: value377 = v1; return;
  case 443: value443 = v1; return;
  case 445: value445 = v1; return;
  case 458: value458 = v1; return;
  case 459: value459 = v1; return;
  case 460: value460 = v1; return;
  case 461: value461 = v1; return;
  case 497: value497 = v1; return;
  case 28: hidden28 = v1; return;
  case 29: hidden29 = v1; return;
  case 216: hidden216 = v1; return;
  // A float holds whole numbers exactly up to 16777216; 16777217 is stored as 16777216.
  case 241: offsetX = float(v1); return;
  case 242: offsetY = float(v1); return;
  case 243: offsetZ = float(v1); return;
  case 346: value346 = float(v1); return;
  case 347: value347 = float(v1); return;
  case 348: value348 = float(v1); return;
  // Only -32768 to 32767 fits in these five fields.
  case 607: short607 = std::int16_t(v1); return;
  case 608: short608 = std::int16_t(v1); return;
  case 609: short609 = std::int16_t(v1); return;
  case 610: short610 = std::int16_t(v1); return;
  case 611: short611 = std::int16_t(v1); return;
  // Only 1 sets a flag; 0, 2 or -1 clears it.
  case 345: flag345 = v1 == 1; return;
  case 429: flag429 = v1 == 1; return;
  case 457: flag457 = v1 == 1; return;
  case 470: flag470 = v1 == 1; return;
  case 494: flag494 = v1 == 1; return;
  case 504: flag504 = v1 == 1; return;
  case 613: flag613 = v1 == 1; return;
  case EQUIPMENT_TEMPLATE: copyFromTemplate<Weapon>(*this, v1, v2); return;
  default: break;
  }
  if (std::vector<int> *level = levelArray(key)) {
    setEntry(*level, key, v1, v2, v2);
    return;
  }
  // Key 94 ends up here too, because it can be read but not written.
  warnSetNotAccepted(weaponSetWhere, key);
}

// For a scalar key num is ignored. Key 94 multiplies the entries of keys 17 and 12 at the same
// level: 3 and 50 give 150. The product is formed in 64 bits and then cut to 32, so 100000 times
// 50000 comes out as 705032704.
int Weapon::getField_impl(int key, int num) const {
  if (const int slot = levelSlot(key); slot >= 0)
    return getEntry(levels[std::size_t(slot)], key, num);
  switch (key) {
  case 21:
  case 22: return getEntry(*imageArray(key), key, num);
  case 23: return image23;
  case 24: return image24;
  case 177: return image177;
  case 462: return image462;
  case 25: return value25;
  case 30: return pose;
  case 64: return value64;
  case 109: return value109;
  case 194: return value194;
  case 376: return value376;
  case 377: return value377;
  case 443: return value443;
  case 445: return value445;
  case 458: return value458;
  case 459: return value459;
  case 460: return value460;
  case 461: return value461;
  case 497: return value497;
  case 28: return hidden28;
  case 29: return hidden29;
  case 216: return hidden216;
  case 241: return truncated(offsetX);
  case 242: return truncated(offsetY);
  case 243: return truncated(offsetZ);
  case 346: return truncated(value346);
  case 347: return truncated(value347);
  case 348: return truncated(value348);
  case 607: return short607;
  case 608: return short608;
  case 609: return short609;
  case 610: return short610;
  case 611: return short611;
  case 345: return flag345 ? 1 : 0;
  case 429: return flag429 ? 1 : 0;
  case 457: return flag457 ? 1 : 0;
  case 470: return flag470 ? 1 : 0;
  case 494: return flag494 ? 1 : 0;
  case 504: return flag504 ? 1 : 0;
  case 613: return flag613 ? 1 : 0;
  // Damage per level: computed on every read, never stored.
  case 94: return int(std::int64_t(getEntry(*levelArray(17), 17, num)) * getEntry(*levelArray(12), 12, num));
  default: break;
  }
  return warnGetNotAccepted(weaponGetWhere, key);
}

} // namespace equipment
