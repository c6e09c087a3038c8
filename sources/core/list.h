// core::List: a vector with its own count of items in use; slots past the count are reused.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace core {

template <class T>
class List {
public:
  List() = default;
  List(const List &) = default;
  List(List &&) noexcept = default;
  List &operator=(const List &) = default;
  List &operator=(List &&) noexcept = default;
  virtual ~List() = default;

  // Overwrites the slot at the count when the vector already holds it, otherwise grows.
  void append(const T &value) {
    std::size_t slot = static_cast<std::size_t>(count);
    if (slot < items.size()) {
      items[slot] = value;
    } else {
      grow(slot + 1);
      items.push_back(value);
    }
    ++count;
  }

  // Past the count this is an append; otherwise later items move up by one.
  void insert(int index, const T &value) {
    if (index < 0)
      index = 0;
    if (index > count) {
      append(value);
      return;
    }
    grow(items.size() + 1);
    items.insert(items.begin() + index, value);
    ++count;
  }

  // New slots are value-initialised (zero for numbers and pointers).
  void setCount(int n) {
    if (n < 0)
      n = 0;
    if (items.size() < static_cast<std::size_t>(n))
      items.resize(static_cast<std::size_t>(n));
    count = n;
  }

  void clear() {
    items.clear();
    count = 0;
  }

  int size() const { return count; }
  // Slots the vector holds, past the count included.
  int slots() const { return int(items.size()); }
  bool isEmpty() const { return count == 0; }
  T *at(int n) { return &items[static_cast<std::size_t>(n)]; }
  const T *at(int n) const { return &items[static_cast<std::size_t>(n)]; }
  T &operator[](int n) { return items[static_cast<std::size_t>(n)]; }
  const T &operator[](int n) const { return items[static_cast<std::size_t>(n)]; }

  T *begin() { return items.data(); }
  T *end() { return items.data() + count; }
  const T *begin() const { return items.data(); }
  const T *end() const { return items.data() + count; }

private:
  // Storage grows by half, at least to what is needed.
  void grow(std::size_t needed) {
    if (needed > items.capacity())
      items.reserve(std::max(needed, items.capacity() + items.capacity() / 2));
  }

  std::vector<T> items;
  std::int32_t count = 0;
};

// A list walked by index, whose entries may be emptied (set to a null value) while a walk runs.
template <class T>
class IndexedList {
public:
  void add(const T &value) { items.push_back(value); }
  void removeAt(int index) {
    if (index >= 0 && index < size())
      items.erase(items.begin() + index);
  }
  int indexOf(const T &value) const {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i] == value)
        return int(i);
    return -1;
  }
  void clear() { items.clear(); }
  int size() const { return int(items.size()); }
  T &operator[](int index) { return items[static_cast<std::size_t>(index)]; }

  // Backward walk: the entry before index that is not empty, with index left on it; null (and
  // index out of range) when the walk leaves the list, also when entries went away meanwhile.
  T getPrev(int &index) {
    for (--index; index >= 0 && index < size(); --index)
      if (items[static_cast<std::size_t>(index)])
        return items[static_cast<std::size_t>(index)];
    return T();
  }

private:
  std::vector<T> items;
};

} // namespace core
