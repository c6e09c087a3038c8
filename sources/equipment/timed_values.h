// TimedValues: keyed float modifiers that last until a game time, or for good with a negative deadline.
#pragma once

#include <cstdint>
#include <map>

namespace equipment {

class TimedValues {
public:
  struct Entry {
    float value = 0.0f;
    std::int32_t deadline = -1;
    bool multiplicative = false;
  };

  // Stores the value under the key: deadline = now + duration for a duration of 0 or more, else
  // the duration itself (lasting). Always true.
  bool set(int key, float value, std::int32_t duration, bool multiplicative, std::uint32_t now) {
    entries_[key] = Entry{value, duration >= 0 ? std::int32_t(now + std::uint32_t(duration)) : duration, multiplicative};
    return true;
  }
  const Entry *find(int key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
  }
  // True when an entry was removed.
  bool remove(int key) { return entries_.erase(key) != 0; }
  // Drops every entry whose deadline is 0 or more and not above now.
  void removeExpired(std::uint32_t now) {
    std::erase_if(entries_, [now](const auto &e) {
      return e.second.deadline >= 0 && std::uint32_t(e.second.deadline) <= now;
    });
  }
  // Applies the entries in key order: multiplicative ones by value / 100, additive ones by value / 1000.
  float apply(float base) const {
    for (const auto &[key, e] : entries_)
      base = e.multiplicative ? base * e.value / 100.0f : base + e.value / 1000.0f;
    return base;
  }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

private:
  std::map<int, Entry> entries_;
};

} // namespace equipment
