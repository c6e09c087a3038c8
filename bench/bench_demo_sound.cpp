// The demo level with its records and sound against the level alone, and the sound engine's frame in the
// demo's busiest wave.
//
// LevelLoad: the demo level (maps/level.map and its script, as the demo builder writes them) loaded through
// MAP::load and the staged loader, beside the same load followed by what the records and sound add to it:
// the level script's record declarations (its own function, through built-ins 199 to 201) and the level
// tune started on the music channel, where the menu's tune plays until then. The effect table is read once
// at start-up, before the main menu (as the game's resource load does), and is timed alone. The goal: the
// load with records and sound at most 1.1 times the load without (ratio 0.91 or more below; same run, in
// turns).
//
// WaveSoundFrame: one frame of the sound core in the busiest wave, with the demo's effect table and files:
// the hum of the stall, a shot, a hit and a blast requested, the level tune streaming, the copies mixed by
// the DirectSound stand-in between frames (outside the figure). The goal: at most 2 % of a 60 Hz frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_compare.h"
#include "bench_demo_level.h"
#include "bench_map_loading.h"
#include "core/application_events.h"
#include "core/configuration.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "core/resource.h"
#include "democontent/demo_content.h"
#include "democontent/demo_scripts.h"
#include "democontent/demo_sounds.h"
#include "equipment/storage.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "script/script.h"
#include "script/stack_object.h"
#include "sound/engine.h"
#include "sound/sound_fixture.h"
#include "vid/vid.h"
#include "win/sound/music_win.h"

namespace {

constexpr double FrameMs = 1000.0 / 60.0;
constexpr double FrameShareGoalPercent = 2.0;

// The demo folder, which is the working folder while the figures run.
bench::WorkingFolder &demoFolder() {
  static bench::WorkingFolder folder("korvane_bench_demo_sound", [](const std::filesystem::path &at) {
    const std::string error = democontent::write(at.string());
    if (!error.empty())
      std::fprintf(stderr, "bench_demo_sound: %s\n", error.c_str());
  });
  return folder;
}

// Everything the level needs in one process: the map with the level's kinds of images (no image data: the
// load does not draw), the record store, the sound engine on the stand-in mixed by hand.
struct Scene {
  Scene() {
    demoFolder();
    renderer.screenWidth = 960.0f;
    renderer.screenHeight = 540.0f;
    MAP::collectorMaker = [](const VECTOR2 &size) -> SPRITE_COLLECTOR * { return new bench::CountingCollector(size); };
    map = std::make_unique<MAP>(&renderer);
    // The level map's images: hero (a man), house, tree, grass, lamp, region, stall.
    for (const bench::Kind &kind :
         {bench::Kind{2, 7, 24, 224, true, true}, bench::Kind{7, 3, 64, 160, true, false},
          bench::Kind{8, 0, 24, 96, true, false}, bench::Kind{9, 8, 64, 64, false, false},
          bench::Kind{10, 9, 96, 200, false, false}, bench::Kind{11, 23, 320, 0, false, false},
          bench::Kind{14, 9, 40, 180, false, true}})
      bench::addKind(*map, new VID(), kind);
    winapi::dsound::setManualMixing(true);
    engine = std::make_unique<sound::Engine>();
    host.announce(core::Start);
    // Untagged effect records, as the demo's engine version stores them.
    clock = std::make_unique<soundtest::ClockWorld>(10);
    loadEffects();
  }

  void loadLevel() {
    bench::loadInTacts(*map, "maps\\level.map", [](bench::Clock::time_point, bench::Clock::time_point) {});
  }

  // What the records and sound add to the level's load, part by part.
  void declareRecords() {
    if (map->script) {
      const script::StackObject none;
      map->script->callFunction(map->script->getFunctionIndex(democontent::RecordsFunction, true), none, none, none,
                                nullptr);
    }
  }
  void loadEffects() {
    RESOURCE res;
    res.openFile("game.res", RESOURCE::ANY, false);
    engine->loadEffectTable(&res);
  }
  void startTune() {
    engine->backend().streamPlay(democontent::MusicChannel, democontent::LevelTune.file, false, true);
  }
  void recordsAndSound() {
    declareRecords();
    startTune();
  }

  // The level goes and the main menu's tune plays, as before the level starts; the effect table stays.
  void release() {
    map->release(false);
    engine->backend().streamPlay(democontent::MusicChannel, democontent::MenuTune.file, false, true);
  }
  void releaseEffects() { engine->backend().releaseAll(); }

  core::Configuration configuration;
  core::PointerStorage storage;
  OpenGLES renderer;
  std::unique_ptr<MAP> map;
  equipment::Storage records;
  soundtest::WindowedApp host;
  std::unique_ptr<sound::Engine> engine;
  std::unique_ptr<soundtest::ClockWorld> clock;
};

Scene &scene() {
  static Scene *s = new Scene();
  return *s;
}

// The level's load, and with `added` what the records and sound add to it.
template <bool added>
void levelLoad(benchmark::State &state) {
  Scene &s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.release();
    state.ResumeTiming();
    s.loadLevel();
    if (added)
      s.recordsAndSound();
  }
  if (added && (s.records.count(49) != 3 || !s.engine->backend().isValidSfx(democontent::ShotEffect)))
    state.SkipWithError("the level's records or effects are missing");
}

// One part of what the records and sound add, alone, after the level's load (outside the figure).
template <void (Scene::*part)()>
void addedPart(benchmark::State &state) {
  Scene &s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.release();
    s.loadLevel();
    state.ResumeTiming();
    (s.*part)();
  }
}

// The effect table with its container's open, as the start-up reads it (the earlier table released outside
// the figure).
void effectTable(benchmark::State &state) {
  Scene &s = scene();
  for (auto _ : state) {
    state.PauseTiming();
    s.releaseEffects();
    state.ResumeTiming();
    s.loadEffects();
  }
}

// Where the tune's decoding went: the first updates after its start, each after a 60 Hz frame's worth of
// mix (outside the figure), until the ring is full.
void tuneFirstFrames(benchmark::State &state) {
  Scene &s = scene();
  sound::SoundEnginePrivate &core = s.engine->backend();
  std::vector<std::int16_t> mixed(735 * 2);
  for (auto _ : state) {
    state.PauseTiming();
    s.release();
    s.loadLevel();
    s.startTune();
    state.ResumeTiming();
    for (DWORD filled = 0; filled < sound::MusicLimits::ringBytes; filled += sound::MusicLimits::fillStep) {
      s.engine->afterTact();
      state.PauseTiming();
      winapi::dsound::mixInto(core.device, mixed.data(), 735);
      state.ResumeTiming();
    }
  }
}

void waveSoundFrame(benchmark::State &state) {
  Scene &s = scene();
  s.release();
  s.loadLevel();
  s.recordsAndSound();
  sound::SoundEnginePrivate &core = s.engine->backend();
  std::vector<std::int16_t> mixed(735 * 2);
  int frame = 0;
  double busyMs = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    winapi::dsound::mixInto(core.device, mixed.data(), 735);
    s.clock->time += 16;
    state.ResumeTiming();
    const bench::Clock::time_point started = bench::Clock::now();
    // The stall hums every frame; a shot every 13th frame (220 ms), hits and blasts beside it.
    core.sfxPlayAt(democontent::HumEffect, 0.1f, -0.08f, 0.0f);
    if (frame % 13 == 0)
      core.sfxPlay(democontent::ShotEffect, 0, 100);
    if (frame % 13 == 3)
      core.sfxPlayAt(democontent::HitEffect, 0.2f, 0.1f, 0.0f);
    if (frame % 26 == 5)
      core.sfxPlayAt(democontent::BlastEffect, -0.2f, 0.1f, 0.0f);
    s.engine->afterTact();
    busyMs += std::chrono::duration<double, std::milli>(bench::Clock::now() - started).count();
    ++frame;
  }
  const double share = frame ? busyMs / frame / FrameMs * 100.0 : 0.0;
  state.counters["frame_share_pct"] = share;
  state.SetLabel(share <= FrameShareGoalPercent ? "goal met" : "GOAL MISSED");
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  scene();
  bench_compare::compare("LevelLoad", {{"recordsAndSound", levelLoad<true>}}, {"plain", levelLoad<false>}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMillisecond); });
  for (const auto &[name, part] :
       {std::pair{"AddedPart/records", &addedPart<&Scene::declareRecords>},
        std::pair{"AddedPart/tune", &addedPart<&Scene::startTune>}, std::pair{"StartUp/effectTable", &effectTable}})
    benchmark::RegisterBenchmark(name, part)->MinTime(0.2)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("TuneFirstFrames", tuneFirstFrames)->MinTime(0.2)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("WaveSoundFrame", waveSoundFrame)->MinTime(0.5)->Unit(benchmark::kMicrosecond);
  return bench_compare::run(argc, argv, {}, [] {
    std::printf("Goals: LevelLoad recordsAndSound vs plain 0.91 or more (load at most 1.1 times); WaveSoundFrame at "
                "most %.0f us (%.0f %% of a %.1f ms frame)\n",
                FrameMs * 10.0 * FrameShareGoalPercent, FrameShareGoalPercent, FrameMs);
  });
}
