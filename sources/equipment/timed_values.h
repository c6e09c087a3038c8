// equipment::TimedValues: values with a deadline in game time, the modifiers a man keeps beside its items.
#pragma once

#include <cstdint>
#include <map>

namespace equipment {

class TimedValues {
public:
  struct Entry {
    float value = 0.0f;
    // Game time at which the entry lapses; negative: never.
    std::int32_t deadline = -1;
    // Multiplies by value / 100 when set, adds value / 1000 when clear.
    bool multiplicative = false;
  };

  // Deadline = the game time + duration for a duration of 0 or more, else the duration itself
  // (lasting). A key set again is replaced: false; a new key: true.
  bool set(int key, std::int32_t duration, bool multiplicative, float value);
  const Entry *find(int key) const;
  // True when an entry was removed.
  bool remove(int key);
  // Removes the entries whose deadline is 0 or more and not above `now`.
  void removeExpired(std::uint32_t now);
  // The base with every entry applied in key order.
  float apply(float base) const;
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

private:
  std::map<int, Entry> entries_;
};

} // namespace equipment
