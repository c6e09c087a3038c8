// The record base: its own keys, level count and image references; other keys go to the class.
#include "equipment/base_equipment.h"

#include "core/log.h"
#include "equipment/guarded_index.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Routes each field key of a record: the keys shared by all records are handled here, and the rest
// go to the virtual hooks of the record class. The public entry points are final, so a class can
// add keys but cannot change how the shared ones behave. The size of the cost list doubles as the
// record's level count, which ties setLevelCount to the per-level arrays of the classes.
constexpr const char *SetWhere = "equipment::BaseEquipment::setField";
constexpr const char *GetWhere = "equipment::BaseEquipment::getField";

} // namespace

std::int32_t nameHash(const STRING &name) { return std::int32_t(name.hash()); }

void warnIncorrectParameters(const char *where, const char *field, int fieldVal1, int fieldVal2) {
  KLOG_WARNING << where << "Incorrect parameters " << field << " fieldVal1 = " << fieldVal1
               << ",  fieldVal2 = " << fieldVal2;
}

void warnOutOfArray(const char *where, const char *field, int num, std::size_t size) {
  KLOG_WARNING << where << " requesting " << field << "  num = " << num << ",  out of array size = " << size << " !";
}

// Both ends are accepted, 0 and MaxListLength. A refused length is logged as fieldVal1, and the
// caller must then leave its list alone.
bool acceptedLength(int length, const char *where, const char *field, int fieldVal2) {
  if (length >= 0 && length <= MaxListLength)
    return true;
  warnIncorrectParameters(where, field, length, fieldVal2);
  return false;
}

BaseEquipment::BaseEquipment() = default;
BaseEquipment::~BaseEquipment() = default;

void BaseEquipment::setImage(ImageRef &image, int number, int direction) {
  const ImageFacts facts = imageFacts(number);
  image.number = facts.number;
  // The number is already replaced at this point, whatever happens to the direction. With an image
  // of 4 directions, 3 is stored, while 4 leaves the old index in place.
  if (direction < facts.directions)
    image.direction = direction;
}

void BaseEquipment::setLevelCount(int n) {
  // n = -1 empties the arrays; the upper bound keeps a script from asking for any size it likes.
  if (n < -1 || n > MaxListLength) {
    warnIncorrectParameters("equipment::BaseEquipment::setLevelCount", "EQUIPMENT_LEVEL_COUNT", n, 0);
    // A refused count changes nothing: costs and the class's arrays keep their size.
    return;
  }
  // levelCount() is this size less one, so n = 5 gives six entries and reads back as 5. Resizing
  // before the hook means the hook already sees the new count.
  cost_.resize(std::size_t(n + 1));
  setLevelCount_impl(n);
}

// Kind and name hash have no case here although getField answers for them, so a write to either
// falls through to the class hook and leaves the base's members as they are.
void BaseEquipment::setField(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case EQUIPMENT_VALUE_10: value10_ = fieldVal1; break;
  case EQUIPMENT_VALUE_47: value47_ = fieldVal1; break;
  case EQUIPMENT_VALUE_464: value464_ = fieldVal1; break;
  case EQUIPMENT_VALUE_476: value476_ = fieldVal1; break;
  case EQUIPMENT_LEVEL_COUNT: setLevelCount(fieldVal1); break;
  case EQUIPMENT_COST: guardedSet(cost_, fieldVal1, fieldVal2, SetWhere, "EQUIPMENT_COST", fieldVal2); break;
  case EQUIPMENT_IMAGE_26: setImage(image26_, fieldVal1, fieldVal2); break;
  case EQUIPMENT_IMAGE_27: setImage(image27_, fieldVal1, fieldVal2); break;
  case EQUIPMENT_IMAGE_50: setImage(image50_, fieldVal1, fieldVal2); break;
  case EQUIPMENT_IMAGE_317: setImage(image317_, fieldVal1, fieldVal2); break;
  case EQUIPMENT_SECOND_TEXT: secondText_ = text; break;
  case EQUIPMENT_TABLE: guardedSet(table53_, fieldVal1, fieldVal2, SetWhere, "EQUIPMENT_TABLE", fieldVal2); break;
  // Only 1 turns the flag on; any other number, 2 included, turns it off.
  case EQUIPMENT_FLAG_107: flag107_ = fieldVal1 == 1; break;
  case EQUIPMENT_HIDDEN_212: hidden212_ = fieldVal1; break;
  case EQUIPMENT_HIDDEN_465: hidden465_ = fieldVal1; break;
  default: setField_impl(key, fieldVal1, fieldVal2, text); break;
  }
}

// Only the lists, the images and the class hook use num; for the other keys it is ignored.
int BaseEquipment::getField(int key, int num) const {
  switch (key) {
  case EQUIPMENT_VALUE_10: return value10_;
  case EQUIPMENT_VALUE_47: return value47_;
  case EQUIPMENT_VALUE_464: return value464_;
  case EQUIPMENT_VALUE_476: return value476_;
  case EQUIPMENT_LEVEL_COUNT: return levelCount();
  case EQUIPMENT_COST: return guardedGet(cost_, num, GetWhere, "EQUIPMENT_COST");
  case EQUIPMENT_IMAGE_26: return getImage(image26_, num);
  case EQUIPMENT_IMAGE_27: return getImage(image27_, num);
  case EQUIPMENT_IMAGE_50: return getImage(image50_, num);
  case EQUIPMENT_IMAGE_317: return getImage(image317_, num);
  case EQUIPMENT_TYPE: return kind_;
  // Returns the stored hash; nothing is computed from the name on a read.
  case EQUIPMENT_NAME_HASH: return hash_;
  case EQUIPMENT_TABLE: return guardedGet(table53_, num, GetWhere, "EQUIPMENT_TABLE");
  case EQUIPMENT_FLAG_107: return flag107_ ? 1 : 0;
  case EQUIPMENT_HIDDEN_212: return hidden212_;
  case EQUIPMENT_HIDDEN_465: return hidden465_;
  // A class that does not override the hook answers -1 for such a key.
  default: return getField_impl(key, num);
  }
}

// Text has its own getter because getField can return only an int. The hook's default is an empty
// string.
STRING BaseEquipment::getStringField(int key, int num) const {
  if (key == EQUIPMENT_NAME)
    return name_;
  if (key == EQUIPMENT_SECOND_TEXT)
    return secondText_;
  return getStringField_impl(key, num);
}

} // namespace equipment
