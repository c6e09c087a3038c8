// One asynchronous script call: a script function run on a pool worker while the level goes on.
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

#include "script/stack_object.h"

class SCRIPT;

namespace core {
class ThreadPool;
}

namespace script {

namespace detail {
// Milliseconds on the steady clock; never 0, which marks "no start tick".
std::uint32_t tick();
} // namespace detail

class AsyncScriptRunner {
public:
  AsyncScriptRunner(SCRIPT &script, int functionIndex, const StackObject &first, const StackObject &second,
                    const StackObject &third)
      : functionIndex(functionIndex), arguments{first, second, third}, script_(script) {}

  // Posts the call to the pool; without a pool the call is dropped with an error record.
  void start(core::ThreadPool *pool);
  // On the worker: the function's result.
  int run();
  bool started() const { return result.valid(); }
  bool finished() const {
    return result.valid() && result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }

  std::future<int> result;
  std::int32_t functionIndex;
  StackObject arguments[3];
  std::atomic<std::thread::id> threadId{};

private:
  SCRIPT &script_;
};

} // namespace script
