// Tests of the world lock: recursion for its holder, turns for waiters, a wait that a stop flag ends.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "script/world_lock.h"

namespace {

TEST(WorldLock, HolderTakesItAgainOthersMayNot) {
  script::WorldLock lock;
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  EXPECT_TRUE(lock.heldByThisThread());
  bool other = true;
  std::thread([&] { other = lock.try_lock(); }).join();
  EXPECT_FALSE(other);
  lock.unlock();
  lock.unlock();
  EXPECT_FALSE(lock.heldByThisThread());
  std::thread([&] {
    other = lock.try_lock();
    lock.unlock();
  }).join();
  EXPECT_TRUE(other);
}

// A thread that takes the lock again at once after each release cannot keep a waiter out.
TEST(WorldLock, WaiterGetsItsTurnBeforeTheNextTact) {
  script::WorldLock lock;
  std::atomic<bool> waiterDone{false};
  lock.lock();
  std::thread waiter([&] {
    lock.lock();
    waiterDone = true;
    lock.unlock();
  });
  while (lock.waiters() == 0)
    std::this_thread::yield();
  lock.unlock();
  lock.lock();
  EXPECT_TRUE(waiterDone);
  lock.unlock();
  waiter.join();
}

TEST(WorldLock, StoppedWaitGivesUpAndLaterTurnsGoOn) {
  script::WorldLock lock;
  std::atomic<bool> stop{false};
  std::atomic<int> result{-1};
  lock.lock();
  std::thread waiter([&] { result = lock.lockUnless(stop) ? 1 : 0; });
  while (lock.waiters() == 0)
    std::this_thread::yield();
  stop = true;
  waiter.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(lock.waiters(), 0);
  lock.unlock();
  // The abandoned turn is skipped: the next one gets the lock.
  bool taken = false;
  std::thread([&] {
    taken = lock.try_lock();
    if (taken)
      lock.unlock();
  }).join();
  EXPECT_TRUE(taken);
  lock.lock();
  lock.unlock();
}

} // namespace
