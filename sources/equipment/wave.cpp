// The wave, enemy-path, sub-wave and enemy records.
#include "equipment/wave.h"

#include "equipment/keyed_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// A length key of these classes: below 1 it is ignored without a message; past the longest list a
// script may ask for it is refused with a warning.
bool acceptedCount(int count, const char *where, int key, int fieldVal2) {
  // The test for 1 comes first, so a lower count never reaches the check that warns. A refused
  // count keeps the old length, which means that a list once sized cannot be emptied again.
  return count >= 1 && acceptedKeyLength(count, where, key, fieldVal2);
}

// The wave and the enemy path: plain values beside one text list, read through the text reads.
struct TextListKeys {
  // The length key sizes the text list and the text key addresses its entries. The labels travel
  // with the keys so that the shared functions below can warn in the name of the right class.
  int length, text;
  const char *setWhere, *getWhere, *stringWhere;
};
constexpr TextListKeys WaveKeys = {152, 153, "equipment::Wave::setField_impl", "equipment::Wave::getField_impl",
                                   "equipment::Wave::getStringField_impl"};
constexpr TextListKeys PathKeys = {149, 151, "equipment::EnemyPath::setField_impl",
                                   "equipment::EnemyPath::getField_impl", "equipment::EnemyPath::getStringField_impl"};

// N is deduced from the key table and from the value array, so a record whose two lengths differ
// does not compile. A key's position in the table is the position of its value.
template <std::size_t N>
void setTextListRecord(const TextListKeys &keys, const int (&valueKeys)[N], std::array<int, N> &values,
                       std::vector<STRING> &texts, int key, int fieldVal1, int fieldVal2, const STRING &text) {
  if (const int s = slotOf(valueKeys, key); s >= 0)
    values[std::size_t(s)] = fieldVal1;
  else if (key == keys.length) {
    // For the length key fieldVal1 is a count, for the text key an index: a Wave sets 152 to 3 and
    // then fills 153 at 0, 1 and 2.
    if (acceptedCount(fieldVal1, keys.setWhere, key, fieldVal2))
      texts.resize(std::size_t(fieldVal1));
  } else if (key == keys.text)
    setEntry(texts, fieldVal1, text, keys.setWhere, key, fieldVal2);
  else
    warnSetNotAccepted(keys.setWhere, key);
}

template <std::size_t N>
int getTextListRecord(const TextListKeys &keys, const int (&valueKeys)[N], const std::array<int, N> &values,
                      const std::vector<STRING> &texts, int key) {
  if (const int s = slotOf(valueKeys, key); s >= 0)
    return values[std::size_t(s)];
  if (key == keys.length)
    return int(texts.size());
  // The text key ends here too, since its entries can only be read as strings.
  warnGetNotAccepted(keys.getWhere, key);
  return -1;
}

// The mirror case: the length and value keys warn here and give an empty string, because they are
// read as integers.
STRING getTextListEntry(const TextListKeys &keys, const std::vector<STRING> &texts, int key, int num) {
  if (key == keys.text)
    return entryAt(texts, num, keys.stringWhere, key);
  warnGetNotAccepted(keys.stringWhere, key);
  return STRING();
}

} // namespace

// The tables drive all of the handling, so a new plain value needs a key in ValueKeys and a
// matching slot in values_, but no new branch.
void Wave::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  setTextListRecord(WaveKeys, ValueKeys, values_, texts153_, key, fieldVal1, fieldVal2, text);
}

int Wave::getField_impl(int key, int) const { return getTextListRecord(WaveKeys, ValueKeys, values_, texts153_, key); }

STRING Wave::getStringField_impl(int key, int num) const { return getTextListEntry(WaveKeys, texts153_, key, num); }

void EnemyPath::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  setTextListRecord(PathKeys, ValueKeys, values_, texts151_, key, fieldVal1, fieldVal2, text);
}

int EnemyPath::getField_impl(int key, int) const {
  return getTextListRecord(PathKeys, ValueKeys, values_, texts151_, key);
}

STRING EnemyPath::getStringField_impl(int key, int num) const {
  return getTextListEntry(PathKeys, texts151_, key, num);
}

void SubWave::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  constexpr const char *where = "equipment::SubWave::setField_impl";
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    values_[std::size_t(s)] = fieldVal1;
  else if (const int s = slotOf(ListKeys, key); s >= 0)
    setEntry(lists_[std::size_t(s)], fieldVal1, fieldVal2, where, key, fieldVal2);
  else if (key == 144) {
    // All lists get the same length, so one index addresses the same entry in each of them.
    if (acceptedCount(fieldVal1, where, key, fieldVal2))
      for (std::vector<int> &list : lists_)
        list.resize(std::size_t(fieldVal1));
  } else
    warnSetNotAccepted(where, key);
}

int SubWave::getField_impl(int key, int num) const {
  constexpr const char *where = "equipment::SubWave::getField_impl";
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    return values_[std::size_t(s)];
  if (const int s = slotOf(ListKeys, key); s >= 0)
    return entryAt(lists_[std::size_t(s)], num, where, key);
  if (key == 144)
    return int(lists_[0].size());
  warnGetNotAccepted(where, key);
  return -1;
}

void Enemy::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  constexpr const char *where = "equipment::Enemy::setField_impl";
  // Apart from the count key 144, each key accepted here addresses one entry: fieldVal1 is the
  // index and fieldVal2 the value. Image keys store the number that imageFacts gives, while the
  // warning arguments keep the original fieldVal2.
  if (const int s = slotOf(ListKeys, key); s >= 0)
    setEntry(lists_[std::size_t(s)], fieldVal1, fieldVal2, where, key, fieldVal2);
  else if (const int s = slotOf(ImageKeys, key); s >= 0)
    setEntry(images_[std::size_t(s)], fieldVal1, imageFacts(fieldVal2).number, where, key, fieldVal2);
  else if (key == 161)
    setEntry(hidden161_, fieldVal1, ScrambledInt(fieldVal2), where, key, fieldVal2);
  // The two bit lists differ in what they take for true.
  else if (key == 215)
    setEntry(bits215_, fieldVal1, fieldVal2 == 1, where, key, fieldVal2);
  else if (key == 606)
    setEntry(bits606_, fieldVal1, fieldVal2 != 0, where, key, fieldVal2);
  else if (key == 144) {
    // Leaving before the first resize keeps the lists equal in length when a count is refused.
    if (!acceptedCount(fieldVal1, where, key, fieldVal2))
      return;
    const std::size_t n = std::size_t(fieldVal1);
    for (std::vector<int> &list : lists_)
      list.resize(n);
    // Added image entries start at -1 instead of 0, and existing ones stay: growing from 2 to 4
    // puts -1 in entries 2 and 3 only.
    for (std::vector<int> &list : images_)
      list.resize(n, -1);
    hidden161_.resize(n);
    bits215_.resize(n);
    bits606_.resize(n);
  } else
    warnSetNotAccepted(where, key);
}

int Enemy::getField_impl(int key, int num) const {
  constexpr const char *where = "equipment::Enemy::getField_impl";
  if (const int s = slotOf(ListKeys, key); s >= 0)
    return entryAt(lists_[std::size_t(s)], num, where, key);
  if (const int s = slotOf(ImageKeys, key); s >= 0)
    return entryAt(images_[std::size_t(s)], num, where, key);
  switch (key) {
  case 161: return entryAt(hidden161_, num, where, key);
  // A 2 written under key 215 reads back as 0, but under key 606 as 1.
  case 215: return entryAt(bits215_, num, where, key) ? 1 : 0;
  case 606: return entryAt(bits606_, num, where, key) ? 1 : 0;
  // Any of the lists could answer, as key 144 resizes them all to one count.
  case 144: return int(lists_[0].size());
  default: warnGetNotAccepted(where, key); return -1;
  }
}

} // namespace equipment
