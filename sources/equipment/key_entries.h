// Entries of a record's lists and per-level arrays addressed by field key: the index guard with the
// key as the field's name in its warnings (the name is made only when a warning is due).
#pragma once

#include <cstddef>
#include <string>

#include "equipment/guarded_index.h"
#include "equipment/key_warnings.h"

namespace equipment {

inline std::string fieldKeyName(int key) { return "fieldKey = " + std::to_string(key); }

// The warnings of an index outside a key's list, kept out of line so that the checks inline.
void warnKeyEntrySet(const char *where, int key, int index, int fieldVal2);
int warnKeyEntryGet(const char *where, int key, int num, std::size_t size);

template <class List>
inline bool insideList(const List &list, int index) {
  return index >= 0 && std::size_t(index) < list.size();
}

// Entry `index` of the key's list becomes `value`; outside the list nothing changes and `where` warns.
template <class List, class Value>
inline void setKeyEntry(List &list, const char *where, int key, int index, const Value &value, int fieldVal2) {
  if (insideList(list, index))
    list[std::size_t(index)] = value;
  else
    warnKeyEntrySet(where, key, index, fieldVal2);
}

// Entry `num` of the key's list; 0 with `where`'s warning outside the list.
template <class List>
inline int getKeyEntry(const List &list, const char *where, int key, int num) {
  if (insideList(list, num))
    return int(list[std::size_t(num)]);
  return warnKeyEntryGet(where, key, num, list.size());
}

} // namespace equipment
