// Warnings of the reward, drop, supply and trade records for keys a class does not take, and the
// guarded read of a text list.
#pragma once

#include <cstddef>
#include <vector>

#include "core/bytestring.h"
#include "equipment/guarded_index.h"

namespace equipment {

// "<where> not implemeted set for fieldKey = <key> !" at level warning.
void warnSetNotAccepted(const char *where, int key);
// "<where> not implemeted get for fieldKey = <key> !" at level warning; the answer, -1.
int warnGetNotAccepted(const char *where, int key);

// Entry `num` of a text list; an empty text with the index helper's warning outside the list.
inline STRING guardedText(const std::vector<STRING> &list, int num, const char *where, const char *field) {
  if (num < 0 || std::size_t(num) >= list.size()) {
    warnOutOfArray(where, field, num, list.size());
    return STRING();
  }
  return list[std::size_t(num)];
}

// A count of 1 or more resizes the lists together; a lower one is ignored without a word, a count
// over the longest list is refused with a warning.
template <class... Lists>
void growOrKeep(int count, const char *where, const char *field, int fieldVal2, Lists &...lists) {
  if (count < 1 || !acceptedLength(count, where, field, fieldVal2))
    return;
  (lists.resize(std::size_t(count)), ...);
}

// The lists get `length` entries together (0 empties them); a negative or too long length is refused
// with a warning.
template <class... Lists>
void resizeAll(int length, const char *where, const char *field, int fieldVal2, Lists &...lists) {
  if (!acceptedLength(length, where, field, fieldVal2))
    return;
  (lists.resize(std::size_t(length)), ...);
}

} // namespace equipment
