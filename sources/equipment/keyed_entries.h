// List entries that record keys address by index, for keys without a name of their own: the checks
// of guarded_index.h, with "key <number>" standing for the name in the warnings.
#pragma once

#include <cstddef>
#include <string>

#include "equipment/guarded_index.h"
#include "equipment/key_warnings.h"

namespace equipment {

// "key <number>": how a warning names a key without a name.
std::string keyLabel(int key);

// A length a script gives for the lists of `key`: 0 to MaxListLength, else a warning and false.
bool acceptedKeyLength(int length, const char *where, int key, int fieldVal2);

// Entry `index` := value; an index outside the list stores nothing and warns.
template <class List, class Value>
void setEntry(List &list, int index, const Value &value, const char *where, int key, int fieldVal2) {
  if (index < 0 || std::size_t(index) >= list.size()) {
    warnIncorrectParameters(where, keyLabel(key).c_str(), index, fieldVal2);
    return;
  }
  list[std::size_t(index)] = value;
}

// Entry `num`; outside the list a warning and the entry type's zero (0, false, an empty text).
template <class List>
typename List::value_type entryAt(const List &list, int num, const char *where, int key) {
  if (num < 0 || std::size_t(num) >= list.size()) {
    warnOutOfArray(where, keyLabel(key).c_str(), num, list.size());
    return typename List::value_type();
  }
  return list[std::size_t(num)];
}

// Entry `num`, or the entry type's zero outside the list, without a message.
template <class List>
typename List::value_type entryOrZero(const List &list, int num) {
  if (num < 0 || std::size_t(num) >= list.size())
    return typename List::value_type();
  return list[std::size_t(num)];
}

// An index that makes a list index + 1 entries long: 0 to MaxListLength - 1, else a warning and false.
bool acceptedEndIndex(int index, const char *where, int key, int fieldVal2);

// Entry `index` := value, the list first growing to index + 1 entries when it is shorter.
template <class List, class Value>
void growAndSet(List &list, int index, const Value &value, const char *where, int key, int fieldVal2) {
  if (!acceptedEndIndex(index, where, key, fieldVal2))
    return;
  if (list.size() < std::size_t(index) + 1)
    list.resize(std::size_t(index) + 1);
  list[std::size_t(index)] = value;
}

// The list becomes exactly index + 1 entries long, then entry `index` := value.
template <class List, class Value>
void cutAndSet(List &list, int index, const Value &value, const char *where, int key, int fieldVal2) {
  if (!acceptedEndIndex(index, where, key, fieldVal2))
    return;
  list.resize(std::size_t(index) + 1);
  list[std::size_t(index)] = value;
}

// The position of `key` in `keys`, or -1.
template <std::size_t N>
constexpr int slotOf(const int (&keys)[N], int key) {
  for (std::size_t i = 0; i < N; ++i)
    if (keys[i] == key)
      return int(i);
  return -1;
}

// A float that a script reads back as an integer: the fraction dropped, saturated at the ends of
// the integer range (a large integer stored as a float can round past them).
int floatToInt(float value);

// Rectangle of the lobby and the tower-defence mission: key 190 places the first corner, key 191
// the opposite corner relative to it; reading 191 gives the difference. The sums wrap as 32-bit
// integers, so that any two values read back what was written.
struct KeyedRect {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  void setCorner(int x, int y) {
    x1 = x;
    y1 = y;
  }
  void setSize(int w, int h) {
    x2 = int(unsigned(x1) + unsigned(w));
    y2 = int(unsigned(y1) + unsigned(h));
  }
  int corner(int num) const { return num == 0 ? x1 : y1; }
  int size(int num) const { return num == 0 ? int(unsigned(x2) - unsigned(x1)) : int(unsigned(y2) - unsigned(y1)); }
};

// A point of two floats that scripts write and read as integers (keys 189 and 192).
struct KeyedPoint {
  float x = 0, y = 0;
  void set(int px, int py) {
    x = float(px);
    y = float(py);
  }
  int get(int num) const { return floatToInt(num == 0 ? x : y); }
};

} // namespace equipment
