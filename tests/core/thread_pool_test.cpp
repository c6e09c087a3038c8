// Worker pool: worker count, futures with results and exceptions, shut-down with queued work.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/thread_pool.h"
#include "support/gate.h"

namespace {

using namespace std::chrono_literals;

using test::Gate;

// Exercises a worker pool through its public calls: how many threads it starts, what its futures
// carry, the order in which queued tasks run and what becomes of them at destruction. Tasks go in
// through submit() and report back through the returned future. Where timing matters, a Gate,
// promise or latch holds workers inside a task, so that the queue is in a known state before the
// next step. Claimable tasks have tests of their own, since the thread that waits for one may run
// it.
struct WorkerCountCase {
  unsigned hardware;
  std::uint32_t workers;
};

class ThreadPoolWorkers : public ::testing::TestWithParam<WorkerCountCase> {};

// The latch opens only when c.workers tasks are inside it together. With fewer threads the futures
// stay unready, and the 10 s limit reports that.
TEST_P(ThreadPoolWorkers, StartsBoundedCountThatAllRunAtOnce) {
  const WorkerCountCase c = GetParam();
  core::ThreadPool pool(c.hardware);
  EXPECT_EQ(pool.workerCount(), c.workers);

  // Every worker must be able to hold a task at the same moment: all arrive at one latch.
  std::latch together(c.workers);
  std::vector<std::future<void>> results;
  for (std::uint32_t i = 0; i < c.workers; ++i)
    results.push_back(pool.submit([&together] { together.arrive_and_wait(); }));
  for (auto &result : results)
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "fewer workers than reported";
}

// The count asked for is held between 1 and 8: 0 gives 1 worker, 12 and 16 give 8.
INSTANTIATE_TEST_SUITE_P(HardwareCounts, ThreadPoolWorkers,
                         ::testing::Values(WorkerCountCase{0, 1}, WorkerCountCase{1, 1}, WorkerCountCase{4, 4},
                                           WorkerCountCase{8, 8}, WorkerCountCase{12, 8}, WorkerCountCase{16, 8}));

TEST(ThreadPool, DefaultCountFollowsMachine) {
  core::ThreadPool pool;
  const unsigned hw = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown, hence the lower bound of 1.
  EXPECT_EQ(pool.workerCount(), std::min(std::max(hw, 1u), 8u));
}

TEST(ThreadPool, FuturesCarryResultsAndExceptions) {
  core::ThreadPool pool(2);
  std::future<int> seven = pool.submit([] { return 7; });
  std::future<int> thrown = pool.submit([]() -> int { throw std::runtime_error("task failed"); });
  // An empty function is accepted here; the error appears when a worker calls it, and travels
  // through the future.
  std::future<void> empty = pool.submit(std::function<void()>());
  std::atomic<int> ranAfter{0};
  std::future<void> after = pool.submit([&ranAfter] { ranAfter = 1; });

  EXPECT_EQ(seven.get(), 7);
  try {
    thrown.get();
    FAIL() << "exception not carried";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "task failed");
  }
  EXPECT_THROW(empty.get(), std::bad_function_call);
  // Two tasks threw and there are two workers, so this one could be left unserved if an exception
  // ended its worker.
  after.get();
  EXPECT_EQ(ranAfter.load(), 1);
}

TEST(ThreadPool, TasksRunFirstInFirstOutOnOneWorker) {
  core::ThreadPool pool(1);
  // Needs no lock: the single worker does the pushing, and the get() calls finish before the test
  // reads it.
  std::vector<int> order;
  std::vector<std::future<void>> done;
  for (int i = 0; i < 20; ++i)
    done.push_back(pool.submit([&order, i] { order.push_back(i); }));
  for (auto &f : done)
    f.get();
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(order[i], i);
}

// The future from submit() is gone at once, so a separate promise has to show that the task ran.
TEST(ThreadPool, DroppedFutureStillRuns) {
  core::ThreadPool pool(1);
  std::promise<void> ran;
  std::future<void> ranFuture = ran.get_future();
  (void)pool.submit([&ran] { ran.set_value(); });
  EXPECT_EQ(ranFuture.wait_for(10s), std::future_status::ready);
}

TEST(ThreadPool, IdleDestructionEnds) {
  // No task was ever queued, so destruction has to end workers that have nothing to do.
  for (unsigned n : {1u, 3u, 8u}) {
    auto pool = std::make_unique<core::ThreadPool>(n);
    pool.reset();
  }
}

TEST(ThreadPool, BusyDestructionLeavesQueuedTasksUnrun) {
  constexpr unsigned workers = 3;
  auto pool = std::make_unique<core::ThreadPool>(workers);
  Gate gate;
  std::latch started(workers);
  std::vector<std::future<int>> busy;
  for (unsigned i = 0; i < workers; ++i)
    busy.push_back(pool->submit([&] {
      started.count_down();
      gate.wait();
      return 1;
    }));
  // All three workers are now held at the gate, so none can take the tasks queued below.
  started.wait();

  std::atomic<int> queuedRan{0};
  std::vector<std::future<void>> queued;
  for (int i = 0; i < 5; ++i)
    queued.push_back(pool->submit([&queuedRan] { ++queuedRan; }));

  // Taken before the other thread starts, because reading the unique_ptr while reset() changes it
  // would be a data race.
  core::ThreadPool *raw = pool.get();
  std::thread destroyer([&pool] { pool.reset(); });
  while (!raw->isStopping())
    std::this_thread::yield();
  // Opened only after the stop is visible; earlier, a freed worker could still take a queued task.
  gate.open();
  destroyer.join();

  for (auto &f : busy)
    EXPECT_EQ(f.get(), 1);
  EXPECT_EQ(queuedRan.load(), 0);
  // A task dropped unrun breaks its promise, so get() throws instead of blocking for ever.
  for (auto &f : queued) {
    try {
      f.get();
      ADD_FAILURE() << "a queued task ran during destruction";
    } catch (const std::future_error &error) {
      EXPECT_EQ(error.code(), std::future_errc::broken_promise);
    }
  }
}

TEST(ThreadPool, ManySubmittersAllServed) {
  core::ThreadPool pool(4);
  std::atomic<int> sum{0};
  std::vector<std::thread> submitters;
  // Sized up front, and each submitter touches its own list only, so the lists need no lock.
  std::vector<std::vector<std::future<void>>> futures(4);
  for (int t = 0; t < 4; ++t)
    submitters.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i)
        futures[t].push_back(pool.submit([&sum] { sum.fetch_add(1); }));
    });
  for (auto &s : submitters)
    s.join();
  for (auto &list : futures)
    for (auto &f : list)
      f.get();
  EXPECT_EQ(sum.load(), 1000);
}

TEST(ThreadPool, AClaimableTaskRunsOnceOnAWorkerOrOnItsWaiter) {
  core::ThreadPool pool(2);
  constexpr int count = 400;
  // Built at full size because std::atomic cannot be moved, which a growing vector would require.
  std::vector<std::atomic<int>> runs(count);
  std::vector<core::ClaimableTask> tasks;
  for (int i = 0; i < count; ++i)
    tasks.push_back(pool.submitClaimable([&runs, i] { runs[std::size_t(i)].fetch_add(1); }));
  // The waiter races the workers for the tasks not yet taken.
  for (core::ClaimableTask &task : tasks)
    task.wait();
  for (int i = 0; i < count; ++i)
    EXPECT_EQ(runs[std::size_t(i)].load(), 1) << i;
}

TEST(ThreadPool, AClaimableTaskNoWorkerTookRunsOnItsWaiter) {
  core::ThreadPool pool(1);
  Gate gate;
  std::promise<void> started;
  std::future<void> isStarted = started.get_future();
  std::future<void> busy = pool.submit([&] {
    started.set_value();
    gate.wait();
  });
  // Once the only worker is inside the busy task, the two tasks below can run nowhere but on this
  // thread, inside get().
  isStarted.wait();
  std::thread::id ranOn;
  core::ClaimableTask task = pool.submitClaimable([&ranOn] { ranOn = std::this_thread::get_id(); });
  core::ClaimableTask failing = pool.submitClaimable([] { throw std::runtime_error("bad tile"); });
  task.get();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_THROW(failing.get(), std::runtime_error);
  // Must come before busy.get(), which would otherwise wait for a task still held at the gate.
  gate.open();
  busy.get();
}

} // namespace

TEST(ThreadPool, TasksRunOnTheThreadsItNames) {
  core::ThreadPool pool(4);
  const std::vector<std::thread::id> ids = pool.workerIds();
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(std::set<std::thread::id>(ids.begin(), ids.end()).size(), 4u);
  std::vector<std::future<std::thread::id>> runs;
  for (int i = 0; i < 16; ++i)
    runs.push_back(pool.submit([] { return std::this_thread::get_id(); }));
  // Checks membership only: one worker may run several of the 16 tasks and another none.
  for (auto &run : runs)
    EXPECT_NE(std::find(ids.begin(), ids.end(), run.get()), ids.end());
}
