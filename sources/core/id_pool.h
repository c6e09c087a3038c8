// Ids handed out from a counter, released ones given out again before new ones.
#pragma once

#include <mutex>
#include <iterator>
#include <set>

namespace core {

// The lowest released id is reused first, and releasing the newest id moves the counter back
// (over every released id just below it as well), so ids stay small and predictable.
template <class Id>
class IdPool {
public:
  IdPool(Id counter, Id firstValid) : next_(counter), firstValid_(firstValid) {}
  IdPool(const IdPool &) = delete;
  IdPool &operator=(const IdPool &) = delete;

  Id acquire() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!released_.empty()) {
      const Id id = *released_.begin();
      released_.erase(released_.begin());
      return id;
    }
    return next_++;
  }

  // Ids below the first valid one, and ids not handed out, are ignored.
  void release(Id id) {
    if (id < firstValid_)
      return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (id >= next_ || released_.count(id))
      return;
    if (id != next_ - 1) {
      released_.insert(id);
      return;
    }
    --next_;
    while (!released_.empty() && *released_.rbegin() == next_ - 1) {
      released_.erase(std::prev(released_.end()));
      --next_;
    }
  }

  Id next() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return next_;
  }

private:
  Id next_;
  const Id firstValid_;
  std::set<Id> released_;
  mutable std::mutex mutex_;
};

} // namespace core
