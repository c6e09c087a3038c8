// core::NamedList: named entries in insertion order, found by name from the last one back.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bytestring.h"

namespace core {

template <class T>
class NamedList {
public:
  struct Entry {
    STRING name;
    T item{};
  };

  NamedList() = default;
  virtual ~NamedList() = default;

  // The index of the last entry with that name (byte-wise), or -1.
  int find(const STRING &name) const {
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i)
      if (entries[static_cast<std::size_t>(i)].name == name)
        return i;
    return -1;
  }

  // New entries hold an empty name and a value-initialised item.
  void resize(int n) { entries.resize(n < 0 ? 0u : static_cast<std::size_t>(n)); }
  void clear() { entries.clear(); }
  void append(const STRING &name, const T &item) { entries.push_back(Entry{name, item}); }
  int size() const { return static_cast<int>(entries.size()); }
  bool isValid(int index) const { return index >= 0 && index < size(); }

  Entry &operator[](int n) { return entries[static_cast<std::size_t>(n)]; }
  const Entry &operator[](int n) const { return entries[static_cast<std::size_t>(n)]; }

private:
  std::vector<Entry> entries;
};

} // namespace core
