// Promises created and settled on several threads while the level script takes them on its own.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "script/promises.h"
#include "world/builtin_fixture.h"

namespace world_test {
namespace {

TEST_F(BuiltinTest, SettledFromSeveralThreadsWhileTheScriptTakes) {
  constexpr int workers = 4;
  constexpr int perWorker = 200;
  script::Promises promises;
  ASSERT_TRUE(loadText("function resolved id\n load id\n builtin TakeResolvedPromise\n return\n"
                       "function rejected id\n load id\n builtin TakeRejectedPromise\n return\n"));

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
        promises.settle(id, (w + i) % 2 == 0);
      }
    });
  }

  // The script's thread polls every id until it has taken its outcome.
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
    if (call("resolved", script::StackObject(id)) == 1) {
      ++resolved;
    } else if (call("rejected", script::StackObject(id)) == 1) {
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
} // namespace world_test
