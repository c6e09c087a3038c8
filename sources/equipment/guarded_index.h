// The one index guard of every record list, table and per-level array: indexes and lengths that
// scripts give are checked here before any array is touched.
#pragma once

#include <cstddef>
#include <vector>

namespace equipment {

// The longest list or level range a record keeps; longer requests are refused.
constexpr int MaxListLength = 65536;

// "<where>Incorrect parameters <field> fieldVal1 = <v1>,  fieldVal2 = <v2>" at level warning.
void warnIncorrectParameters(const char *where, const char *field, int fieldVal1, int fieldVal2);
// "<where> requesting <field>  num = <num>,  out of array size = <size> !" at level warning.
void warnOutOfArray(const char *where, const char *field, int num, std::size_t size);

// Entry `index` of the list becomes `value`; an index outside the list stores nothing and warns.
template <class List, class Value>
bool guardedSet(List &list, int index, const Value &value, const char *where, const char *field, int fieldVal2) {
  if (index < 0 || std::size_t(index) >= list.size()) {
    warnIncorrectParameters(where, field, index, fieldVal2);
    return false;
  }
  list[std::size_t(index)] = value;
  return true;
}

// Entry `num` of the list as an integer; 0 with a warning outside the list.
template <class List>
int guardedGet(const List &list, int num, const char *where, const char *field) {
  if (num < 0 || std::size_t(num) >= list.size()) {
    warnOutOfArray(where, field, num, list.size());
    return 0;
  }
  return int(list[std::size_t(num)]);
}

// A length a script gives: 0 to MaxListLength; anything else warns and is refused.
bool acceptedLength(int length, const char *where, const char *field, int fieldVal2);

// The list becomes `length` entries long (new entries as the entry type makes them); a refused
// length leaves it as it was.
template <class List>
bool guardedResize(List &list, int length, const char *where, const char *field, int fieldVal2) {
  if (!acceptedLength(length, where, field, fieldVal2))
    return false;
  list.resize(std::size_t(length));
  return true;
}

} // namespace equipment
