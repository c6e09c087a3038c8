// Loading the demo's large generated map (20,000 sprites of the level's kinds) through MAP::load and the staged
// loader: the whole load, the longest tact and the longest single step, as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "bench_demo_level.h"
#include "bench_map_loading.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "democontent/large_map.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "vid/vid.h"

namespace {

constexpr int SpriteCount = 20000;
// The goals: the whole load and any one step of it.
constexpr double LoadGoalMs = 1000.0;
constexpr double StepGoalMs = 90.0;

// Keeps the longest run time each timed part of the load reported ("<step>, run time N ms", level debug): the
// loader's steps and the map's image pass. The record step reports only beyond its warning threshold: what
// the reports leave of a tact bounds it (and the untimed last step) from above.
class StepTimes : public core::ILogger {
public:
  StepTimes() {
    level = core::LOG_DEBUG;
    core::LogDispatcher::addLogger(this);
  }
  ~StepTimes() override { core::LogDispatcher::removeLogger(this); }
  void log(std::uint8_t, const char *text) override {
    const std::string line(text);
    const auto mark = line.find(", run time ");
    if (mark == std::string::npos)
      return;
    const double ms = std::atof(line.c_str() + mark + 11);
    std::lock_guard<std::mutex> lock(mutex);
    double &longest = longestByStep[line.substr(0, mark)];
    longest = std::max(longest, ms);
    timedThisTact += ms;
  }
  std::mutex mutex;
  std::map<std::string, double> longestByStep;
  // The reported times of the tact in progress.
  double timedThisTact = 0.0;
};

// The generated folder, which is the working folder while the figures run.
bench::WorkingFolder &mapFolder() {
  static bench::WorkingFolder folder("korvane_bench_demo_load", [](const std::filesystem::path &at) {
    democontent::LargeMapOptions options;
    options.sprites = SpriteCount;
    const std::string error = democontent::writeLargeMap(at.string(), options);
    if (!error.empty())
      std::fprintf(stderr, "bench_demo_load: %s\n", error.c_str());
  });
  return folder;
}

// The level's images as the sprite classes make them: terrain, building, unit and man (no image data: the
// load does not draw).
void addImages(MAP &map) {
  for (const bench::Kind &kind : bench::demoKinds(democontent::LargeMapOptions().tile))
    bench::addKind(map, new VID(), kind);
}

void LoadDemoLargeMap(benchmark::State &state) {
  mapFolder();
  core::PointerStorage storage;
  OpenGLES renderer;
  renderer.screenWidth = 960.0f;
  renderer.screenHeight = 540.0f;
  MAP::collectorMaker = [](const VECTOR2 &size) -> SPRITE_COLLECTOR * { return new bench::CountingCollector(size); };
  MAP map(&renderer);
  addImages(map);
  StepTimes steps;
  double longestTact = 0.0, longestLoad = 0.0, longestUntimed = 0.0;
  int tacts = 0;
  std::size_t sprites = 0;
  for (auto _ : state) {
    // The previous load's sprites go outside the figures.
    state.PauseTiming();
    map.release(false);
    state.ResumeTiming();
    {
      std::lock_guard<std::mutex> lock(steps.mutex);
      steps.timedThisTact = 0.0;
    }
    // A tact's own time, and what its timed parts leave of it.
    const bench::Clock::time_point started = bench::Clock::now();
    bench::Clock::time_point ended = started;
    tacts +=
        bench::loadInTacts(map, "maps\\large.map", [&](bench::Clock::time_point from, bench::Clock::time_point to) {
          ended = to;
          const double ms = std::chrono::duration<double, std::milli>(to - from).count();
          longestTact = std::max(longestTact, ms);
          std::lock_guard<std::mutex> lock(steps.mutex);
          longestUntimed = std::max(longestUntimed, ms - steps.timedThisTact);
          steps.timedThisTact = 0.0;
        });
    longestLoad = std::max(longestLoad, std::chrono::duration<double, std::milli>(ended - started).count());
    state.PauseTiming();
    auto *counted = dynamic_cast<bench::CountingCollector *>(MAP::collector);
    sprites = counted ? counted->added : 0;
    state.ResumeTiming();
  }
  if (sprites != std::size_t(SpriteCount)) {
    state.SkipWithError(("the map holds " + std::to_string(sprites) + " sprites").c_str());
    return;
  }
  double longestStep = 0.0;
  {
    std::lock_guard<std::mutex> lock(steps.mutex);
    for (const auto &[name, ms] : steps.longestByStep) {
      longestStep = std::max(longestStep, ms);
      state.counters["step:" + name + "_ms"] = ms;
    }
  }
  state.counters["longest_load_ms"] = longestLoad;
  state.counters["longest_tact_ms"] = longestTact;
  state.counters["longest_step_ms"] = longestStep;
  // The record step and the last one are timed only as the rest of their tact.
  state.counters["longest_untimed_ms"] = longestUntimed;
  longestStep = std::max(longestStep, longestUntimed);
  state.counters["tacts_per_load"] = benchmark::Counter(double(tacts), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * SpriteCount);
  state.SetLabel(std::string(longestLoad <= LoadGoalMs ? "load goal met" : "LOAD GOAL MISSED") + ", " +
                 (longestStep <= StepGoalMs ? "step goal met" : "STEP GOAL MISSED"));
}
BENCHMARK(LoadDemoLargeMap)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
  // The step timers report at level debug; nothing else is logged while the figures run.
  core::Logger::setDefaultLevel(core::LOG_DEBUG);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
