// The wave, enemy-path, sub-wave and enemy records.
#include "equipment/wave.h"

#include "equipment/keyed_entries.h"
#include "equipment/world_hooks.h"

namespace equipment {
namespace {

// A length key of these classes: below 1 it is ignored without a message; past the longest list a
// script may ask for it is refused with a warning.
bool acceptedCount(int count, const char *where, int key, int fieldVal2) {
  return count >= 1 && acceptedKeyLength(count, where, key, fieldVal2);
}

} // namespace

void Wave::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  constexpr const char *where = "equipment::Wave::setField_impl";
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    values_[std::size_t(s)] = fieldVal1;
  else if (key == 152) {
    if (acceptedCount(fieldVal1, where, key, fieldVal2))
      texts153_.resize(std::size_t(fieldVal1));
  } else if (key == 153)
    setEntry(texts153_, fieldVal1, text, where, key, fieldVal2);
  else
    warnNotImplementedSet(where, key);
}

int Wave::getField_impl(int key, int num) const {
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    return values_[std::size_t(s)];
  if (key == 152)
    return int(texts153_.size());
  warnNotImplementedGet("equipment::Wave::getField_impl", key);
  return -1;
}

STRING Wave::getStringField_impl(int key, int num) const {
  constexpr const char *where = "equipment::Wave::getStringField_impl";
  if (key == 153)
    return entryAt(texts153_, num, where, key);
  warnNotImplementedGet(where, key);
  return STRING();
}

void EnemyPath::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &text) {
  constexpr const char *where = "equipment::EnemyPath::setField_impl";
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    values_[std::size_t(s)] = fieldVal1;
  else if (key == 149) {
    if (acceptedCount(fieldVal1, where, key, fieldVal2))
      texts151_.resize(std::size_t(fieldVal1));
  } else if (key == 151)
    setEntry(texts151_, fieldVal1, text, where, key, fieldVal2);
  else
    warnNotImplementedSet(where, key);
}

int EnemyPath::getField_impl(int key, int num) const {
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    return values_[std::size_t(s)];
  if (key == 149)
    return int(texts151_.size());
  warnNotImplementedGet("equipment::EnemyPath::getField_impl", key);
  return -1;
}

STRING EnemyPath::getStringField_impl(int key, int num) const {
  constexpr const char *where = "equipment::EnemyPath::getStringField_impl";
  if (key == 151)
    return entryAt(texts151_, num, where, key);
  warnNotImplementedGet(where, key);
  return STRING();
}

void SubWave::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  constexpr const char *where = "equipment::SubWave::setField_impl";
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    values_[std::size_t(s)] = fieldVal1;
  else if (const int s = slotOf(ListKeys, key); s >= 0)
    setEntry(lists_[std::size_t(s)], fieldVal1, fieldVal2, where, key, fieldVal2);
  else if (key == 144) {
    if (acceptedCount(fieldVal1, where, key, fieldVal2))
      for (std::vector<int> &list : lists_)
        list.resize(std::size_t(fieldVal1));
  } else
    warnNotImplementedSet(where, key);
}

int SubWave::getField_impl(int key, int num) const {
  constexpr const char *where = "equipment::SubWave::getField_impl";
  if (const int s = slotOf(ValueKeys, key); s >= 0)
    return values_[std::size_t(s)];
  if (const int s = slotOf(ListKeys, key); s >= 0)
    return entryAt(lists_[std::size_t(s)], num, where, key);
  if (key == 144)
    return int(lists_[0].size());
  warnNotImplementedGet(where, key);
  return -1;
}

void Enemy::setField_impl(int key, int fieldVal1, int fieldVal2, const STRING &) {
  constexpr const char *where = "equipment::Enemy::setField_impl";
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
    if (!acceptedCount(fieldVal1, where, key, fieldVal2))
      return;
    const std::size_t n = std::size_t(fieldVal1);
    for (std::vector<int> &list : lists_)
      list.resize(n);
    for (std::vector<int> &list : images_)
      list.resize(n, -1);
    hidden161_.resize(n);
    bits215_.resize(n);
    bits606_.resize(n);
  } else
    warnNotImplementedSet(where, key);
}

int Enemy::getField_impl(int key, int num) const {
  constexpr const char *where = "equipment::Enemy::getField_impl";
  if (const int s = slotOf(ListKeys, key); s >= 0)
    return entryAt(lists_[std::size_t(s)], num, where, key);
  if (const int s = slotOf(ImageKeys, key); s >= 0)
    return entryAt(images_[std::size_t(s)], num, where, key);
  switch (key) {
  case 161: return entryAt(hidden161_, num, where, key);
  case 215: return entryAt(bits215_, num, where, key) ? 1 : 0;
  case 606: return entryAt(bits606_, num, where, key) ? 1 : 0;
  case 144: return int(lists_[0].size());
  default: warnNotImplementedGet(where, key); return -1;
  }
}

} // namespace equipment
