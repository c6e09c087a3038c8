// Asynchronous script calls: built-in 249 prepares one, a pool worker runs it, the next call collects it.
#include <chrono>

#include "core/log.h"
#include "core/thread_pool.h"
#include "script/async_runner.h"
#include "script/script.h"
#include "script/script_format.h"

namespace script {

namespace detail {

// The 32-bit count wraps after about 49.7 days. A wrapped 0 becomes 1, one millisecond off,
// because SCRIPT::Tact uses 0 for no start time.
std::uint32_t tick() {
  using namespace std::chrono;
  const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  const auto value = static_cast<std::uint32_t>(ms);
  return value == 0 ? 1 : value;
}

} // namespace detail

void AsyncScriptRunner::start(core::ThreadPool *pool) {
  if (!pool) {
    KLOG_ERROR << "SCRIPT: no thread pool for an async call";
    // A future that is ready from the start lets collectRunner finish and delete this runner
    // instead of waiting for work that was never submitted.
    std::promise<int> dropped;
    result = dropped.get_future();
    dropped.set_value(0);
    return;
  }
  // The task holds a bare `this`, so the runner must outlive it; collectRunner deletes it only
  // once the result is ready.
  result = pool->submit([this] { return run(); });
}

int AsyncScriptRunner::run() {
  // Stored before the call, so that collectRunner on this worker recognises its own runner and
  // does not wait for itself.
  threadId.store(std::this_thread::get_id());
  KLOG_DEBUG << "Async run in thread.";
  return script_.callFunction(functionIndex, arguments[0], arguments[1], arguments[2], nullptr);
}

} // namespace script

void SCRIPT::asyncCall() {
  if (!onRunningThread()) {
    KLOG_ERROR << "SCRIPT: asyncCall() should be called onaly from main loop!";
    return;
  }
  // Arguments come off in reverse, the name last. They are copied because later pushes reuse the
  // slots, and all four are popped before the checks, so a refused call leaves none behind.
  const script::StackObject third(*popValue());
  const script::StackObject second(*popValue());
  const script::StackObject first(*popValue());
  const STRING name(popValue()->toString());
  const int index = symbols_.find(name);
  if (index < 0) {
    KLOG_ERROR << "SCRIPT: asyncCall() can't find function '" << name << "'";
    return;
  }
  if (symbols_[index].item.kind != script::format::FUNCTION) {
    KLOG_ERROR << "SCRIPT: asyncCall() not a function '" << name << "'";
    return;
  }
  if (runner_.load()) {
    // One call at a time: a second one while the first is under way cannot be run.
    KLOG_ERROR << "SCRIPT: asyncCall() while another async call runs '" << name << "'";
    return;
  }
  KLOG_DEBUG << "SCRIPT: Async call prepared.";
  // Only stored here; startRunner submits it later.
  runner_.store(new script::AsyncScriptRunner(*this, index, first, second, third));
}

void SCRIPT::startRunner() {
  script::AsyncScriptRunner *runner = runner_.load();
  if (runner && !runner->started())
    runner->start(threadPool_ ? threadPool_ : defaultThreadPool());
}

// True lets the caller go on; false means the call is still under way after at most 10 ms of
// waiting.
bool SCRIPT::collectRunner() {
  script::AsyncScriptRunner *runner = runner_.load();
  if (!runner || runner->threadId.load() == std::this_thread::get_id())
    return true;
  if (!runner->started() || runner->result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    KLOG_DEBUG << "SCRIPT: Call when waiting for async call.";
    return false;
  }
  KLOG_DEBUG << "SCRIPT: Async run finished";
  // Whoever swaps the pointer out deletes the runner, so it is not deleted twice.
  if (runner_.compare_exchange_strong(runner, nullptr))
    delete runner;
  return true;
}
