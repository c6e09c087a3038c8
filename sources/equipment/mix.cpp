// Mix records: names with buy counts under one length, and their plain and hidden values.
#include "equipment/mix.h"

#include "equipment/guarded_index.h"
#include "equipment/key_warnings.h"

namespace equipment {
namespace {

// Keeps a list of names with a hidden buy count for each, next to several single values. The
// length key sizes both lists, after which names and counts are written by index. Names are read
// through getStringField_impl and numbers through getField_impl; keys outside the switch go to
// byteAndFlag before a warning is given.
constexpr const char *mixSetWhere = "equipment::Mix::setField_impl";
constexpr const char *mixGetWhere = "equipment::Mix::getField_impl";
constexpr const char *mixGetStringWhere = "equipment::Mix::getStringField_impl";

constexpr int LengthKey = 51;
constexpr int NameKey = 52;

} // namespace

Mix::Mix() = default;
Mix::~Mix() = default;

void Mix::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  switch (key) {
  case 46: hidden46 = fieldVal1; break;
  case LengthKey:
    // Both lists change inside the same test, so a refused length leaves name i and buy count i
    // paired. Going from 5 to 3 drops entries 3 and 4 of both.
    if (acceptedLength(fieldVal1, mixSetWhere, "EQUIPMENT_MIX_LENGTH", fieldVal2)) {
      names.resize(std::size_t(fieldVal1));
      buyCounts.resize(std::size_t(fieldVal1));
    }
    break;
  case NameKey: guardedSet(names, fieldVal1, text, mixSetWhere, "EQUIPMENT_MIX_NAME", fieldVal2); break;
  case EQUIPMENT_BUY_COUNT_MIX:
    guardedSet(buyCounts, fieldVal1, ScrambledInt(fieldVal2), mixSetWhere, "EQUIPMENT_BUY_COUNT_MIX", fieldVal2);
    break;
  case 104: value104 = fieldVal1; break;
  case EQUIPMENT_QUALITY_LEVEL: qualityLevel = fieldVal1; break;
  case 364: value364 = fieldVal1; break;
  case 620: value620 = fieldVal1; break;
  case 621: hidden621 = fieldVal1; break;
  default:
    // The result of set tells whether the key was one of byteAndFlag's own, so the warning is left
    // for keys that neither place knows.
    if (!byteAndFlag.set(key, fieldVal1))
      warnSetNotAccepted(mixSetWhere, key);
    break;
  }
}

int Mix::getField_impl(int key, int num) const {
  switch (key) {
  case 46: return hidden46;
  case LengthKey: return int(names.size());
  case EQUIPMENT_BUY_COUNT_MIX: return guardedGet(buyCounts, num, mixGetWhere, "EQUIPMENT_BUY_COUNT_MIX");
  case 104: return value104;
  case EQUIPMENT_QUALITY_LEVEL: return qualityLevel;
  case 364: return value364;
  case 620: return value620;
  case 621: return hidden621;
  default: {
    int value = -1;
    if (!byteAndFlag.get(key, value))
      warnGetNotAccepted(mixGetWhere, key);
    return value;
  }
  }
}

STRING Mix::getStringField_impl(int key, int num) const {
  if (key != NameKey) {
    warnGetNotAccepted(mixGetStringWhere, key);
    return STRING();
  }
  // With three names the valid indexes are 0 to 2; an empty list refuses every index.
  if (num < 0 || std::size_t(num) >= names.size()) {
    warnOutOfArray(mixGetStringWhere, "EQUIPMENT_MIX_NAME", num, names.size());
    return STRING();
  }
  return names[std::size_t(num)];
}

} // namespace equipment
