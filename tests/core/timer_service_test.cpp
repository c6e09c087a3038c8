// Timer service: ids, firing order, cancel semantics, failing callbacks and destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/timer_service.h"
#include "support/gate.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;

using test::Gate;

// Collects what the timers did, in order, from the timer thread.
struct Journal {
  // Guards entries, which callbacks extend on the timer thread while the test thread may be
  // reading.
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(const std::string &entry) {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back(entry);
  }
  // Returns a copy made under the lock, so the caller can compare it while later callbacks still
  // add.
  std::vector<std::string> snapshot() {
    std::lock_guard<std::mutex> lock(mutex);
    return entries;
  }
};

// Schedules a marker after everything else and waits until it has fired.
void drain(core::TimerService &timers, std::int64_t delayMs = 0) {
  std::promise<void> fired;
  std::future<void> done = fired.get_future();
  // Timers fire one after another by due time, so when this marker fires, those due before it have
  // finished, as have those with the same due time scheduled earlier.
  timers.schedule(delayMs, [&fired] { fired.set_value(); });
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
}

TEST(TimerService, IdsStartAtOneAndAreNeverReused) {
  core::TimerService timers;
  // The service made here is the one instance() returns; the test passes it nowhere.
  EXPECT_EQ(&core::TimerService::instance(), &timers);
  const std::uint64_t first = timers.schedule(0, [] {});
  const std::uint64_t second = timers.schedule(0, [] {});
  // Counting starts at 1, which leaves 0 free to mean no timer.
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(timers.schedule(0, [] {}), 3u);
}

TEST(TimerService, FiresByDueTimeThenSchedulingOrder) {
  core::TimerService timers;
  Journal journal;
  Gate gate;
  // Hold the timer thread so that everything below is queued before anything fires.
  timers.schedule(0, [&] { gate.wait(); });
  // Listed out of order on purpose, so that firing in scheduling order would fail. Only the first
  // element spells out std::pair; the others take their type from it.
  for (auto [delay, name] : {std::pair{30, "d30"}, {10, "d10"}, {20, "d20"}, {0, "d0"}})
    timers.schedule(delay, [&journal, name = std::string(name)] { journal.add(name); });
  // These share a delay, so scheduling order has to decide between equal due times.
  for (int i = 0; i < 5; ++i)
    timers.schedule(40, [&journal, i] { journal.add("tie" + std::to_string(i)); });
  gate.open();
  // 45 ms counted from now lies after the ties' 40 ms, which were counted from earlier moments, so
  // the marker fires last.
  drain(timers, 45);

  const std::vector<std::string> expected = {"d0", "d10", "d20", "d30", "tie0", "tie1", "tie2", "tie3", "tie4"};
  EXPECT_EQ(journal.snapshot(), expected);
}

TEST(TimerService, EarlierTimerWakesSleepingThread) {
  auto timers = std::make_unique<core::TimerService>();
  std::atomic<bool> lateRan{false};
  // 600000 ms is ten minutes, far beyond the 10 s that drain() allows.
  timers->schedule(600000, [&lateRan] { lateRan = true; });
  std::this_thread::sleep_for(5ms); // let the thread go to sleep on the late timer
  drain(*timers);                   // would wait ten minutes if the new first timer did not wake the thread
  // Destruction with a waiting timer returns at once and never runs it.
  timers.reset();
  EXPECT_FALSE(lateRan.load());
}

TEST(TimerService, CancelWaitingTimers) {
  core::TimerService timers;
  Journal journal;
  Gate gate;
  // Keeps the timer thread busy, so the 5 ms timers are still waiting when cancelled, even if this
  // thread is slow.
  timers.schedule(0, [&] { gate.wait(); });
  const std::uint64_t a = timers.schedule(5, [&] { journal.add("a"); });
  const std::uint64_t b = timers.schedule(5, [&] { journal.add("b"); });
  const std::uint64_t c = timers.schedule(5, [&] { journal.add("c"); });
  // True means that a timer was really removed; the false results below cover ids with nothing
  // left to cancel.
  EXPECT_TRUE(timers.cancel(b));
  EXPECT_FALSE(timers.cancel(b)) << "second cancel of a removed timer";
  EXPECT_FALSE(timers.cancel(9999)) << "never issued";
  EXPECT_FALSE(timers.cancel(0)) << "0 names no timer";
  gate.open();
  drain(timers, 10);
  EXPECT_EQ(journal.snapshot(), (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(timers.cancel(a)) << "already fired";
  EXPECT_FALSE(timers.cancel(c));
}

TEST(TimerService, CancelFromOtherThreadWaitsForRunningCallback) {
  core::TimerService timers;
  Gate inCallback;
  Gate release;
  std::atomic<bool> returned{false};
  // The id is stored before the cancelling threads start, so they can read it without a lock.
  const std::uint64_t id = timers.schedule(0, [&] {
    inCallback.open();
    release.wait();
    returned = true;
  });
  inCallback.wait();

  // Two cancellers at once: neither returns while the callback runs. A canceller that the
  // scheduler only lets in after the callback ended finds nothing left to cancel.
  auto cancelAndCheck = [&] {
    timers.cancel(id);
    return returned.load();
  };
  // The async policy is needed: a deferred call would not start by itself, and wait_for would
  // report deferred instead of timeout.
  std::future<bool> first = std::async(std::launch::async, cancelAndCheck);
  std::future<bool> second = std::async(std::launch::async, cancelAndCheck);
  EXPECT_EQ(first.wait_for(20ms), std::future_status::timeout) << "cancel returned while the callback ran";
  release.open();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_FALSE(timers.cancel(id));
}

TEST(TimerService, CallbackCancelsItselfWithoutWaiting) {
  core::TimerService timers;
  std::promise<bool> result;
  std::future<bool> resultFuture = result.get_future();
  std::uint64_t id = 0;
  std::mutex idMutex;
  {
    // The callback may start before schedule() has returned the id. Holding the lock across the
    // assignment makes it wait until id is set.
    std::lock_guard<std::mutex> lock(idMutex);
    id = timers.schedule(0, [&] {
      std::lock_guard<std::mutex> inner(idMutex);
      // Cancelling from inside the callback must not wait for that callback to end, as it would
      // then wait for itself.
      result.set_value(timers.cancel(id));
    });
  }
  ASSERT_EQ(resultFuture.wait_for(10s), std::future_status::ready) << "self-cancel blocked";
  EXPECT_TRUE(resultFuture.get());
  drain(timers);
  EXPECT_FALSE(timers.cancel(id));
}

TEST(TimerService, CallbackMaySchedule) {
  core::TimerService timers;
  std::promise<void> chained;
  std::future<void> done = chained.get_future();
  // The inner call runs on the timer thread itself, so it would block if the service held a plain
  // mutex during callbacks.
  timers.schedule(0, [&] { timers.schedule(1, [&] { chained.set_value(); }); });
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
}

TEST(TimerService, ThrowingCallbackIsLoggedAndThreadGoesOn) {
  // Declared before the service and so destroyed after it: the capture is in place for as long as
  // the timer thread can log.
  test::LogCapture log(core::LOG_DEBUG);
  core::TimerService timers;
  timers.schedule(0, [] { throw std::runtime_error("boom"); });
  // An int is no std::exception and has no what(), so its log line carries no reason.
  timers.schedule(0, [] { throw 42; });
  drain(timers);
  const std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 2u);
  // rfind with position 0 tests for a prefix; what follows the quote is left open.
  EXPECT_EQ(lines[0].rfind("Timer callback failed: boom in '", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("Timer callback failed in '", 0), 0u) << lines[1];
}

TEST(TimerService, DestructionWaitsForRunningCallback) {
  auto timers = std::make_unique<core::TimerService>();
  Gate inCallback;
  Gate release;
  std::atomic<bool> finished{false};
  timers->schedule(0, [&] {
    inCallback.open();
    release.wait();
    finished = true;
  });
  inCallback.wait();
  // Destruction runs on another thread because this one has to open the gate. The flag is read
  // after reset(), so true proves that the destructor waited.
  std::future<bool> destroyed = std::async(std::launch::async, [&] {
    timers.reset();
    return finished.load();
  });
  EXPECT_EQ(destroyed.wait_for(20ms), std::future_status::timeout);
  release.open();
  EXPECT_TRUE(destroyed.get());
  EXPECT_EQ(core::TimerService::instancePtr(), nullptr);
}

TEST(TimerService, ExtremeDelaysDoNotOverflow) {
  core::TimerService timers;
  Journal journal;
  // Added plainly to the current time, this delay would wrap into the past and fire at once. The
  // negative extreme has to count as already due, ahead of the marker in drain().
  timers.schedule(INT64_MAX, [&] { journal.add("never"); });
  timers.schedule(INT64_MIN, [&] { journal.add("now"); });
  drain(timers);
  EXPECT_EQ(journal.snapshot(), std::vector<std::string>{"now"});
}

} // namespace
