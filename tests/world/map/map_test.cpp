// World container: configuration, destruction, random numbers, clocks, pause and resume, the tact's order.
#include <algorithm>
#include <climits>
#include <filesystem>
#include <future>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "core/configuration.h"
#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/config_home.h"
#include "support/gl_context.h"
#include "support/log_capture.h"
#include "support/settings_support.h"
#include "support/temp_dir.h"
#include "opengles/render_state.h"
#include "vid/vid.h"
#include "world/map/world_doubles.h"
#include "worldwriter/map_writer.h"

namespace world_test {
namespace {

// Checks how the world container is set up and torn down, how it draws random numbers and how one
// tact moves its clocks and steps. The clock tests set TestClock::now, run Tact and compare MAP's
// clocks; as these are static, several tests measure the difference from a first tact. The order
// tests let renderer, sprites and other seams write into one shared call list, clear it before a
// tact and compare the full sequence afterwards. The configuration tests need their configuration
// and renderer to exist before the map, because the map's constructor takes its settings from the
// one and passes a mode to the other.
TEST(MapConstruction, DefaultsWithoutConfiguration) {
  // A configuration left alive by another test would replace the defaults checked below, so the
  // test stops here in that case.
  ASSERT_EQ(core::Configuration::instancePtr(), nullptr);
  MAP map(nullptr);
  EXPECT_EQ(&core::AutoSingleton<MAP>::instance(), &map);
  EXPECT_EQ(map.getEngineVersion(), 10);
  EXPECT_EQ(map.pendingMapName, "maps\\logo.map");
  EXPECT_EQ(map.getWidth(), 1024.0f);
  EXPECT_EQ(map.getHeight(), 768.0f);
  EXPECT_EQ(map.getTimeCoeff(), 1.0f);
  EXPECT_EQ(map.lookAheadDistance, 300.0f);
  EXPECT_EQ(map.GetScrollMode(), 1u);
  EXPECT_EQ(map.cameraX, 0.0f);
  EXPECT_EQ(map.cameraY, 1.0f);
  EXPECT_TRUE(map.breakOnMissingVid);
  EXPECT_FALSE(map.radialDamageFix);
  EXPECT_TRUE(map.deferredVidsPending);
  EXPECT_EQ(map.GetTactCount(), 0);
  EXPECT_FALSE(map.isVidLoaded(-1));
  EXPECT_FALSE(map.isVidLoaded(0));
  EXPECT_EQ(map.getAverageFps(), 0u) << "no time has passed: no division";
}

struct ConfigCase {
  const char *name;
  const char *text;
  int engineVersion;
  bool radialDamageFix;
  bool newEngine;
  const char *startMap;
};

class MapConfiguration : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(MapConfiguration, ReadsTheGameAndDebugKeys) {
  const ConfigCase &c = GetParam();
  test::TempDir dir;
  const std::string path = (dir.path() / "game.cfg").string();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the configuration loads it.
  std::ofstream(path) << c.text;
  core::Configuration configuration;
  ASSERT_TRUE(configuration.load(path.c_str()));
  OpenGLES renderer;
  MAP map(&renderer);
  EXPECT_EQ(map.getEngineVersion(), c.engineVersion);
  EXPECT_EQ(map.radialDamageFix, c.radialDamageFix);
  // The renderer's mode follows the engine version alone: it is on for 20 and 21 and off for 12
  // and 15.
  EXPECT_EQ(renderer.offscreenMode, c.newEngine);
  EXPECT_EQ(map.pendingMapName, c.startMap);
}

// Version 21 turns the radial fix on even though its key says 0, while version 20 leaves it off.
// Below that only the value 1 counts, so 2 is the same as off. A key with the win. prefix beats
// the plain one, giving 15 instead of 12, and a missing StartMap keeps the logo map.
INSTANTIATE_TEST_SUITE_P(
    Keys, MapConfiguration,
    ::testing::Values(ConfigCase{"Version21ForcesTheRadialFix", "[game]\nEngineVersion=21\nRadialDamageFix=0\n", 21,
                                 true, true, "maps\\logo.map"},
                      ConfigCase{"Version20SetsTheNewEngineFlagOnly", "[game]\nEngineVersion=20\nRadialDamageFix=0\n",
                                 20, false, true, "maps\\logo.map"},
                      ConfigCase{"RadialFixOnlyForOne", "[game]\nEngineVersion=12\nRadialDamageFix=2\n", 12, false,
                                 false, "maps\\logo.map"},
                      ConfigCase{"WindowsKeyWins",
                                 "[game]\nEngineVersion=12\nwin.EngineVersion=15\nRadialDamageFix=1\n"
                                 "StartMap=maps\\start.map\n",
                                 15, true, false, "maps\\start.map"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MapDestruction, LogsAndLeavesNoInstance) {
  test::LogCapture capture(core::LOG_DEBUG);
  {
    // The inner scope ends the map while the capture is still listening; otherwise the
    // destructor's records would be missed.
    MAP map(nullptr);
    map.vids[0] = new VID();
    map.vids[1] = new VID();
    map.vidCount = 2;
  }
  const std::vector<std::string> lines = capture.lines();
  // Gives the position of a line, or the number of lines when it is missing. The two comparisons
  // below therefore prove that both records exist as well as their order.
  auto at = [&](const std::string &text) { return std::find(lines.begin(), lines.end(), text) - lines.begin(); };
  EXPECT_LT(at("Destroy MAP."), at("Vid release."));
  EXPECT_LT(at("Vid release."), long(lines.size()));
  EXPECT_EQ(MAP::instancePtr(), nullptr);
  EXPECT_EQ(VidWorld::current(), nullptr);
  // With the map gone, asking for the instance must end the process instead of returning a stale
  // object.
  EXPECT_DEATH(core::AutoSingleton<MAP>::instance(), "");
}

struct RandomCase {
  const char *name;
  int n;
};

class MapRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(MapRandom, StaysWithinZeroToN) {
  MAP map(nullptr);
  // The comparison is unsigned: INT_MIN stands for 2^31 and -1 for the largest 32-bit value. What
  // -1 really returns is settled by the sequence test below.
  const auto bound = std::uint32_t(GetParam().n);
  for (int i = 0; i < 2000; ++i)
    ASSERT_LE(std::uint32_t(map.random(GetParam().n)), bound);
}

INSTANTIATE_TEST_SUITE_P(Bounds, MapRandom,
                         ::testing::Values(RandomCase{"Zero", 0}, RandomCase{"One", 1}, RandomCase{"Six", 6},
                                           RandomCase{"TwoToThe31", INT_MIN}, RandomCase{"MinusOne", -1}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MapRandomSequence, MinusOneIsAlwaysZero) {
  MAP map(nullptr);
  // The range holds n + 1 values, and for -1 that count wraps to 0. The result has to be a plain
  // 0, never a division by that count.
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(map.random(-1), 0);
}

// pcg32_fast written out: XSH-RS of the state before a multiplicative step.
std::uint32_t pcg32Fast(std::uint64_t &state) {
  const std::uint64_t old = state;
  state = old * 6364136223846793005ULL;
  // The top three bits of the old state choose the shift, from 22 to 29, and the output uses the
  // state from before the multiplication.
  return std::uint32_t(((old >> 22) ^ old) >> (22 + (old >> 61)));
}

TEST(MapRandomSequence, FixedStateGivesThePcg32FastSequence) {
  MAP map(nullptr);
  // A purely multiplicative generator must have an odd state. Setting the two low bits keeps to
  // the form pcg32_fast uses and turns the final 1D into 1F.
  map.randomGenerator.state = 0x2545F4914F6CDD1DULL | 3u;
  std::uint64_t reference = map.randomGenerator.state;
  for (int i = 0; i < 50; ++i) {
    // With n = 0x7FFFFFFF the bound is 2^31: no draw is ever rejected and the result is the top 31 bits.
    const std::uint32_t raw = pcg32Fast(reference);
    EXPECT_EQ(std::uint32_t(map.random(0x7FFFFFFF)), raw >> 1) << "draw " << i;
  }
}

// A map with a renderer that never draws, on the test clock.
// A posted task that counts its runs.
struct CountingTask : script::ScriptRunner {
  // The counter belongs to the test and is held by reference, so it can still be read after the
  // map has dropped the task.
  explicit CountingTask(int &r) : ScriptRunner("task"), runs(r) {}
  int run(SCRIPT &) override {
    ++runs;
    return 0;
  }
  int &runs;
};

class MapClockTest : public ::testing::Test {
protected:
  TestClock clock;
  Calls calls;
  // The renderer writes to a list of its own, so the world's list can be expected empty when a
  // tact ends early.
  Calls renderCalls;
  TactRenderer renderer{renderCalls};
  RecordedMap world{&renderer, calls};
  MAP &map = world.map;

  void tactAt(std::uint32_t now) {
    TestClock::now = now;
    map.Tact();
  }
};

// With no time between two tacts the map sleeps one millisecond and counts it, so a step is never
// zero: the tick clock goes from 2000 to 2001.
TEST_F(MapClockTest, TwoTactsInOneMillisecond) {
  tactAt(2000);
  const std::uint32_t game = MAP::gameClock;
  tactAt(2000);
  EXPECT_EQ(TestClock::sleeps, std::vector<std::uint32_t>{1});
  EXPECT_EQ(MAP::gameClock - game, 1u);
  EXPECT_EQ(MAP::tickClock, 2001u) << "the tick clock always moves on";
}

TEST_F(MapClockTest, LongStallIsCappedThenScaled) {
  tactAt(2000);
  map.timeCoeff = 2.0f;
  const std::uint32_t game = MAP::gameClock;
  // The stall of 5000 ms is first cut to 100 and then doubled by the coefficient, giving 200.
  // Scaling before the cut would give 100.
  tactAt(7000);
  EXPECT_EQ(MAP::gameClock - game, 200u);
}

TEST_F(MapClockTest, ZeroTimeCoefficientStopsTheGameClockOnly) {
  tactAt(2000);
  map.timeCoeff = 0.0f;
  const std::uint32_t game = MAP::gameClock;
  // Ten tacts follow the one at 2000, and the tact at 3000 closes the second, so both counters
  // read 11. Frames are counted by real time, which is why they go on while the game clock stands
  // still.
  for (std::uint32_t t = 2100; t <= 3000; t += 100)
    tactAt(t);
  EXPECT_EQ(MAP::gameClock, game);
  EXPECT_EQ(map.fps, 11) << "the tacts of the second, the one that closes it included";
  EXPECT_EQ(map.GetTactCount(), 11);
}

TEST_F(MapClockTest, InactiveTakesTheAdvanceBackButRunsTasksAndLoads) {
  tactAt(2000);
  map.active = false;
  int runs = 0;
  test::TempDir folder(true);
  std::filesystem::create_directories("maps");
  ASSERT_TRUE(reswriter::saveFile("maps/level2.map", worldwriter::mapFile(worldwriter::MapFile())));
  map.postTask(std::make_shared<CountingTask>(runs));
  // The load is only noted here. The next tact carries it out, even though the map is inactive.
  map.requestLoad("maps\\level2.map");
  const std::uint32_t game = MAP::gameClock;
  // Drops what the first tact recorded, since an active tact logs the loader call that must be
  // absent below.
  calls.clear();
  tactAt(2050);
  // The 50 ms since the last tact were added and then taken back, so the game clock ends where it
  // was.
  EXPECT_EQ(MAP::gameClock, game);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(map.getMapName(), "maps\\level2.map");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "loader"), 0) << "the tact stopped after its input step";
}

TEST_F(MapClockTest, ServicesBelowTheWorldPostTheirEventsToTheMap) {
  tactAt(2000);
  int runs = 0;
  EXPECT_TRUE(script::postGameLoopTask(std::make_shared<CountingTask>(runs)));
  // Posting only queues the task; it runs inside the next tact and not in the caller's context.
  EXPECT_EQ(runs, 0);
  tactAt(2050);
  EXPECT_EQ(runs, 1);
}

TEST_F(MapClockTest, NoConstantsEndsTheTactAfterTheLoad) {
  delete MAP::constants;
  // The tact looks at the pointer, so it has to be null as well as freed.
  MAP::constants = nullptr;
  world.calls.clear();
  tactAt(2000);
  EXPECT_TRUE(world.calls.empty());
}

TEST_F(MapClockTest, PauseKeepsTheFirstTimeAndResumeHandsItToTheSprites) {
  auto *a = new RecordingSprite(world.calls, "a");
  auto *b = new RecordingSprite(world.calls, "b");
  world.collector().activeList.add(a);
  // A hole in the active list is legal, and resume has to step over it to reach the sprite behind.
  world.collector().activeList.add(nullptr);
  world.collector().activeList.add(b);
  MAP::gameClock = 500;
  map.pause();
  EXPECT_TRUE(map.isPaused());
  MAP::gameClock = 900;
  // A second pause while already paused must not move the stored time from 500 to 900, or the
  // sprites would be handed the wrong moment.
  map.pause();
  EXPECT_EQ(MAP::pauseTime, 500u);
  TestClock::now = 4321;
  map.resume();
  EXPECT_FALSE(map.isPaused());
  EXPECT_EQ(a->frameTime, 500u);
  EXPECT_EQ(b->frameTime, 500u);
  // The game clock returns to the moment of the pause and the tick clock takes the present time.
  // Both previous values are set 10 ms earlier, 490 and 4311, so the next tact sees a short step
  // instead of the whole pause.
  EXPECT_EQ(MAP::gameClock, 500u);
  EXPECT_EQ(MAP::previousGameClock, 490u);
  EXPECT_EQ(MAP::tickClock, 4321u);
  EXPECT_EQ(MAP::previousTick, 4311u);
  MAP::gameClock = 700;
  map.resume();
  EXPECT_EQ(MAP::gameClock, 700u) << "resume without a pause changes nothing";
  delete a;
  delete b;
  // The sprites have just been deleted, so the list must be emptied before the fixture takes the
  // world down.
  world.collector().activeList.clear();
}

TEST_F(MapClockTest, LowMemoryReleasesUnusedImageData) {
  struct CountingVid : VID {
    bool hasFileName() const override { return true; }
    void releaseData() override { ++released; }
    int released = 0;
  };
  auto *old = new CountingVid();
  auto *fresh = new CountingVid();
  auto *ground = new CountingVid();
  map.vids[0] = old;
  map.vids[1] = fresh;
  map.vids[MAP::GroundVidEntry] = ground;
  map.vidCount = 2;
  MAP::tickClock = 5000;
  // At tick 5000 this image has been idle for 1001 ms and the next one for exactly 1000. Only the
  // first goes: the idle time has to exceed 1000.
  old->lastUse = 3999;
  fresh->lastUse = 4000;
  ground->lastUse = 0;
  test::LogCapture capture(core::LOG_DEBUG);
  map.onLowMemory();
  EXPECT_TRUE(capture.hasPrefix("MAP::onLowMemory: cleanupUnused Immediate. in '", core::LOG_ERROR));
  EXPECT_EQ(old->released, 1);
  EXPECT_EQ(fresh->released, 0);
  EXPECT_EQ(ground->released, 0) << "the ground entry is not an image of the table";
  // The test made the ground entry and frees it itself; clearing the slot leaves no dead pointer
  // in the table.
  delete ground;
  map.vids[MAP::GroundVidEntry] = nullptr;
}

// The tact with drawing: the order in which the seams see it.
class MapTactOrder : public ::testing::Test {
protected:
  // After a skip or a fatal failure here gtest leaves out the test body but still calls TearDown,
  // which therefore has to cope with lists that were never filled.
  void SetUp() override {
    if (!test_support::prepareSharedGl())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(renderer.init());
    renderer.draws = true;
    world.map.menu->append(&menuSprite1);
    world.map.menu->append(&menuSprite2);
    world.collector().activeList.add(new RecordingSprite(world.calls, "sprite1"));
    world.collector().activeList.add(new RecordingSprite(world.calls, "sprite2"));
  }
  void TearDown() override {
    for (int i = 0; i < world.collector().activeList.size(); ++i)
      delete world.collector().activeList[i];
    world.collector().activeList.clear();
    // The active sprites were allocated and are deleted above, but the menu sprites are members of
    // this fixture. The qualified call runs the plain list's clear, which drops their pointers.
    world.map.menu->core::List<SPRITE *>::clear();
  }
  Calls tact(std::uint32_t now) {
    // The list is emptied first, so the returned copy holds the calls of this one tact only.
    world.calls.clear();
    TestClock::now = now;
    world.map.Tact();
    return world.calls;
  }

  TestClock clock;
  Calls calls;
  TactRenderer renderer{calls};
  RecordedMap world{&renderer, calls};
  RecordingSprite menuSprite1{world.calls, "menuSprite1"};
  RecordingSprite menuSprite2{world.calls, "menuSprite2"};
};

TEST_F(MapTactOrder, Loaded) {
  world.loaded();
  // Sprites are visited from the end of the list, so sprite2 acts before sprite1. Pending removals
  // are handled before that pass and pending deletions after it.
  EXPECT_EQ(tact(2000), (Calls{"session", "loader", "inTact", "showWait", "menu", "main", "preTact", "removePending",
                               "sprite2", "sprite1", "deletePending", "autoAim", "player", "outTact", "present"}));
}

TEST_F(MapTactOrder, LoadingRunsNoMainSpritesOrPlayer) {
  test::LogCapture capture(core::LOG_DEBUG);
  world.map.mapLoader->loaded = false;
  // Compared with a loaded map, inTact, main, the whole sprite pass, autoAim, player and outTact
  // are missing, while waiting screen, menu and presentation go on.
  EXPECT_EQ(tact(2000), (Calls{"session", "loader", "showWait", "menu", "preTact", "present"}));
  EXPECT_TRUE(capture.has("Wait for load map..."));
}

TEST_F(MapTactOrder, PausedTactsOnlyMenuSprites) {
  world.loaded();
  world.map.pause();
  // A pause replaces the active sprites with those of the menu, again from last to first, and
  // leaves out the player step. Packets still go in and out.
  EXPECT_EQ(tact(2000), (Calls{"session", "loader", "inTact", "showWait", "menu", "main", "preTact", "removePending",
                               "menuSprite2", "menuSprite1", "deletePending", "autoAim", "outTact", "present"}));
}

TEST_F(MapTactOrder, NoOutgoingPacketsOutsideGameModeMaps) {
  world.loaded("maps\\menu.map");
  const Calls calls = tact(2000);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "outTact"), 0);
}

TEST_F(MapTactOrder, HeldDumpLockSkipsTheScriptedPart) {
  test::ConfigHome home;
  test_support::useTestKeyMaterial();
  // The registry works on a store in memory, so the test leaves no settings behind.
  core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
  world.loaded();
  std::promise<void> held;
  std::promise<void> release;
  std::thread holder([&] {
    // A second thread holds the lock so that the tact meets real contention; a thread asking for a
    // mutex it already owns would be another case.
    registry.dumpMutex.lock();
    held.set_value();
    release.get_future().wait();
    registry.dumpMutex.unlock();
  });
  // Without this wait the tact could run before the other thread has the lock.
  held.get_future().wait();
  // The lock is released only after this call returns, so a tact that waited for it would hang
  // here. It has to try the lock and go on without it.
  const Calls calls = tact(2000);
  release.set_value();
  holder.join();
  // showWait, menu and main are the calls left out; sprites, player, packets and presentation do
  // not depend on the lock.
  EXPECT_EQ(calls, (Calls{"session", "loader", "inTact", "preTact", "removePending", "sprite2", "sprite1",
                          "deletePending", "autoAim", "player", "outTact", "present"}));
  EXPECT_EQ(tact(2100)[3], "showWait") << "a free lock lets the scripted part run again";
}

TEST_F(MapTactOrder, StateFlagBitZeroEndsTheTactAfterInput) {
  world.loaded();
  // The frame is marked as still open, so the tact may do its input step and nothing after it. The
  // bit is cleared again below before the fixture is taken down.
  renderer.frameFlags |= GRAPH::FrameOpen;
  EXPECT_EQ(tact(2000), (Calls{"session"}));
  renderer.frameFlags &= ~GRAPH::FrameOpen;
}

} // namespace
} // namespace world_test
