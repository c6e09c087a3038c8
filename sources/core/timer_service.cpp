// The timer service: scheduling, cancelling and the timer thread.
#include "core/timer_service.h"

#include <exception>
#include <limits>

namespace core {

namespace {

// now + delay, saturated so that huge or negative delays cannot overflow the clock's count.
TimerService::Clock::time_point dueTime(std::int64_t delayMs) {
  using namespace std::chrono;
  const std::int64_t now = TimerService::Clock::now().time_since_epoch() / nanoseconds(1);
  std::int64_t delay = 0;
  std::int64_t due = 0;
  if (__builtin_mul_overflow(delayMs, std::int64_t{1000000}, &delay))
    delay = delayMs < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  if (__builtin_add_overflow(now, delay, &due))
    due = delay < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  return TimerService::Clock::time_point(duration_cast<TimerService::Clock::duration>(nanoseconds(due)));
}

} // namespace

TimerService::TimerService() = default;

TimerService::~TimerService() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (thread_.joinable()) {
    stop_ = true;
    lock.unlock();
    condition_.notify_all();
    // Waits for a callback that is running; waiting timers are destroyed without running.
    thread_.join();
  }
}

std::uint64_t TimerService::schedule(std::int64_t delayMs, std::function<void()> callback) {
  return addTimer(delayMs, callback);
}

std::uint64_t TimerService::addTimer(std::int64_t delayMs, std::function<void()> callback) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A failed start throws before an id is taken.
  if (!thread_.joinable())
    thread_ = std::thread(&TimerService::threadLoop, this);

  const std::uint64_t id = nextId_++;
  auto timer = std::make_unique<Timer>();
  timer->id = id;
  timer->due = dueTime(delayMs);
  timer->callback = std::move(callback);
  Timer *record = timer.get();
  timers_.emplace(id, std::move(timer));
  const auto position = order_.insert(record);
  const bool first = position == order_.begin();
  lock.unlock();
  if (first)
    condition_.notify_all();
  return id;
}

bool TimerService::cancel(std::uint64_t id) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cancelLocked(lock, timers_.find(id));
}

void TimerService::eraseFromOrder(Timer *timer) {
  auto [first, last] = order_.equal_range(timer);
  for (auto it = first; it != last; ++it) {
    if (*it == timer) {
      order_.erase(it);
      return;
    }
  }
}

bool TimerService::cancelLocked(std::unique_lock<std::mutex> &lock, TimerMap::iterator position) {
  KORVANE_ASSERT(lock.owns_lock());
  if (position == timers_.end())
    return false;

  Timer *timer = position->second.get();
  if (!timer->running && !timer->completion) {
    eraseFromOrder(timer);
    // The callback (and what it captured) is destroyed outside the lock.
    std::unique_ptr<Timer> removed = std::move(position->second);
    timers_.erase(position);
    lock.unlock();
    condition_.notify_all();
    return true;
  }

  // The callback is running: it counts as cancelled from now on. Later cancellers share the
  // completion made by the first, so every one of them is released when the callback returns.
  timer->running = false;
  if (!timer->completion)
    timer->completion = std::make_shared<Completion>();
  if (std::this_thread::get_id() == thread_.get_id())
    return true;
  std::shared_ptr<Completion> completion = timer->completion;
  completion->signal.wait(lock, [&completion] { return completion->done; });
  return true;
}

void TimerService::threadLoop() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    if (order_.empty()) {
      condition_.wait(lock, [this] { return stop_ || !order_.empty(); });
      continue;
    }
    Timer *timer = *order_.begin();
    if (Clock::now() < timer->due) {
      // Whatever wakes us, the first timer may have changed: look again.
      condition_.wait_until(lock, timer->due);
      continue;
    }

    order_.erase(order_.begin());
    timer->running = true;
    lock.unlock();
    try {
      timer->callback();
    } catch (const std::exception &error) {
      KLOG_ERROR << "Timer callback failed: " << error.what();
    } catch (...) {
      KLOG_ERROR << "Timer callback failed";
    }
    lock.lock();

    // The record stays in the map while its callback runs, so the pointer is still valid.
    if (timer->running) {
      timer->running = false;
    } else if (timer->completion) {
      timer->completion->done = true;
      timer->completion->signal.notify_all();
    }
    auto position = timers_.find(timer->id);
    std::unique_ptr<Timer> finished = std::move(position->second);
    timers_.erase(position);
    lock.unlock();
    finished.reset();
    lock.lock();
  }
}

} // namespace core
