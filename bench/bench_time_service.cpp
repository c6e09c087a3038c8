// Trusted time's per-frame step: updateTime with a known time against one steady-clock reading
// (goal: at most 3 times its cost, that is a ratio of at least 0.33), allocating nothing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "bench_compare.h"
#include "core/log.h"
#include "core/time_service/time_service.h"
#include "core/web_client/client.h"

namespace {

std::atomic<std::size_t> g_timeBenchAllocations{0};

} // namespace

// Counts every allocation of the program; the measured loops must make none.
void *operator new(std::size_t size) {
  g_timeBenchAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void *p = std::malloc(size ? size : 1))
    return p;
  throw std::bad_alloc();
}
void *operator new[](std::size_t size) { return operator new(size); }
// The new above allocates with malloc(); once gcc inlines these into the standard containers it takes
// the free() for a mismatch with the library's operator new.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// The service knows the time; its probes go nowhere.
class KnownTimeService : public core::TimeService {
public:
  KnownTimeService() {
    core::web::Reply reply;
    reply.status = 200;
    reply.headers[STRING("Date")] = STRING("Sun, 06 Nov 1994 08:49:37 GMT");
    onReply(reply);
  }

protected:
  bool canSend() const override { return false; }
  void send(const STRING &) override {}
};

void updateKnownTime(benchmark::State &state) {
  KnownTimeService service;
  const std::size_t before = g_timeBenchAllocations.load();
  for (auto _ : state)
    benchmark::DoNotOptimize(service.updateTime());
  const std::size_t made = g_timeBenchAllocations.load() - before;
  state.counters["allocations"] = static_cast<double>(made);
  if (made != 0)
    state.SkipWithError("updateTime allocated");
  state.SetItemsProcessed(state.iterations());
}

void steadyClockReading(benchmark::State &state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(std::chrono::steady_clock::now());
  state.SetItemsProcessed(state.iterations());
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  bench_compare::compare("UpdateTime", {{"updateTime", updateKnownTime}}, {"steadyClock", steadyClockReading}, 9,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.05)->Unit(benchmark::kNanosecond); });
  return bench_compare::run(argc, argv, {}, [] {
    std::printf("Goal: updateTime at least 0.33 of the steady clock's readings per second, no allocation\n");
  });
}
