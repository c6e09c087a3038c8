// The world lock: a recursive ticket lock with a stoppable wait.
#include "script/world_lock.h"

#include <chrono>

namespace script {

// Grants the lock in ticket order and lets its holder take it again, counting depth_. Every field
// is guarded by mutex_, which callers of advance already hold. The outermost unlock moves serving_
// on, stepping over tickets whose waiters gave up in lockUnless, and wakes all waiters because
// each one waits for its own number.
void WorldLock::advance() {
  ++serving_;
  while (abandoned_.erase(serving_) != 0)
    ++serving_;
  released_.notify_all();
}

void WorldLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ > 0 && holder_ == self) {
    ++depth_;
    return;
  }
  const std::uint64_t ticket = nextTicket_++;
  released_.wait(guard, [&] { return serving_ == ticket && depth_ == 0; });
  holder_ = self;
  depth_ = 1;
}

bool WorldLock::try_lock() {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ > 0 && holder_ == self) {
    ++depth_;
    return true;
  }
  // Equal counters mean nobody is queued, so this never overtakes a waiter. The ticket is still
  // used up below, because unlock will advance serving_ by one.
  if (depth_ > 0 || serving_ != nextTicket_)
    return false;
  ++nextTicket_;
  holder_ = self;
  depth_ = 1;
  return true;
}

void WorldLock::unlock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (depth_ == 0 || holder_ != std::this_thread::get_id())
    return;
  if (--depth_ == 0) {
    holder_ = std::thread::id();
    advance();
  }
}

bool WorldLock::lockUnless(const std::atomic<bool> &stop) {
  std::unique_lock<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ > 0 && holder_ == self) {
    ++depth_;
    return true;
  }
  const std::uint64_t ticket = nextTicket_++;
  // The stop flag is set by a thread that may itself hold the lock, so it is polled.
  while (serving_ != ticket || depth_ != 0) {
    // Read only while waiting: a lock that is free at once is taken even with stop set.
    if (stop.load()) {
      if (serving_ == ticket)
        advance();
      else
        abandoned_.insert(ticket);
      return false;
    }
    released_.wait_for(guard, std::chrono::milliseconds(1));
  }
  holder_ = self;
  depth_ = 1;
  return true;
}

bool WorldLock::heldByThisThread() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return depth_ > 0 && holder_ == std::this_thread::get_id();
}

int WorldLock::waiters() const {
  std::lock_guard<std::mutex> guard(mutex_);
  // The holder's ticket is still the one served. With next 7, serving 4 and the lock held, 5 and 6
  // are queued, giving 2 less those abandoned.
  const std::uint64_t queued = nextTicket_ - serving_ - (depth_ > 0 ? 1 : 0);
  return static_cast<int>(queued - abandoned_.size());
}

WorldLock &worldLock() {
  static WorldLock lock;
  return lock;
}

} // namespace script
