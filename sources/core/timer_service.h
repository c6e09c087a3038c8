// One-shot timers whose callbacks run on a thread of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "core/auto_singleton.h"
#include "core/component.h"

namespace core {

class TimerService : public AutoSingleton<TimerService>, public AbstractComponent {
public:
  using Clock = std::chrono::steady_clock;

  // Signalled when a callback that was cancelled while running has returned. Shared by every
  // canceller waiting for the same timer.
  struct Completion {
    std::condition_variable signal;
    bool done = false;
  };

  struct Timer {
    std::uint64_t id = 0;
    Clock::time_point due;
    std::function<void()> callback;
    std::shared_ptr<Completion> completion;
    bool running = false;
  };

  TimerService();
  ~TimerService() override;

  // Runs callback once, delayMs milliseconds from now; returns the timer's id (never 0).
  // Callable from any thread.
  std::uint64_t schedule(std::int64_t delayMs, std::function<void()> callback);
  // False when the id has fired, has been cancelled or was never issued. A waiting timer never
  // runs; a running one is waited for, except from its own callback.
  bool cancel(std::uint64_t id);

  bool initialize(const EngineDelegate &delegate) override { return true; }
  bool isRequired() const override { return true; }

private:
  using TimerMap = std::unordered_map<std::uint64_t, std::unique_ptr<Timer>>;

  struct DueOrder {
    bool operator()(const Timer *a, const Timer *b) const { return a->due < b->due; }
  };
  // Equal due times keep scheduling order: a multiset inserts after its equals.
  using TimeOrder = std::multiset<Timer *, DueOrder>;

  std::uint64_t addTimer(std::int64_t delayMs, std::function<void()> callback);
  bool cancelLocked(std::unique_lock<std::mutex> &lock, TimerMap::iterator position);
  void threadLoop();
  void eraseFromOrder(Timer *timer);

  std::uint64_t nextId_ = 1;
  TimerMap timers_;
  TimeOrder order_;
  std::mutex mutex_;
  std::condition_variable condition_;
  std::thread thread_;
  bool stop_ = false;
};

} // namespace core
