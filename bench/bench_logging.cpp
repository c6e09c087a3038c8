// Logging speed: a record below the gate, and flushed file lines from one and from eight threads.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/log.h"

namespace {

// A debug record when the gate admits only errors: one comparison, nothing composed.
void BM_DisabledRecord(benchmark::State &state) {
  core::Logger::setDefaultLevel(core::LOG_ERROR);
  int value = 0;
  for (auto _ : state) {
    KLOG_DEBUG << "never composed " << value;
    benchmark::DoNotOptimize(++value);
  }
  core::Logger::setDefaultLevel(core::LOG_NONE);
}
BENCHMARK(BM_DisabledRecord);

// The log file lives in a scratch folder for the whole run; the main logger is never replaced
// while benchmark threads may still write through it.
struct ScratchLog {
  ScratchLog() {
    char pattern[] = "/tmp/korvane-bench-log-XXXXXX";
    folder = mkdtemp(pattern);
    previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    core::Logger::setDefaultLevel(core::LOG_DEBUG);
    core::Logger::initialize("bench");
  }
  ~ScratchLog() {
    core::Logger::shutdown();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  std::filesystem::path previous;
};

void BM_FileLines(benchmark::State &state) {
  static ScratchLog log;
  core::Logger::setDefaultLevel(core::LOG_DEBUG);
  int value = 0;
  for (auto _ : state)
    KLOG_INFO << "REG: value written, key " << ++value;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileLines)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
