// Worker pool speed: submit-to-start latency and throughput of tiny tasks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <future>
#include <vector>

#include "core/thread_pool.h"

namespace {

// Time from submit until the task begins on an idle pool.
void BM_SubmitToStart(benchmark::State &state) {
  core::ThreadPool pool(static_cast<unsigned>(state.range(0)));
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    std::atomic<Clock::rep> startedAt{0};
    const Clock::time_point submitted = Clock::now();
    pool.submit([&startedAt] { startedAt = Clock::now().time_since_epoch().count(); }).get();
    const auto latency = Clock::duration(startedAt.load()) - submitted.time_since_epoch();
    state.SetIterationTime(std::chrono::duration<double>(latency).count());
  }
}
BENCHMARK(BM_SubmitToStart)->Arg(1)->Arg(8)->UseManualTime();

// 100 000 empty tasks from one submitter; the futures are collected at the end.
void BM_TinyTaskThroughput(benchmark::State &state) {
  core::ThreadPool pool(static_cast<unsigned>(state.range(0)));
  constexpr int tasks = 100000;
  std::vector<std::future<int>> futures;
  futures.reserve(tasks);
  for (auto _ : state) {
    futures.clear();
    for (int i = 0; i < tasks; ++i)
      futures.push_back(pool.submit([i] { return i; }));
    for (auto &f : futures)
      benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(BM_TinyTaskThroughput)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

} // namespace
