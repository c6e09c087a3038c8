// The worker pool: start, worker loop and the wake-up-task shut-down.
#include "core/thread_pool.h"

#include <algorithm>

namespace core {

void ClaimableTask::wait() {
  if (state_)
    state_->claimAndRun();
  if (done_.valid())
    done_.wait();
}

void ClaimableTask::get() {
  wait();
  done_.get();
}

ThreadSafeQueue::~ThreadSafeQueue() {
  // A worker may still be leaving the lock it took for its last task.
  std::lock_guard<std::mutex> wait(mutex_);
}

void ThreadSafeQueue::push(detail::function_wrapper task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  condition_.notify_one();
}

detail::function_wrapper ThreadSafeQueue::waitAndPop() {
  std::unique_lock<std::mutex> lock(mutex_);
  condition_.wait(lock, [this] { return !tasks_.empty(); });
  detail::function_wrapper task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

ThreadPool::Joiner::~Joiner() {
  for (std::thread &thread : threads_)
    if (thread.joinable())
      thread.join();
}

ThreadPool::ThreadPool(unsigned hardwareThreads) {
  const std::uint32_t n = std::min<std::uint32_t>(std::max(hardwareThreads, 1u), maxWorkers);
  workerCount_ = n;
  workers_.reserve(n);
  try {
    for (std::uint32_t i = 0; i < n; ++i)
      workers_.emplace_back(&ThreadPool::workerLoop, this);
  } catch (...) {
    stopWorkers();
    for (std::thread &thread : workers_)
      thread.join();
    throw;
  }
}

ThreadPool::~ThreadPool() {
  stopWorkers();
  // The joiner member joins the workers; tasks still queued are then destroyed unrun, which
  // leaves their futures with a broken promise.
}

void ThreadPool::stopWorkers() {
  stop_.exchange(true);
  // Workers look at the flag only before taking a task, so each one that may be waiting gets
  // one task to take.
  for (std::size_t i = 0; i < workers_.size(); ++i)
    submit([] { return 0; });
}

void ThreadPool::workerLoop() {
  while (!stop_.load()) {
    detail::function_wrapper task = queue_.waitAndPop();
    task();
  }
}

std::vector<std::thread::id> ThreadPool::workerIds() const {
  std::vector<std::thread::id> ids;
  ids.reserve(workers_.size());
  for (const std::thread &thread : workers_)
    ids.push_back(thread.get_id());
  return ids;
}

} // namespace core
