// The mission record: its keys, modes and row table.
#include "equipment/mission.h"

#include "equipment/keyed_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Writes and reads a mission record by key number. setField_impl and getField_impl try the key
// tables first, then the cell keys of the row table, then the length keys, and last a switch for
// single members. The row table is built in order: key 322 makes the rows, key 323 gives a row its
// length, and the cell keys fill it. Repeating an earlier step discards what the later ones
// stored.
constexpr const char *missionSetWhere = "equipment::Mission::setField_impl";
constexpr const char *missionGetWhere = "equipment::Mission::getField_impl";
constexpr const char *StringWhere = "equipment::Mission::getStringField_impl";

// The names of the per-mode lists, in the order of Mission::ModeKeys.
constexpr const char *ModeNames[] = {
    "EQUIPMENT_MODE_ID",           "EQUIPMENT_MODE_TIME_LIMIT",      "EQUIPMENT_MODE_LIGHT",
    "EQUIPMENT_MODE_LIGHT_REWARD", "EQUIPMENT_MODE_EFFECTIVE_LIGHT", "EQUIPMENT_MODE_DIFFICULTY_PARAM"};

// Keys 1000 + r address the plain cells of row r, 1100 + r the hidden ones.
constexpr int FirstPlainCellKey = 1000;
constexpr int FirstHiddenCellKey = 1100;
// With 100 keys for each form, 1000 to 1099 reach plain rows 0 to 99 and 1100 to 1199 the hidden
// ones. A larger number would let the plain keys run into the hidden range.
constexpr int CellKeyRows = 100;

bool isCellKey(int key) { return key >= FirstPlainCellKey && key < FirstHiddenCellKey + CellKeyRows; }

// The record keeps the number that imageFacts reports, so a read returns that one and not
// necessarily the number written.
int imageNumber(int number) { return imageFacts(number).number; }

} // namespace

// The member initializers have set the other values to 0 and the other flags to false; only these
// three keys start differently. Key 472, for example, is at position 26 of PlainKeys.
Mission::Mission() {
  plain_[std::size_t(slotOf(PlainKeys, 472))] = 999999;
  flags_[std::size_t(slotOf(FlagKeys, 467))] = true;
  flags_[std::size_t(slotOf(FlagKeys, 473))] = true;
}

Mission::~Mission() = default;

// The result tells whether the key is a length key, not whether the length was taken. One key can
// size several lists: 422 resizes the four lists of keys 579 to 582 together.
bool Mission::setLength(int key, int length, int fieldVal2) {
  bool governs = false;
  for (std::size_t i = 0; i < std::size(IntListKeys); ++i)
    governs |= IntListLengthKeys[i] == key;
  if (!governs && key != 74 && key != 75)
    return false;
  // A refused length still counts as handled; returning false would send the key on to the switch
  // in setField_impl, which has no case for it and would add a second warning.
  if (!acceptedKeyLength(length, missionSetWhere, key, fieldVal2))
    return true;
  const std::size_t n = std::size_t(length);
  for (std::size_t i = 0; i < std::size(IntListKeys); ++i)
    if (IntListLengthKeys[i] == key)
      intLists_[i].resize(n);
  if (key == 74)
    texts76_.resize(n);
  if (key == 75)
    images77_.resize(n, -1);
  // The loop above has already resized the list of key 87 for this key. Image entries added here
  // start at -1, while the plain list's new entries start at 0.
  if (key == 85)
    images86_.resize(n, -1);
  if (key == 206)
    hidden208_.resize(n);
  return true;
}

// The first matching list answers for all lists under the key, since setLength resizes them
// together. An empty list gives 0, so only a negative result means that the key is no length key.
int Mission::length(int key) const {
  if (key == 74)
    return int(texts76_.size());
  if (key == 75)
    return int(images77_.size());
  for (std::size_t i = 0; i < std::size(IntListKeys); ++i)
    if (IntListLengthKeys[i] == key)
      return int(intLists_[i].size());
  return -1;
}

void Mission::setModeCount(int count, int fieldVal2) {
  if (!acceptedLength(count, missionSetWhere, "EQUIPMENT_MODE_COUNT", fieldVal2))
    return;
  for (std::vector<ScrambledInt> &list : modeLists_)
    list.resize(std::size_t(count));
  // Writes can also grow these two lists on their own, so they may be longer than the mode count
  // until this cuts them back. The third growing list, that of key 321, does not follow the mode
  // count.
  growLists_[std::size_t(slotOf(GrowListKeys, 97))].resize(std::size_t(count));
  growLists_[std::size_t(slotOf(GrowListKeys, 366))].resize(std::size_t(count));
}

void Mission::setRowCount(int highestRow, int fieldVal2) {
  // The argument is the highest row index: 4 makes the five rows 0 to 4, and -1 removes the table.
  // The upper bound is strict because the number of rows is one more than the argument.
  if (highestRow < -1 || highestRow >= MaxListLength) {
    warnIncorrectParameters(missionSetWhere, keyLabel(322).c_str(), highestRow, fieldVal2);
    return;
  }
  // Every row is made anew: a second write of the same count still empties the rows.
  const std::size_t rows = std::size_t(highestRow + 1);
  highestRow_ = highestRow;
  plainRows_.assign(rows, {});
  hiddenRows_.assign(rows, {});
  rowLengths_.assign(rows, 0);
}

void Mission::setRowLength(int row, int length) {
  // While there is no row table highestRow_ is -1, so every row is refused until key 322 has been
  // written.
  if (row < 0 || row > highestRow_ || length < 0 || length > MaxListLength) {
    warnIncorrectParameters(missionSetWhere, keyLabel(323).c_str(), row, length);
    return;
  }
  const std::size_t r = std::size_t(row);
  rowLengths_[r] = length;
  // Unlike resize, assign also sets the cells that already existed to 0, so writing the same
  // length again clears the row in both forms.
  plainRows_[r].assign(std::size_t(length), 0);
  hiddenRows_[r].assign(std::size_t(length), ScrambledInt(0));
}

void Mission::setCell(int key, int cell, int value) {
  const bool hidden = key >= FirstHiddenCellKey;
  const int row = key - (hidden ? FirstHiddenCellKey : FirstPlainCellKey);
  // The row cannot be negative, because isCellKey admits no key below 1000. Key 1103 means hidden
  // row 3 and is refused when highestRow_ is 2.
  if (row > highestRow_) {
    warnIncorrectParameters(missionSetWhere, keyLabel(key).c_str(), cell, value);
    return;
  }
  if (hidden)
    setEntry(hiddenRows_[std::size_t(row)], cell, value, missionSetWhere, key, value);
  else
    setEntry(plainRows_[std::size_t(row)], cell, value, missionSetWhere, key, value);
}

int Mission::cell(int key, int num) const {
  const bool hidden = key >= FirstHiddenCellKey;
  const int row = key - (hidden ? FirstHiddenCellKey : FirstPlainCellKey);
  // A missing row warns and reads 0, not the -1 that an unknown key returns.
  if (row > highestRow_) {
    warnOutOfArray(missionGetWhere, keyLabel(key).c_str(), num, 0);
    return 0;
  }
  if (hidden)
    return entryAt(hiddenRows_[std::size_t(row)], num, missionGetWhere, key);
  return entryAt(plainRows_[std::size_t(row)], num, missionGetWhere, key);
}

// For single values fieldVal1 is the value; for list and cell keys it is the index, with the value
// in fieldVal2 or text.
void Mission::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  if (const int s = slotOf(PlainKeys, key); s >= 0) {
    plain_[std::size_t(s)] = fieldVal1;
    return;
  }
  if (const int s = slotOf(HiddenKeys, key); s >= 0) {
    hidden_[std::size_t(s)] = fieldVal1;
    return;
  }
  if (const int s = slotOf(FlagKeys, key); s >= 0) {
    flags_[std::size_t(s)] = fieldVal1 == 1;
    return;
  }
  if (const int s = slotOf(IntListKeys, key); s >= 0) {
    setEntry(intLists_[std::size_t(s)], fieldVal1, fieldVal2, missionSetWhere, key, fieldVal2);
    return;
  }
  if (const int s = slotOf(CutListKeys, key); s >= 0) {
    cutAndSet(cutLists_[std::size_t(s)], fieldVal1, fieldVal2, missionSetWhere, key, fieldVal2);
    return;
  }
  if (const int s = slotOf(GrowListKeys, key); s >= 0) {
    growAndSet(growLists_[std::size_t(s)], fieldVal1, ScrambledInt(fieldVal2), missionSetWhere, key, fieldVal2);
    return;
  }
  if (const int s = slotOf(ModeKeys, key); s >= 0) {
    guardedSet(modeLists_[std::size_t(s)], fieldVal1, ScrambledInt(fieldVal2), missionSetWhere, ModeNames[s],
               fieldVal2);
    return;
  }
  if (isCellKey(key)) {
    setCell(key, fieldVal1, fieldVal2);
    return;
  }
  if (setLength(key, fieldVal1, fieldVal2))
    return;
  switch (key) {
  // The cast keeps the value modulo 65536, so 70000 reads back as 4464.
  case 590: value590_ = std::uint16_t(fieldVal1); break;
  case 71: image71_ = imageNumber(fieldVal1); break;
  case 78: image78_ = imageNumber(fieldVal1); break;
  case 76: setEntry(texts76_, fieldVal1, text, missionSetWhere, key, fieldVal2); break;
  case 77: setEntry(images77_, fieldVal1, imageNumber(fieldVal2), missionSetWhere, key, fieldVal2); break;
  case 86: setEntry(images86_, fieldVal1, imageNumber(fieldVal2), missionSetWhere, key, fieldVal2); break;
  case 208: setEntry(hidden208_, fieldVal1, ScrambledInt(fieldVal2), missionSetWhere, key, fieldVal2); break;
  case 73: {
    // Key 73 is another way to entry 0 of the list of key 97. The entry is created if the list is
    // empty, and later entries stay as they are.
    std::vector<ScrambledInt> &list97 = growLists_[std::size_t(slotOf(GrowListKeys, 97))];
    if (list97.empty())
      list97.resize(1);
    list97[0] = fieldVal1;
    break;
  }
  case EQUIPMENT_MODE_COUNT: setModeCount(fieldVal1, fieldVal2); break;
  case EQUIPMENT_MODE_MODIFIER_COUNT:
    if (acceptedLength(fieldVal1, missionSetWhere, "EQUIPMENT_MODE_MODIFIER_COUNT", fieldVal2))
      modifiers_.resize(std::size_t(fieldVal1), -1);
    break;
  case EQUIPMENT_MODE_MODIFIER:
    guardedSet(modifiers_, fieldVal1, fieldVal2, missionSetWhere, "EQUIPMENT_MODE_MODIFIER", fieldVal2);
    break;
  case 322: setRowCount(fieldVal1, fieldVal2); break;
  case 323: setRowLength(fieldVal1, fieldVal2); break;
  default: warnSetNotAccepted(missionSetWhere, key); break;
  }
}

int Mission::getField_impl(int key, int num) const {
  if (const int s = slotOf(PlainKeys, key); s >= 0)
    return plain_[std::size_t(s)];
  if (const int s = slotOf(HiddenKeys, key); s >= 0)
    return hidden_[std::size_t(s)];
  if (const int s = slotOf(FlagKeys, key); s >= 0)
    return flags_[std::size_t(s)] ? 1 : 0;
  if (const int s = slotOf(IntListKeys, key); s >= 0) {
    // The lists of keys 207 and 339 read 0 outside themselves without a message.
    if (key == 207 || key == 339)
      return entryOrZero(intLists_[std::size_t(s)], num);
    return entryAt(intLists_[std::size_t(s)], num, missionGetWhere, key);
  }
  if (const int s = slotOf(CutListKeys, key); s >= 0)
    return entryOrZero(cutLists_[std::size_t(s)], num);
  if (const int s = slotOf(GrowListKeys, key); s >= 0)
    return entryOrZero(growLists_[std::size_t(s)], num);
  if (const int s = slotOf(ModeKeys, key); s >= 0)
    return guardedGet(modeLists_[std::size_t(s)], num, missionGetWhere, ModeNames[s]);
  if (isCellKey(key))
    return cell(key, num);
  if (const int n = length(key); n >= 0)
    return n;
  switch (key) {
  case 590: return value590_;
  case 71: return image71_;
  case 78: return image78_;
  case 77: return entryAt(images77_, num, missionGetWhere, key);
  case 86: return entryAt(images86_, num, missionGetWhere, key);
  case 208: return entryOrZero(hidden208_, num);
  case 73: return entryOrZero(growLists_[std::size_t(slotOf(GrowListKeys, 97))], 0);
  // The count comes from a mode list because setModeCount alone changes the length of those six;
  // the lists of keys 97 and 366 can be longer.
  case EQUIPMENT_MODE_COUNT: return int(modeLists_[0].size());
  case EQUIPMENT_MODE_MODIFIER_COUNT: return int(modifiers_.size());
  case EQUIPMENT_MODE_MODIFIER: return guardedGet(modifiers_, num, missionGetWhere, "EQUIPMENT_MODE_MODIFIER");
  // This is the highest index, not the count: a table of three rows reads 2.
  case 322: return highestRow_;
  case 323: return entryAt(rowLengths_, num, missionGetWhere, key);
  default: warnGetNotAccepted(missionGetWhere, key); return -1;
  }
}

STRING Mission::getStringField_impl(int key, int num) const {
  if (key == 76)
    return entryAt(texts76_, num, StringWhere, key);
  warnGetNotAccepted(StringWhere, key);
  return STRING();
}

} // namespace equipment
