// Supplies and supply boxes. The five hidden variant lists guard their index with their own warnings;
// the other lists go through the index helper.
#include "equipment/supply_records.h"

#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// The keys of this file that have no name of their own.
enum SupplyKey : int {
  // These numbers arrive as field keys, and the warning labels below repeat some of them as text,
  // so a changed number needs its label changed too. They share switches with the EQUIPMENT_ keys,
  // so a value equal to one of those would be a duplicate case and fail to compile.
  SUPPLY_LIST_227 = 227,
  SUPPLY_LIST_228 = 228,
  SUPPLY_LIST_109 = 109,
  SUPPLY_RECORD_NAME = 98,
  SUPPLY_VARIANT_COUNT = 232,
  BOX_ENTRY_COUNT = 225,
  BOX_RECORD_NAME = 226,
  BOX_VALUE_257 = 257,
  BOX_BYTE_594 = 594,
  BOX_FLAG_595 = 595,
};

constexpr const char *SupplySet = "equipment::Supply::setField_impl";
constexpr const char *SupplyGet = "equipment::Supply::getField_impl";
constexpr const char *SupplyGetString = "equipment::Supply::getStringField_impl";
constexpr const char *BoxSet = "equipment::SupplyBox::setField_impl";
constexpr const char *BoxGet = "equipment::SupplyBox::getField_impl";
constexpr const char *BoxGetString = "equipment::SupplyBox::getStringField_impl";

// The name a guarded key's warnings give it; null for a key without a guard of its own.
const char *guardedName(int key) {
  // Each key that is passed to this function in the handlers below needs a case here; otherwise
  // the guard helper would receive a null name.
  switch (key) {
  case EQUIPMENT_QUALITY_LEVEL: return "EQUIPMENT_QUALITY_LEVEL";
  case EQUIPMENT_GRADE_LEVEL: return "EQUIPMENT_GRADE_LEVEL";
  case EQUIPMENT_CHANCE: return "EQUIPMENT_CHANCE";
  case EQUIPMENT_MIN_QUANTITY: return "EQUIPMENT_MIN_QUANTITY";
  case EQUIPMENT_MAX_QUANTITY: return "EQUIPMENT_MAX_QUANTITY";
  default: return nullptr;
  }
}

} // namespace

// One variant is one index across the nine lists. For the list keys fieldVal1 is that index and
// fieldVal2 the value; for the count key fieldVal1 is the new count. The lists start empty, so the
// count has to come first: key 232 with 3, then EQUIPMENT_CHANCE with 1 and 40, gives the second
// variant the chance 40.
void Supply::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case SUPPLY_VARIANT_COUNT:
    // All nine lists go through one call, so an index that fits one fits the others. This is the
    // only place that sizes them: a list added to the class but not here would stay empty.
    growOrKeep(fieldVal1, SupplySet, "fieldKey 232", fieldVal2, list227_, list228_, qualityLevels_, gradeLevels_,
               chances_, minQuantities_, maxQuantities_, list109_, names_);
    break;
  case SUPPLY_LIST_227: guardedSet(list227_, fieldVal1, fieldVal2, SupplySet, "fieldKey 227", fieldVal2); break;
  case SUPPLY_LIST_228: guardedSet(list228_, fieldVal1, fieldVal2, SupplySet, "fieldKey 228", fieldVal2); break;
  case SUPPLY_LIST_109: guardedSet(list109_, fieldVal1, fieldVal2, SupplySet, "fieldKey 109", fieldVal2); break;
  // The name comes from the text argument; fieldVal2 is not stored for this key but still handed
  // to the guard helper.
  case SUPPLY_RECORD_NAME: guardedSet(names_, fieldVal1, text, SupplySet, "fieldKey 98", fieldVal2); break;
  case EQUIPMENT_QUALITY_LEVEL:
    guardedSet(qualityLevels_, fieldVal1, fieldVal2, SupplySet, guardedName(key), fieldVal2);
    break;
  case EQUIPMENT_GRADE_LEVEL:
    guardedSet(gradeLevels_, fieldVal1, fieldVal2, SupplySet, guardedName(key), fieldVal2);
    break;
  case EQUIPMENT_CHANCE: guardedSet(chances_, fieldVal1, fieldVal2, SupplySet, guardedName(key), fieldVal2); break;
  case EQUIPMENT_MIN_QUANTITY:
    guardedSet(minQuantities_, fieldVal1, fieldVal2, SupplySet, guardedName(key), fieldVal2);
    break;
  case EQUIPMENT_MAX_QUANTITY:
    guardedSet(maxQuantities_, fieldVal1, fieldVal2, SupplySet, guardedName(key), fieldVal2);
    break;
  default: warnSetNotAccepted(SupplySet, key); break;
  }
}

int Supply::getField_impl(int key, int num) const {
  switch (key) {
  // One list can speak for all nine because the count key sizes them together.
  case SUPPLY_VARIANT_COUNT: return int(list227_.size());
  case SUPPLY_LIST_227: return guardedGet(list227_, num, SupplyGet, "fieldKey 227");
  case SUPPLY_LIST_228: return guardedGet(list228_, num, SupplyGet, "fieldKey 228");
  case SUPPLY_LIST_109: return guardedGet(list109_, num, SupplyGet, "fieldKey 109");
  case EQUIPMENT_QUALITY_LEVEL: return guardedGet(qualityLevels_, num, SupplyGet, guardedName(key));
  case EQUIPMENT_GRADE_LEVEL: return guardedGet(gradeLevels_, num, SupplyGet, guardedName(key));
  case EQUIPMENT_CHANCE: return guardedGet(chances_, num, SupplyGet, guardedName(key));
  case EQUIPMENT_MIN_QUANTITY: return guardedGet(minQuantities_, num, SupplyGet, guardedName(key));
  case EQUIPMENT_MAX_QUANTITY: return guardedGet(maxQuantities_, num, SupplyGet, guardedName(key));
  // The stored lists may hold -1 as well, so this result does not by itself prove that the key was
  // unknown.
  default: warnGetNotAccepted(SupplyGet, key); return -1;
  }
}

STRING Supply::getStringField_impl(int key, int num) const {
  // Names are readable only through this method: key 98 sent to getField_impl ends in its default
  // branch, just as a numeric key sent here ends in the warning and an empty string.
  if (key == SUPPLY_RECORD_NAME)
    return guardedText(names_, num, SupplyGetString, "fieldKey 98");
  warnGetNotAccepted(SupplyGetString, key);
  return STRING();
}

// Key 225 sizes the name list and must come before key 226 fills it, by index in fieldVal1 and
// name in text. The three single settings have no index and take their value from fieldVal1.
void SupplyBox::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case BOX_ENTRY_COUNT: growOrKeep(fieldVal1, BoxSet, "fieldKey 225", fieldVal2, names_); break;
  case BOX_RECORD_NAME: guardedSet(names_, fieldVal1, text, BoxSet, "fieldKey 226", fieldVal2); break;
  case BOX_VALUE_257: value257_ = fieldVal1; break;
  // Only the low eight bits are kept: 300 is stored as 44, and -1 reads back as 255.
  case BOX_BYTE_594: byte594_ = std::uint8_t(fieldVal1); break;
  // Exactly 1 sets the flag; any other number, 2 and -1 included, clears it.
  case BOX_FLAG_595: flag595_ = fieldVal1 == 1; break;
  default: warnSetNotAccepted(BoxSet, key); break;
  }
}

// The index argument is unused, since the numbers here are single settings and the indexed names
// are read through getStringField_impl.
int SupplyBox::getField_impl(int key, int) const {
  switch (key) {
  case BOX_ENTRY_COUNT: return int(names_.size());
  case BOX_VALUE_257: return value257_;
  case BOX_BYTE_594: return byte594_;
  case BOX_FLAG_595: return flag595_ ? 1 : 0;
  default: warnGetNotAccepted(BoxGet, key); return -1;
  }
}

STRING SupplyBox::getStringField_impl(int key, int num) const {
  if (key == BOX_RECORD_NAME)
    return guardedText(names_, num, BoxGetString, "fieldKey 226");
  warnGetNotAccepted(BoxGetString, key);
  return STRING();
}

} // namespace equipment
