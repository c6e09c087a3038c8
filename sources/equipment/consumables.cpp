// Medikits, adrenalin, grenades and revivals: images, plain values, per-level tables and the keys
// that read a fixed value.
#include "equipment/consumables.h"

#include "equipment/guarded_index.h"
#include "equipment/key_warnings.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// The key every consumable reads as 1 and none takes.
constexpr int ConstantKey466 = 466;
// A grenade's key that reads the key-12 table.
constexpr int GrenadeKey94 = 94;

} // namespace

// Copies the shape's lists into vectors, because the arrays behind its initializer lists end with
// the constructor call. The where strings and field names are kept as bare pointers and must
// outlive the item; the derived classes pass string literals. Tables start without entries until a
// level count is set.
ConsumableItem::ConsumableItem(const Shape &shape)
    : setWhere(shape.setWhere), getWhere(shape.getWhere), fixed(shape.fixed), hasHidden148(shape.hasHidden148) {
  for (const TableKey &key : shape.tables)
    tables.push_back(Table{key, {}});
  // Added after the shape's own fixed keys. fixedKey returns the first match, so an entry for 466
  // in a shape would win over this one.
  fixed.push_back(FixedKey{ConstantKey466, 1});
}

ConsumableItem::~ConsumableItem() = default;

// The pointer leads into the tables vector, so it must not be held across a change to that vector.
ConsumableItem::Table *ConsumableItem::table(int key) {
  for (Table &t : tables)
    if (t.shape.key == key)
      return &t;
  return nullptr;
}

const ConsumableItem::Table *ConsumableItem::table(int key) const {
  return const_cast<ConsumableItem *>(this)->table(key);
}

const ConsumableItem::FixedKey *ConsumableItem::fixedKey(int key) const {
  for (const FixedKey &f : fixed)
    if (f.key == key)
      return &f;
  return nullptr;
}

// Each table gets n + 1 entries, so n = 3 gives 4. Existing entries stay; new ones start at -1 in
// an image table, meaning no image, and at 0 in a number table.
void ConsumableItem::setLevelCount_impl(int n) {
  // The base has checked n; n = -1 empties the tables.
  for (Table &t : tables)
    t.entries.resize(std::size_t(n + 1), t.shape.images ? -1 : 0);
}

// Fixed keys are not looked up here, which is why setting key 466 ends in the warning.
void ConsumableItem::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  if (Table *t = table(key)) {
    // An image table stores the number imageFacts gives, while the raw fieldVal2 goes along as the
    // last argument of guardedSet.
    const int value = t->shape.images ? imageFacts(fieldVal2).number : fieldVal2;
    guardedSet(t->entries, fieldVal1, value, setWhere, t->shape.field, fieldVal2);
    return;
  }
  switch (key) {
  case EQUIPMENT_VID: image23 = imageFacts(fieldVal1).number; return;
  case 258: setImage(image258, fieldVal1, fieldVal2); return;
  case EQUIPMENT_QUALITY_LEVEL: qualityLevel = fieldVal1; return;
  case 495: value495 = fieldVal1; return;
  case 496: value496 = fieldVal1; return;
  case 148:
    // An item without the hidden value, such as a grenade, leaves the switch here and gets the
    // warning.
    if (hasHidden148) {
      hidden148 = fieldVal1;
      return;
    }
    break;
  default: break;
  }
  warnSetNotAccepted(setWhere, key);
}

int ConsumableItem::getField_impl(int key, int num) const {
  // Tables are asked before fixed keys and plain values, so a key listed as both table and fixed
  // key would read the table.
  if (table(key))
    return tableEntry(key, num);
  if (const FixedKey *f = fixedKey(key))
    return f->value;
  switch (key) {
  case EQUIPMENT_VID: return image23;
  case 258: return getImage(image258, num);
  case EQUIPMENT_QUALITY_LEVEL: return qualityLevel;
  case 495: return value495;
  case 496: return value496;
  case 148:
    if (hasHidden148)
      return hidden148;
    break;
  default: break;
  }
  warnGetNotAccepted(getWhere, key);
  return -1;
}

int ConsumableItem::tableEntry(int key, int num) const {
  const Table *t = table(key);
  // A key without a table gives 0 with no warning from here.
  return t ? guardedGet(t->entries, num, getWhere, t->shape.field) : 0;
}

Medikit::Medikit()
    : ConsumableItem({"equipment::Medikit::setField_impl",
                      "equipment::Medikit::getField_impl",
                      {{31, "EQUIPMENT_TABLE_31", false}, {503, "EQUIPMENT_TABLE_503", false}},
                      {{17, 1}, {EQUIPMENT_GRADE_LEVEL, 0}},
                      true}) {}

Adrenalin::Adrenalin()
    : ConsumableItem({"equipment::Adrenalin::setField_impl",
                      "equipment::Adrenalin::getField_impl",
                      {{501, "EQUIPMENT_TABLE_501", false},
                       {502, "EQUIPMENT_TABLE_502", false},
                       {34, "EQUIPMENT_TABLE_34", false},
                       {56, "EQUIPMENT_TABLE_56", false}},
                      {},
                      true}) {}

Grenade::Grenade()
    : ConsumableItem({"equipment::Grenade::setField_impl",
                      "equipment::Grenade::getField_impl",
                      {{12, "EQUIPMENT_TABLE_12", false},
                       {13, "EQUIPMENT_TABLE_13", false},
                       {22, "EQUIPMENT_IMAGE_TABLE_22", true}},
                      // Units hand key 109 to the thrown sprite where a weapon's damage kind goes.
                      {{17, 1}, {EQUIPMENT_GRADE_LEVEL, 0}, {109, 102}},
                      false}) {}

int Grenade::getField_impl(int key, int num) const {
  // Key 94 must be caught before the base class, which has no table or fixed value for it. With
  // num = 2 it reads the same entry as key 12 does. This agrees with a drone's key 94, the product
  // of keys 17 and 12, since a grenade's key 17 is fixed at 1.
  return key == GrenadeKey94 ? tableEntry(12, num) : ConsumableItem::getField_impl(key, num);
}

Revival::Revival()
    : ConsumableItem({"equipment::Revival::setField_impl",
                      "equipment::Revival::getField_impl",
                      {{31, "EQUIPMENT_TABLE_31", false}},
                      {},
                      true}) {}

} // namespace equipment
