// Character records: their keys and level-count hook.
#include "equipment/character.h"

#include "equipment/key_entries.h"
#include "equipment/keyed_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// Stores and reads a character's fields by integer key. The setter and getter try the same lookups
// in turn: level arrays, pose tables, plain values, the key ranges of points and lists, then
// single keys; a key that matches nothing is warned about. The three lookup helpers hold the key
// map for both directions, so a key added there can be set and read at once. Level arrays get
// their size from setLevelCount_impl, texts and lists from their own length keys, so lengths have
// to come before entries.
constexpr const char *CharacterSet = "equipment::Character::setField_impl";
constexpr const char *CharacterGet = "equipment::Character::getField_impl";
constexpr const char *CharacterGetString = "equipment::Character::getStringField_impl";

// The kind a character answers under key 591, by which a soldier knows its character record.
constexpr int CharacterKind = 17;

} // namespace

std::vector<int> *Character::levelArray(int key) {
  switch (key) {
  case 33: return &levels[0];
  case 34: return &levels[1];
  case 35: return &levels[2];
  case 55: return &levels[3];
  case 56: return &levels[4];
  default: return nullptr;
  }
}

Character::PoseTable *Character::poseTable(int key) {
  switch (key) {
  case 57: return &poses[0];
  case 58: return &poses[1];
  case 505: return &poses[2];
  case 431: return &poses[3];
  case 432: return &poses[4];
  case 512: return &poses[5];
  default: return nullptr;
  }
}

// Slots follow the key list beside the values member, not numeric order: key 508 is slot 0 and key
// 304 slot 2.
int *Character::value(int key) {
  switch (key) {
  case 508: return &values[0];
  case 509: return &values[1];
  case 304: return &values[2];
  case 340: return &values[3];
  case 433: return &values[4];
  case 506: return &values[5];
  case 344: return &values[6];
  case 434: return &values[7];
  default: return nullptr;
  }
}

void Character::setLevelCount_impl(int n) {
  for (std::vector<int> &level : levels)
    level.resize(std::size_t(n + 1), 0);
}

void Character::setField_impl(int key, int v1, int v2, const STRING &text) {
  if (std::vector<int> *level = levelArray(key))
    setKeyEntry(*level, CharacterSet, key, v1, v2, v2);
  else if (PoseTable *pose = poseTable(key))
    setKeyEntry(*pose, CharacterSet, key, v1, imageFacts(v2).number, v2);
  else if (int *field = value(key))
    *field = v1;
  else if (key >= 295 && key <= 303) {
    // The quotient picks the table and the remainder the coordinate: key 299 gives 4 / 3 = 1 and 4
    // % 3 = 1, the second coordinate in the second table.
    PointTable &table = points[std::size_t((key - 295) / 3)];
    if (insideList(table, v1))
      table[std::size_t(v1)][std::size_t((key - 295) % 3)] = float(v2);
    else
      warnKeyEntrySet(CharacterSet, key, v1, v2);
  } else if (key >= 513 && key <= 526) {
    // Keys come in pairs, length then entry: 517 gives 4 / 2 = 2 with remainder 0, the length of
    // lists[2], and 518 gives 5 / 2 = 2 with remainder 1, an entry of the same list.
    std::vector<int> &list = lists[std::size_t((key - 513) / 2)];
    if ((key - 513) % 2 == 0)
      resizeAll(v1, CharacterSet, "list length", v2, list);
    else
      setKeyEntry(list, CharacterSet, key, v1, v2, v2);
  } else if (key == 125)
    resizeAll(v1, CharacterSet, "fieldKey = 125", v2, texts126);
  else if (key == 126)
    setKeyEntry(texts126, CharacterSet, key, v1, text, v2);
  else
    warnSetNotAccepted(CharacterSet, key);
}

int Character::getField_impl(int key, int num) const {
  if (const std::vector<int> *level = self().levelArray(key))
    return getKeyEntry(*level, CharacterGet, key, num);
  if (const PoseTable *pose = self().poseTable(key)) {
    if (insideList(*pose, num))
      return (*pose)[std::size_t(num)];
    warnKeyEntryGet(CharacterGet, key, num, pose->size());
    // A pose number outside the table answers -1, just like a pose without an image.
    return -1;
  }
  if (const int *field = self().value(key))
    return *field;
  if (key >= 295 && key <= 303) {
    const PointTable &table = points[std::size_t((key - 295) / 3)];
    if (!insideList(table, num))
      return warnKeyEntryGet(CharacterGet, key, num, table.size());
    return floatToInt(table[std::size_t(num)][std::size_t((key - 295) % 3)]);
  }
  if (key >= 513 && key <= 526) {
    const std::vector<int> &list = lists[std::size_t((key - 513) / 2)];
    // For a length key num plays no part.
    return (key - 513) % 2 == 0 ? int(list.size()) : getKeyEntry(list, CharacterGet, key, num);
  }
  if (key == 125)
    return int(texts126.size());
  if (key == 591)
    return CharacterKind;
  return warnGetNotAccepted(CharacterGet, key);
}

STRING Character::getStringField_impl(int key, int num) const {
  if (key == 126)
    return guardedText(texts126, num, CharacterGetString, "fieldKey = 126");
  warnGetNotAccepted(CharacterGetString, key);
  // Only key 126 holds text; other keys give an empty string after the warning.
  return STRING();
}

} // namespace equipment
