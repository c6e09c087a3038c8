// Map loading: a 20,000-sprite map through MAP::load and the staged loader (whole load and longest tact), beside
// a plain read of the same file's bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>

#include "core/byte_stream.h"
#include "core/fstream.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "vid/vid.h"
#include "worldwriter/map_writer.h"

#include "bench_map_loading.h"

namespace {

constexpr int spriteCount = 20000;
constexpr int imageCount = 8;

// The map file in a folder of its own, which is the working folder while the figures run.
bench::WorkingFolder &mapFolder() {
  static bench::WorkingFolder folder("korvane_bench_map", [](const std::filesystem::path &at) {
    core::Logger::setDefaultLevel(core::LOG_NONE);
    std::filesystem::create_directories(at / "maps");
    reswriter::saveFile((at / "maps" / "large.map").string(),
                        worldwriter::mapFile(worldwriter::largeMap(spriteCount, imageCount)));
  });
  return folder;
}

void LoadLargeMap(benchmark::State &state) {
  mapFolder();
  core::PointerStorage storage;
  OpenGLES renderer;
  renderer.screenWidth = 1280.0f;
  renderer.screenHeight = 720.0f;
  MAP map(&renderer);
  for (int i = 0; i < imageCount; ++i)
    map.vids[i] = new VID();
  map.vidCount = imageCount;
  double longestTact = 0.0;
  int tacts = 0;
  for (auto _ : state) {
    // The previous load's sprites go outside the figures.
    state.PauseTiming();
    map.release(false);
    state.ResumeTiming();
    tacts +=
        bench::loadInTacts(map, "maps\\large.map", [&](bench::Clock::time_point from, bench::Clock::time_point to) {
          longestTact = std::max(longestTact, std::chrono::duration<double, std::milli>(to - from).count());
        });
  }
  state.counters["longest_tact_ms"] = longestTact;
  state.counters["tacts_per_load"] = benchmark::Counter(double(tacts), benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * spriteCount);
}
BENCHMARK(LoadLargeMap)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReadLargeMapBytes(benchmark::State &state) {
  mapFolder();
  for (auto _ : state) {
    FSTREAM file("maps\\large.map", "rb");
    ByteStream bytes(0, file.size());
    bytes.loadFrom(file);
    benchmark::DoNotOptimize(bytes.size());
  }
}
BENCHMARK(ReadLargeMapBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
