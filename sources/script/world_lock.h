// The world lock: held by the map's tact and by built-ins an asynchronous script call runs, never both.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace script {

// Recursive for its holder, so that a built-in that calls back into scripts (and from there into
// further built-ins) does not wait for itself. Waiters are served in turn: the tact, which takes the
// lock again right after each frame, cannot starve a waiting asynchronous call. Meets the standard
// Lockable requirements.
class WorldLock {
public:
  void lock();
  bool try_lock();
  void unlock();
  // Waits for the lock unless `stop` becomes set; false (without the lock) when it did.
  bool lockUnless(const std::atomic<bool> &stop);
  bool heldByThisThread() const;
  // Threads waiting for their turn.
  int waiters() const;

private:
  // Gives the lock to the next ticket still waiting.
  void advance();

  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::thread::id holder_{};
  int depth_ = 0;
  std::uint64_t nextTicket_ = 0;
  std::uint64_t serving_ = 0;
  // Tickets whose waiters gave up; skipped when their turn comes.
  std::set<std::uint64_t> abandoned_;
};

// The process's one world lock.
WorldLock &worldLock();

} // namespace script
