// Timed values: setting with a deadline, expiry and applying them to a base value.
#include "equipment/timed_values.h"

#include "equipment/world_hooks.h"

namespace equipment {

// Keeps one entry per key and folds the entries into a base value in ascending key order. A lapsed
// entry still counts in find and apply until removeExpired drops it, so expiry has to run before
// either is read.
bool TimedValues::set(int key, std::int32_t duration, bool multiplicative, float value) {
  const std::int32_t deadline = duration >= 0 ? std::int32_t(gameTime() + std::uint32_t(duration)) : duration;
  return entries_.insert_or_assign(key, Entry{value, deadline, multiplicative}).second;
}

const TimedValues::Entry *TimedValues::find(int key) const {
  const auto found = entries_.find(key);
  return found == entries_.end() ? nullptr : &found->second;
}

bool TimedValues::remove(int key) { return entries_.erase(key) != 0; }

void TimedValues::removeExpired(std::uint32_t now) {
  std::erase_if(entries_,
                [now](const auto &e) { return e.second.deadline >= 0 && std::uint32_t(e.second.deadline) <= now; });
}

float TimedValues::apply(float base) const {
  // Key order changes the result: from base 10, adding 5000 and then multiplying by 200 gives 30,
  // the reverse gives 25.
  for (const auto &[key, entry] : entries_)
    base = entry.multiplicative ? base * entry.value / 100.0f : base + entry.value / 1000.0f;
  return base;
}

} // namespace equipment
