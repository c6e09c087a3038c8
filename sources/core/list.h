// core::List: a vector with its own count of items in use; slots past the count are reused.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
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

  void push_back(const T &value) { append(value); }
  // Inserts before the position; at the count it appends.
  void insertAt(int position, const T &value) { insert(position, value); }
  // The first occurrence leaves; the last entry moves into its place. False when absent.
  bool removeSwap(const T &value) {
    for (int i = 0; i < count; ++i) {
      if (items[std::size_t(i)] == value) {
        removeSwapAt(i);
        return true;
      }
    }
    return false;
  }
  void removeSwapAt(int i) {
    items[std::size_t(i)] = items[std::size_t(count - 1)];
    --count;
  }
  // Removes the entry at the position, later entries moving down by one (order kept).
  void removeShiftAt(int i) {
    for (int k = i; k + 1 < count; ++k)
      items[std::size_t(k)] = items[std::size_t(k + 1)];
    --count;
  }
  int indexOf(const T &value) const {
    for (int i = 0; i < count; ++i)
      if (items[std::size_t(i)] == value)
        return i;
    return -1;
  }
  // Slots held past the count (reused by the next appends).
  int capacitySlots() const { return int(items.size()); }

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

// A list with a hash index from entry to position: constant-time membership and removal. Removal
// moves the last entry into the gap; an entry added twice keeps its first position in the index.
// The list holds no ownership of its entries.
template <class T>
class IndexedList {
public:
  // The index takes memory with its first entry: a sprite registry makes tens of thousands of lists
  // and most of them stay empty.
  IndexedList() { index.max_load_factor(1.0f); }
  virtual ~IndexedList() = default;

  // Appends (reusing a stale slot) and indexes the entry unless it is indexed already.
  void add(const T &value) {
    const int position = count;
    if (std::size_t(count) < items.size())
      items[std::size_t(count)] = value;
    else
      items.push_back(value);
    ++count;
    index.emplace(value, position);
  }
  int indexOf(const T &value) const {
    auto found = index.find(value);
    return found == index.end() ? -1 : found->second;
  }
  // The last entry moves into the position; false for a position outside the list.
  bool removeAt(int position) {
    if (position < 0 || position >= count)
      return false;
    auto found = index.find(items[std::size_t(position)]);
    if (found != index.end() && found->second == position)
      index.erase(found);
    const int last = count - 1;
    if (position != last) {
      items[std::size_t(position)] = items[std::size_t(last)];
      auto moved = index.find(items[std::size_t(position)]);
      if (moved != index.end() && moved->second == last)
        moved->second = position;
    }
    items[std::size_t(last)] = T();
    --count;
    return true;
  }
  // Removes only the index entry.
  bool eraseIndex(const T &value) { return index.erase(value) != 0; }
  // Points the index of an entry at a position (after an owner moved entries itself).
  void reindex(const T &value, int position) { index[value] = position; }
  // Shortens the list by one without touching the index.
  void dropLast() {
    if (count > 0)
      items[std::size_t(--count)] = T();
  }
  void clear() {
    items.clear();
    index.clear();
    count = 0;
  }
  int size() const { return count; }
  bool isEmpty() const { return count == 0; }
  T &operator[](int n) { return items[std::size_t(n)]; }
  const T &operator[](int n) const { return items[std::size_t(n)]; }

  // Backward walk: the entry before index that is not empty, with index left on it; null (and
  // index out of range) when the walk leaves the list, also when entries went away meanwhile.
  T getPrev(int &position) {
    for (--position; position >= 0 && position < count; --position)
      if (items[std::size_t(position)])
        return items[std::size_t(position)];
    return T();
  }

private:
  std::vector<T> items;
  std::unordered_map<T, int> index;
  std::int32_t count = 0;
};

} // namespace core
