// The game-loop task queue and promises across threads: posters and settlers on other threads while the
// game loop runs the queue and takes outcomes.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "script/game_loop_tasks.h"
#include "script/promises.h"
#include "script/script.h"

namespace {

// Counts its runs instead of doing script work, so a post that got lost leaves a 0 behind.
class CountingTask : public script::ScriptRunner {
public:
  CountingTask() : ScriptRunner("task") {}
  int run(SCRIPT &) override {
    ++runs;
    return 0;
  }
  std::atomic<int> runs{0};
};

// The poster is joined before the first check, so the 0 shows that post only stores the task. The
// task then runs on this thread, inside queue.run.
TEST(GameLoopTaskQueue, PostsFromOtherThreadsRunAtTheNextRun) {
  SCRIPT script;
  script::GameLoopTaskQueue queue;
  auto task = std::make_shared<CountingTask>();
  std::thread poster([&] { queue.post(task); });
  poster.join();
  EXPECT_EQ(task->runs.load(), 0) << "nothing runs off the game-loop thread";
  queue.run(script);
  EXPECT_EQ(task->runs.load(), 1);
  EXPECT_TRUE(queue.empty());
}

// Four threads post 200 tasks each while this thread keeps draining the queue, and the sum over
// all the tasks must come to 800.
TEST(GameLoopTaskQueue, ConcurrentPostersWhileTheLoopRuns) {
  SCRIPT script;
  script::GameLoopTaskQueue queue;
  constexpr int Posters = 4;
  constexpr int PostsEach = 200;
  std::vector<std::shared_ptr<CountingTask>> posted;
  // The vector is filled before any thread starts, so the posters only read it. Each takes its own
  // range: poster 2 posts the tasks 400 to 599.
  for (int i = 0; i < Posters * PostsEach; ++i)
    posted.push_back(std::make_shared<CountingTask>());
  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int p = 0; p < Posters; ++p)
    threads.emplace_back([&, p] {
      for (int i = 0; i < PostsEach; ++i)
        queue.post(posted[std::size_t(p * PostsEach + i)]);
      // Raised after the poster's last post, so once the loop reads 4 every task is in the queue
      // or has run. The run after the joins takes what is left, the last local post included.
      ++finished;
    });
  // The loop's own posts between runs take the lock as well.
  auto local = std::make_shared<CountingTask>();
  while (finished.load() < Posters) {
    queue.run(script);
    queue.post(local);
  }
  for (std::thread &t : threads)
    t.join();
  queue.run(script);
  int runs = 0;
  for (const auto &task : posted)
    runs += task->runs.load();
  EXPECT_EQ(runs, Posters * PostsEach);
  EXPECT_TRUE(queue.empty());
}

TEST(PromisesAcrossThreads, SettledOnWorkersWhileTheGameLoopTakes) {
  constexpr int workers = 4;
  constexpr int perWorker = 200;
  script::Promises promises;
  std::mutex queueMutex;
  std::deque<int> created;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < perWorker; ++i) {
        const int id = promises.create();
        {
          std::lock_guard<std::mutex> lock(queueMutex);
          created.push_back(id);
        }
        // The parity splits each worker's ids in half: worker 0 resolves i = 0, 2, 4 and so on,
        // worker 1 resolves i = 1, 3, 5. That is 100 of each outcome per worker, 400 of each in
        // total.
        promises.settle(id, (w + i) % 2 == 0);
      }
    });
  }

  // The game loop polls every id until it has taken its outcome.
  int resolved = 0, rejected = 0;
  while (resolved + rejected < workers * perWorker) {
    int id = 0;
    {
      std::lock_guard<std::mutex> lock(queueMutex);
      if (created.empty()) {
        std::this_thread::yield();
        continue;
      }
      id = created.front();
      created.pop_front();
    }
    // Taking removes the outcome, so an id leaves the deque for good once either call succeeds. If
    // both fail, it goes to the back and the other ids get their turn first.
    if (promises.takeResolved(id)) {
      ++resolved;
    } else if (promises.takeRejected(id)) {
      ++rejected;
    } else {
      std::lock_guard<std::mutex> lock(queueMutex);
      created.push_back(id); // still pending: the worker settles it right after creating it
    }
  }
  for (std::thread &t : threads)
    t.join();
  EXPECT_EQ(resolved, workers * perWorker / 2);
  EXPECT_EQ(rejected, workers * perWorker / 2);
  EXPECT_FALSE(promises.takeResolved(promises.create() - 1)) << "every taken promise is gone";
}

} // namespace
