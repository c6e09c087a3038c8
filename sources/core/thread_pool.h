// The engine's worker pool: a fixed set of threads taking tasks from one first-in-first-out queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace core {

namespace detail {

// A queued task: a shared pointer, so a worker can copy the front element under the lock and
// run it after unlocking.
class function_wrapper {
public:
  struct impl_base {
    virtual void call() = 0;
    virtual ~impl_base() = default;
  };

  template <class F>
  struct impl_type : impl_base {
    explicit impl_type(F &&f) : function(std::move(f)) {}
    void call() override { function(); }
    F function;
  };

  function_wrapper() = default;
  template <class F>
  explicit function_wrapper(F f) : impl(std::make_shared<impl_type<F>>(std::move(f))) {}

  void operator()() const { impl->call(); }

  std::shared_ptr<impl_base> impl;
};

} // namespace detail

// A pool task that the thread waiting for it may run itself: whoever claims it first (a worker or
// the waiter) runs it, exactly once. A waiter that holds what the workers' other tasks wait for
// then never depends on a free worker. A plain future can stand in for one; it is only waited for.
class ClaimableTask {
public:
  ClaimableTask() = default;
  ClaimableTask(std::future<void> &&done) : done_(std::move(done)) {}

  bool valid() const { return done_.valid(); }
  // Runs the task on this thread unless a worker has taken it, then waits until it has run.
  void wait();
  // As wait, then throws what the task threw.
  void get();

private:
  friend class ThreadPool;
  struct State {
    std::atomic<bool> claimed{false};
    std::packaged_task<void()> task;
    void claimAndRun() {
      if (!claimed.exchange(true))
        task();
    }
  };

  std::shared_ptr<State> state_;
  std::future<void> done_;
};

class ThreadSafeQueue {
public:
  ThreadSafeQueue() = default;
  ~ThreadSafeQueue();
  ThreadSafeQueue(const ThreadSafeQueue &) = delete;
  ThreadSafeQueue &operator=(const ThreadSafeQueue &) = delete;

  void push(detail::function_wrapper task);
  // Blocks until the list holds a task, then removes and returns the front one.
  detail::function_wrapper waitAndPop();

private:
  std::list<detail::function_wrapper> tasks_;
  std::mutex mutex_;
  std::condition_variable condition_;
};

class ThreadPool {
public:
  // hardwareThreads: the machine's thread count; the pool starts min(max(n, 1), 8) workers.
  explicit ThreadPool(unsigned hardwareThreads = std::thread::hardware_concurrency());
  ~ThreadPool();
  ThreadPool(const ThreadPool &) = delete;
  ThreadPool &operator=(const ThreadPool &) = delete;

  static constexpr std::uint32_t maxWorkers = 8;

  // Runs f on some worker; its result or the exception it threw reaches the caller through the
  // future. Dropping the future does not cancel the task.
  template <class F>
  auto submit(F f) -> std::future<std::invoke_result_t<F &>> {
    using Result = std::invoke_result_t<F &>;
    std::packaged_task<Result()> task(std::move(f));
    std::future<Result> result = task.get_future();
    queue_.push(detail::function_wrapper(std::move(task)));
    return result;
  }

  // As submit, for a task the caller may have to run itself while it waits (ClaimableTask).
  template <class F>
  ClaimableTask submitClaimable(F f) {
    ClaimableTask handle;
    handle.state_ = std::make_shared<ClaimableTask::State>();
    handle.state_->task = std::packaged_task<void()>(std::move(f));
    handle.done_ = handle.state_->task.get_future();
    queue_.push(detail::function_wrapper([state = handle.state_] { state->claimAndRun(); }));
    return handle;
  }

  std::uint32_t workerCount() const { return workerCount_; }
  // The workers' thread ids, for buffers kept per worker; fixed once the pool is built.
  std::vector<std::thread::id> workerIds() const;
  // True once destruction has begun: workers then take at most one more task each.
  bool isStopping() const { return stop_.load(); }

private:
  // Joins every worker still joinable, whichever way the pool ends.
  class Joiner {
  public:
    explicit Joiner(std::vector<std::thread> &threads) : threads_(threads) {}
    ~Joiner();

  private:
    std::vector<std::thread> &threads_;
  };

  void workerLoop();
  // Sets the stop flag and hands every started worker one empty task to wake it.
  void stopWorkers();

  std::atomic<bool> stop_{false};
  ThreadSafeQueue queue_;
  std::vector<std::thread> workers_;
  Joiner joiner_{workers_};
  std::uint32_t workerCount_ = 0;
};

} // namespace core
