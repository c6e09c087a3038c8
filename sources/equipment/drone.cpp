// Drone records: their keys, level-count hook and the copy from a template (key 294).
#include "equipment/drone.h"

#include "equipment/copy_rule.h"
#include "equipment/float_field.h"
#include "equipment/key_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Maps integer keys to a drone's fields for writing and reading. Both directions go through the
// same lookups for level arrays, image arrays and plain values, then through a switch for fields
// that need a conversion, and end in a warning for an unknown key. Keys 109 and 94 can only be
// read: the first is a constant, the second is computed from two level arrays. setLevelCount_impl
// sizes the arrays, so it has to run before their entries are set.
constexpr const char *DroneSetWhere = "equipment::Drone::setField_impl";
constexpr const char *DroneGetWhere = "equipment::Drone::getField_impl";

// Every drone answers this weapon number; it cannot be set.
constexpr int DroneWeaponNumber = 101;

// The damage read under key 94 uses levels[7] and levels[1] directly, so a change to the slots of
// keys 17 and 12 must be made there too.
int droneLevelSlot(int key) {
  switch (key) {
  case 31: return 0;
  case 12: return 1;
  case 13: return 2;
  case 14: return 3;
  case 20: return 4;
  case 15: return 5;
  case 16: return 6;
  case 17: return 7;
  case 18: return 8;
  case 141: return 9;
  case 142: return 10;
  default: return -1;
  }
}

int droneImageSlot(int key) {
  switch (key) {
  case 21: return 0;
  case 22: return 1;
  case 140: return 2;
  default: return -1;
  }
}

} // namespace

std::vector<int> *Drone::levelArray(int key) {
  const int slot = droneLevelSlot(key);
  // The -1 of an unknown key has to become null before the cast, which would turn it into a huge
  // index.
  return slot < 0 ? nullptr : &levels[std::size_t(slot)];
}

std::vector<int> *Drone::imageArray(int key) {
  const int slot = droneImageSlot(key);
  return slot < 0 ? nullptr : &levelImages[std::size_t(slot)];
}

int *Drone::plainValue(int key) {
  switch (key) {
  case 25: return &value25;
  case 376: return &value376;
  case 377: return &value377;
  case 443: return &value443;
  case 445: return &value445;
  case 458: return &value458;
  case 459: return &value459;
  case 463: return &value463;
  case 616: return &value616;
  default: return nullptr;
  }
}

void Drone::setLevelCount_impl(int n) {
  const std::size_t size = std::size_t(n + 1);
  for (std::vector<int> &level : levels)
    level.resize(size, 0);
  // New image entries start at -1 for no image, unlike the numbers above, which start at 0.
  for (std::vector<int> &images : levelImages)
    images.resize(size, -1);
}

void Drone::setField_impl(int key, int v1, int v2, const STRING &) {
  if (std::vector<int> *level = levelArray(key)) {
    setKeyEntry(*level, DroneSetWhere, key, v1, v2, v2);
    return;
  }
  if (std::vector<int> *images = imageArray(key)) {
    setKeyEntry(*images, DroneSetWhere, key, v1, imageFacts(v2).number, v2);
    return;
  }
  if (int *plain = plainValue(key)) {
    *plain = v1;
    return;
  }
  switch (key) {
  case 23: image23 = imageFacts(v1).number; return;
  case 24: image24 = imageFacts(v1).number; return;
  case 346: value346 = float(v1); return;
  case 347: value347 = float(v1); return;
  case 348: value348 = float(v1); return;
  // Keeps 16 bits with a sign: 40000 reads back as -25536.
  case 607: short607 = std::int16_t(v1); return;
  case 608: short608 = std::int16_t(v1); return;
  case 609: short609 = std::int16_t(v1); return;
  // Only 1 switches the flag on; any other value, 2 or -1 included, clears it and reads back as 0.
  case 494: flag494 = v1 == 1; return;
  case 613: flag613 = v1 == 1; return;
  case EQUIPMENT_TEMPLATE: copyFromTemplate<Drone>(*this, v1, v2); return;
  default: warnSetNotAccepted(DroneSetWhere, key); return;
  }
}

int Drone::getField_impl(int key, int num) const {
  Drone &self = const_cast<Drone &>(*this);
  if (const std::vector<int> *level = self.levelArray(key))
    return getKeyEntry(*level, DroneGetWhere, key, num);
  if (const std::vector<int> *images = self.imageArray(key))
    return getKeyEntry(*images, DroneGetWhere, key, num);
  if (const int *plain = self.plainValue(key))
    return *plain;
  switch (key) {
  case 23: return image23;
  case 24: return image24;
  case 346: return truncatedField(value346);
  case 347: return truncatedField(value347);
  case 348: return truncatedField(value348);
  case 607: return short607;
  case 608: return short608;
  case 609: return short609;
  case 494: return flag494 ? 1 : 0;
  case 613: return flag613 ? 1 : 0;
  case 109: return DroneWeaponNumber;
  // Damage per level: computed on every read, wrapping as a 32-bit product.
  case 94:
    // Slot 7 is key 17 and slot 1 is key 12, both read at the same level: 5 and 30 give 150. The
    // factors are unsigned because signed overflow is undefined in C++; 65536 times 65536 wraps to
    // 0.
    return int(std::uint32_t(getKeyEntry(levels[7], DroneGetWhere, 17, num)) *
               std::uint32_t(getKeyEntry(levels[1], DroneGetWhere, 12, num)));
  default: return warnGetNotAccepted(DroneGetWhere, key);
  }
}

} // namespace equipment
