// Drop lists, drop presets, crates and engrams. Every index and length a script gives goes through
// the index helper; only the engram's two variant keys warn in their own words.
#include "equipment/drop_tables.h"

#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// The keys of this file that have no name of their own.
enum DropKey : int {
  // Sizes the lists of a preset, a crate and an engram; a drop list uses 548 for that instead.
  DROP_VARIANT_COUNT = 422,
  // The distance from this key is the position in the preset's lists_, so 425 reaches lists_[2].
  // The range must stay as long as that array, which has four lists.
  DROP_PRESET_FIRST = 423,
  DROP_PRESET_LAST = 426,
  DROP_LIST_A = 544,
  DROP_LIST_B = 545,
  DROP_LIST_LENGTH = 548,
  CRATE_RECORD_NAME = 98,
};

constexpr const char *DropListSet = "equipment::DropList::setField_impl";
constexpr const char *DropListGet = "equipment::DropList::getField_impl";
constexpr const char *PresetSet = "equipment::DropPreset::setField_impl";
constexpr const char *PresetGet = "equipment::DropPreset::getField_impl";
constexpr const char *CrateSet = "equipment::Crate::setField_impl";
constexpr const char *CrateGet = "equipment::Crate::getField_impl";
constexpr const char *CrateGetString = "equipment::Crate::getStringField_impl";
constexpr const char *EngramSet = "equipment::Engram::setField_impl";
constexpr const char *EngramGet = "equipment::Engram::getField_impl";

// What the index helper's warnings call the keys that have no name.
const char *keyField(int key) {
  // A key missing from this switch still works, but its warnings then say only "fieldKey" without
  // a number.
  switch (key) {
  case DROP_VARIANT_COUNT: return "fieldKey 422";
  case 423: return "fieldKey 423";
  case 424: return "fieldKey 424";
  case 425: return "fieldKey 425";
  case 426: return "fieldKey 426";
  case DROP_LIST_A: return "fieldKey 544";
  case DROP_LIST_B: return "fieldKey 545";
  case DROP_LIST_LENGTH: return "fieldKey 548";
  case CRATE_RECORD_NAME: return "fieldKey 98";
  case EQUIPMENT_DROP_CHANCE: return "EQUIPMENT_DROP_CHANCE";
  default: return "fieldKey";
  }
}

} // namespace

void DropList::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  switch (key) {
  // fieldVal1 is the index and fieldVal2 the value; the second fieldVal2 only feeds the warning.
  // Entries never grow the list, so key 548 has to come first: after a length of 5, indexes 0 to 4
  // can be written and 5 is refused.
  case DROP_LIST_A: guardedSet(list544_, fieldVal1, fieldVal2, DropListSet, keyField(key), fieldVal2); break;
  case DROP_LIST_B: guardedSet(list545_, fieldVal1, fieldVal2, DropListSet, keyField(key), fieldVal2); break;
  // Both lists change length in one step, which lets the read of this key answer for both from
  // list544_ alone. A shorter length drops the entries at the end, a longer one adds zeros.
  case DROP_LIST_LENGTH: resizeAll(fieldVal1, DropListSet, keyField(key), fieldVal2, list544_, list545_); break;
  default: warnSetNotAccepted(DropListSet, key); break;
  }
}

int DropList::getField_impl(int key, int num) const {
  switch (key) {
  case DROP_LIST_A: return guardedGet(list544_, num, DropListGet, keyField(key));
  case DROP_LIST_B: return guardedGet(list545_, num, DropListGet, keyField(key));
  case DROP_LIST_LENGTH: return int(list544_.size());
  // A key that is not taken answers -1, while a bad index on a known key answers 0.
  default: warnGetNotAccepted(DropListGet, key); return -1;
  }
}

void DropPreset::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  if (key == DROP_VARIANT_COUNT) {
    // The binding must be a reference: resizeAll changes the lists it is handed, and with a plain
    // auto it would resize copies and leave lists_ as it was.
    auto &[a, b, c, d] = lists_;
    resizeAll(fieldVal1, PresetSet, keyField(key), fieldVal2, a, b, c, d);
  } else if (key >= DROP_PRESET_FIRST && key <= DROP_PRESET_LAST) {
    // The list ends at the entry written: index fieldVal1 makes it fieldVal1 + 1 entries long.
    std::vector<int> &list = lists_[std::size_t(key - DROP_PRESET_FIRST)];
    // Checked before the conversion to size_t, where a negative index would turn into a huge
    // length. The largest index taken is 65535, which gives exactly MaxListLength entries.
    if (fieldVal1 < 0 || fieldVal1 >= MaxListLength) {
      warnIncorrectParameters(PresetSet, keyField(key), fieldVal1, fieldVal2);
      return;
    }
    // This can shorten the list as well as lengthen it: writing index 2 into five entries leaves
    // three, and writing index 4 into one entry makes five with zeros between. Entries therefore
    // have to be written in ascending order, or a later low index cuts off the higher ones.
    list.resize(std::size_t(fieldVal1) + 1);
    list.back() = fieldVal2;
  } else {
    warnSetNotAccepted(PresetSet, key);
  }
}

int DropPreset::getField_impl(int key, int num) const {
  // The count is the length of the first list. Writing an entry through key 423 changes it, while
  // writes through 424 to 426 do not.
  if (key == DROP_VARIANT_COUNT)
    return int(lists_[0].size());
  if (key >= DROP_PRESET_FIRST && key <= DROP_PRESET_LAST)
    return guardedGet(lists_[std::size_t(key - DROP_PRESET_FIRST)], num, PresetGet, keyField(key));
  warnGetNotAccepted(PresetGet, key);
  return -1;
}

void Crate::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case EQUIPMENT_QUALITY_LEVEL: qualityLevel_ = fieldVal1; break;
  // The variant count must be set before this, because a write outside the present entries stores
  // nothing and warns.
  case EQUIPMENT_DROP_CHANCE: guardedSet(chances_, fieldVal1, fieldVal2, CrateSet, keyField(key), fieldVal2); break;
  // The name comes from text; fieldVal2 appears only in the warning.
  case CRATE_RECORD_NAME: guardedSet(names_, fieldVal1, text, CrateSet, keyField(key), fieldVal2); break;
  // Any accepted count becomes the exact length of both lists, so 2 after 5 drops the last three
  // variants. Zero and below are skipped silently, while a count above MaxListLength warns.
  case DROP_VARIANT_COUNT: growOrKeep(fieldVal1, CrateSet, keyField(key), fieldVal2, chances_, names_); break;
  default: warnSetNotAccepted(CrateSet, key); break;
  }
}

int Crate::getField_impl(int key, int num) const {
  switch (key) {
  case EQUIPMENT_QUALITY_LEVEL: return qualityLevel_;
  case EQUIPMENT_DROP_CHANCE: return guardedGet(chances_, num, CrateGet, keyField(key));
  case DROP_VARIANT_COUNT: return int(names_.size());
  default: warnGetNotAccepted(CrateGet, key); return -1;
  }
}

STRING Crate::getStringField_impl(int key, int num) const {
  // Names are read only here; asking getField_impl for this key ends in its warning and -1.
  if (key == CRATE_RECORD_NAME)
    return guardedText(names_, num, CrateGetString, keyField(key));
  warnGetNotAccepted(CrateGetString, key);
  return STRING();
}

void Engram::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  switch (key) {
  case EQUIPMENT_QUALITY_LEVEL: qualityLevel_ = fieldVal1; break;
  case EQUIPMENT_DROP_CHANCE:
    guardedSet(chances_, fieldVal1, fieldVal2, EngramSet, "EQUIPMENT_DROP_CHANCE", fieldVal2);
    break;
  case EQUIPMENT_DROP_VARIANT_QUALITY_LEVEL:
    guardedSet(qualities_, fieldVal1, fieldVal2, EngramSet, "EQUIPMENT_DROP_VARIANT_QUALITY_LEVEL", fieldVal2);
    break;
  // Unlike the crate's count, 0 is accepted here and empties both lists. They change length only
  // together, so the size of qualities_ answers for both.
  case DROP_VARIANT_COUNT: resizeAll(fieldVal1, EngramSet, keyField(key), fieldVal2, qualities_, chances_); break;
  default: warnSetNotAccepted(EngramSet, key); break;
  }
}

// The read warnings name the two keys differently from the write warnings.
int Engram::getField_impl(int key, int num) const {
  switch (key) {
  case EQUIPMENT_QUALITY_LEVEL: return qualityLevel_;
  case EQUIPMENT_DROP_CHANCE: return guardedGet(chances_, num, EngramGet, "EQUIPMENT_CHANCE");
  case EQUIPMENT_DROP_VARIANT_QUALITY_LEVEL: return guardedGet(qualities_, num, EngramGet, "EQUIPMENT_QUALITY");
  case DROP_VARIANT_COUNT: return int(qualities_.size());
  default: warnGetNotAccepted(EngramGet, key); return -1;
  }
}

} // namespace equipment
