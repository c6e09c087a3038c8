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

} // namespace core
