// The world lock: a recursive lock with a stoppable wait.
#include "script/world_lock.h"

#include <chrono>

namespace script {

void WorldLock::lock() {
  std::unique_lock<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ > 0 && holder_ == self) {
    ++depth_;
    return;
  }
  released_.wait(guard, [this] { return depth_ == 0; });
  holder_ = self;
  depth_ = 1;
}

bool WorldLock::try_lock() {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ > 0 && holder_ != self)
    return false;
  holder_ = self;
  ++depth_;
  return true;
}

void WorldLock::unlock() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (depth_ == 0 || holder_ != std::this_thread::get_id())
    return;
  if (--depth_ == 0) {
    holder_ = std::thread::id();
    released_.notify_all();
  }
}

bool WorldLock::lockUnless(const std::atomic<bool> &stop) {
  std::unique_lock<std::mutex> guard(mutex_);
  const auto self = std::this_thread::get_id();
  if (depth_ > 0 && holder_ == self) {
    ++depth_;
    return true;
  }
  // The stop flag is set by a thread that may itself hold the lock, so it is polled.
  while (depth_ != 0) {
    if (stop.load())
      return false;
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

WorldLock &worldLock() {
  static WorldLock lock;
  return lock;
}

} // namespace script
