// Armour records: their keys, level-count hook and the copy from a template (key 294).
#include "equipment/armour.h"

#include "equipment/copy_rule.h"
#include "equipment/float_field.h"
#include "equipment/key_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Serves the armour keys that reach the class through the hooks of BaseEquipment. Three keys name
// per-level arrays and are tried first; the others are single values handled by a switch. The
// arrays follow the record's level count, so the count has to be set before entries are written.
constexpr const char *ArmorSetWhere = "equipment::Armor::setField_impl";
constexpr const char *ArmorGetWhere = "equipment::Armor::getField_impl";

} // namespace

std::vector<int> *Armor::levelArray(int key) {
  switch (key) {
  case 31: return &levels31;
  case 32: return &levels32;
  case 368: return &levels368;
  default: return nullptr;
  }
}

void Armor::setLevelCount_impl(int n) {
  // The base has already checked that n is at least -1, so the size cannot go negative: n = 3
  // gives four entries, n = -1 none. Growing keeps old entries and adds zeros.
  const std::size_t size = std::size_t(n + 1);
  levels31.resize(size, 0);
  levels32.resize(size, 0);
  levels368.resize(size, 0);
}

void Armor::setField_impl(int key, int v1, int v2, const STRING &) {
  if (std::vector<int> *level = levelArray(key)) {
    setKeyEntry(*level, ArmorSetWhere, key, v1, v2, v2);
    return;
  }
  switch (key) {
  // Keeps the number that the lookup returns, which need not be the one passed in.
  case 23: image23 = imageFacts(v1).number; return;
  case 54: pose = v1; return;
  case 65: value65 = v1; return;
  case 541: value541 = v1; return;
  // Offsets arrive as whole numbers; a float holds them exactly up to 16777216.
  case 241: offsetX = float(v1); return;
  case 242: offsetY = float(v1); return;
  case 243: offsetZ = float(v1); return;
  case EQUIPMENT_TEMPLATE: copyFromTemplate<Armor>(*this, v1, v2); return;
  default: warnSetNotAccepted(ArmorSetWhere, key); return;
  }
}

int Armor::getField_impl(int key, int num) const {
  if (const std::vector<int> *level = const_cast<Armor *>(this)->levelArray(key))
    return getKeyEntry(*level, ArmorGetWhere, key, num);
  switch (key) {
  case 23: return image23;
  case 54: return pose;
  case 65: return value65;
  case 541: return value541;
  case 241: return truncatedField(offsetX);
  case 242: return truncatedField(offsetY);
  case 243: return truncatedField(offsetZ);
  default: return warnGetNotAccepted(ArmorGetWhere, key);
  }
}

} // namespace equipment
