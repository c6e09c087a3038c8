// The staged map loader: load records and wait-screen settings, missing and damaged sections, sprite data, chunk
// mode, restarts and the per-tact budget.
#include <algorithm>
#include <stdexcept>

#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "world/sprite/sprite_list.h"
#include "support/config_home.h"
#include "support/settings_support.h"
#include "world/map/map_fixture.h"

namespace world_test {
namespace {

using worldwriter::MapFile;
using worldwriter::MapSprite;
using worldwriter::MapSpriteData;

// The base file for these tests: three sprites, one group tying ids 1 and 2, and a 320 by 200 map
// that matches the screen size set in the fixture. Tests edit the returned copy, so a change to
// the ids, the version or the group alters the numbers they expect.
MapFile threeSprites() {
  MapFile file;
  file.version = 20;
  file.width = 320.0f;
  file.height = 200.0f;
  file.sprites = {MapSprite{.id = 1, .image = 0, .x = 40, .y = 50}, MapSprite{.id = 2, .image = 1, .x = 60, .y = 70},
                  MapSprite{.id = 3, .image = 1, .x = 80, .y = 90}};
  file.groups = {{1, 2}};
  return file;
}

// A clock the test moves: every sprite the registry takes in costs `recordCost` milliseconds.
std::uint32_t fakeNow = 0;
std::uint32_t recordCost = 0;
std::uint32_t fakeClock() { return fakeNow; }

// Simulated time moves inside AddSprite, so a load lasts exactly records times recordCost,
// whatever the speed of the machine. Steps that add no sprite cost nothing.
class CostlyCollector : public OrderedCollector {
public:
  using OrderedCollector::OrderedCollector;
  void AddSprite(SPRITE *sprite) override {
    OrderedCollector::AddSprite(sprite);
    fakeNow += recordCost;
  }
};

// A sprite whose stored-state command fails.
class ThrowingSprite : public CommandSprite {
public:
  // The base call comes first so that the sprite's bytes are recorded before the throw. A test can
  // then tell a command that ran and failed from one that never arrived.
  int Action(int cmd, int p1, int p2, int p3) override {
    CommandSprite::Action(cmd, p1, p2, p3);
    throw std::runtime_error("bad state");
  }
};

// A sprite that asks for far more bytes than its item holds.
class GreedySprite : public CommandSprite {
public:
  int Action(int cmd, int p1, int, int) override {
    commands.push_back({cmd, p1, 0, 0});
    // p1 is a key into the pointer storage, not the stream itself. The lookup result is used at
    // once, so the key must still be registered while the command runs.
    auto *stream = static_cast<BaseStream *>(storage().find(p1)->pointer);
    std::uint8_t bytes[64] = {};
    got = stream->read(bytes, sizeof(bytes));
    // The bulk read has already drained the item, so asking for one more byte must give a non-zero
    // result, which is noted as a short read.
    shortRead = stream->readExact(bytes, 1) != 0;
    return 0;
  }
  static core::PointerStorage &storage() { return *core::PointerStorage::instancePtr(); }
  std::uint32_t got = 0;
  bool shortRead = false;
};

class MapLoaderTest : public MapFixture {
protected:
  MapLoaderTest() {
    renderer.screenWidth = 320.0f;
    renderer.screenHeight = 200.0f;
    MAP::collectorMaker = [](const VECTOR2 &size) -> SPRITE_COLLECTOR * { return new CostlyCollector(size); };
    // Starting away from zero means a duration such as "0 ms" in the log can come only from
    // subtracting a start time, not from printing the clock itself.
    fakeNow = 1000;
    recordCost = 0;
    MAP::clockSource = &fakeClock;
  }
  // clockSource is static and outlives the fixture, so the real clock is put back for whatever
  // test runs next.
  ~MapLoaderTest() override { MAP::clockSource = &utils::timeFromStartup; }

  // Runs the first slice of the load before returning, so recordCost and any hand-registered
  // sprites must be set up beforehand. The returned container lets a test ask whether it is still
  // open.
  std::shared_ptr<RESOURCE> start(const MapFile &file, bool chunk = false) {
    auto res = open(worldwriter::mapFile(file));
    map.mapLoader->start(chunk, res);
    return res;
  }
  MapLoader &loader() { return *map.mapLoader; }
};

TEST_F(MapLoaderTest, SmallMapLoadsInsideStartAndTheFirstTickDoesNothing) {
  map.mapName = "maps\\small.map";
  EXPECT_TRUE(loader().loaded) << "no load in progress";
  auto res = start(threeSprites());
  EXPECT_TRUE(loader().loaded);
  EXPECT_TRUE(log.has("Start to load map \"maps\\small.map\"", core::LOG_INFO));
  // With recordCost at 0 the clock stands still, the time budget never runs out, and the whole
  // load fits inside start.
  EXPECT_TRUE(log.has("Finished map loading in 0 ms", core::LOG_INFO));
  EXPECT_FALSE(res->isOpen()) << "the container is closed at the end";
  EXPECT_EQ(made().size(), 3u);
  EXPECT_TRUE(map.loadedSprites.empty());
  EXPECT_FALSE(map.loading);
  EXPECT_TRUE(log.has("Try to load script: ", core::LOG_DEBUG) || log.has("Can't find script for map: "));

  // An unchanged log length and sprite count show that a tick after the end neither repeats a step
  // nor reports the finish twice.
  const std::size_t records = log.records().size();
  EXPECT_TRUE(loader().tick());
  EXPECT_EQ(log.records().size(), records);
  EXPECT_EQ(made().size(), 3u);
}

TEST_F(MapLoaderTest, WaitScreenIsShownWhileALoadSpansTacts) {
  test::ConfigHome home;
  test_support::useTestKeyMaterial();
  test_support::GameThreadScope gameThread;
  core::Registry registry([](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); });
  MapFile file = threeSprites();
  // Ids 4 to 40 add 37 records to the first three. Forty records at 10 ms give the 400 ms expected
  // in the final log line.
  for (int i = 4; i <= 40; ++i)
    file.sprites.push_back(MapSprite{.id = i, .image = 0, .x = float(i), .y = 10});
  recordCost = 10;
  start(file);
  // Counting begins at 1 because start has already used one tact. The limit of 50 turns a stuck
  // load into a failed expectation instead of an endless loop.
  int tacts = 1;
  while (!loader().loaded && tacts < 50) {
    // The default of -1 keeps a setting that was never written apart from a stored 0.
    EXPECT_EQ(registry.getInt("scrambled.ShowWait", -1), 1);
    EXPECT_EQ(registry.getInt("scrambled.ShowWaitFade", -1), 0);
    loader().tick();
    ++tacts;
  }
  EXPECT_GE(tacts, 4);
  EXPECT_EQ(made().size(), 40u);
  EXPECT_EQ(registry.getInt("scrambled.ShowWait", -1), 0);
  EXPECT_EQ(registry.getInt("scrambled.ShowWaitFade", -1), 1);
  EXPECT_TRUE(log.has("Finished map loading in 400 ms", core::LOG_INFO)) << "ten milliseconds for each record";
}

// One row per section left out of the file: the log line it must cause, how many sprites exist
// afterwards, and whether the map has any groups.
struct CutCase {
  const char *name;
  const char *omit;
  const char *message;
  std::size_t sprites;
  bool groups;
};

class MissingSection : public MapLoaderTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(MissingSection, EndsTheLoadWithTheMapCountedAsLoaded) {
  const CutCase &c = GetParam();
  MapFile file = threeSprites();
  file.omit = {c.omit};
  start(file);
  EXPECT_TRUE(log.has(c.message, core::LOG_ERROR)) << log.text();
  EXPECT_TRUE(loader().loaded);
  EXPECT_TRUE(log.has("Finished map loading in ", core::LOG_INFO));
  EXPECT_EQ(made().size(), c.sprites);
  // The group list is circular, so a head whose next points back to itself means an empty list.
  EXPECT_EQ(map.groups.next != &map.groups, c.groups);
  EXPECT_FALSE(map.loading) << "later sprites raise their creation events";
  EXPECT_TRUE(map.loadedSprites.empty()) << "the id table gives its handles back";
}

// The sprite count shows how far the load got: without the records nothing is made, while the
// other three gaps come after the three sprites exist. No row ends with groups, since the load
// stops before them or finds them missing. The last tag is "GROU" although its message says
// "GROUP".
INSTANTIATE_TEST_SUITE_P(Sections, MissingSection,
                         ::testing::Values(CutCase{"Records", "SPR ", "Can't find \"SPR \" section in map.", 0, false},
                                           CutCase{"Data", "SPRD", "Can't find \"SPRD\" section in map.", 3, false},
                                           CutCase{"Players", "PLAY", "Can't find \"PLAY\" section in map.", 3, false},
                                           CutCase{"Groups", "GROU", "Can't find \"GROUP\" section in map.", 3, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapLoaderTest, GridOneByteShortLeavesBothGridsFlat) {
  MapFile file = threeSprites();
  const std::size_t cells = worldwriter::gridColumns(file.width) * worldwriter::gridRows(file.height);
  // A non-zero fill makes a partial copy visible, as an untouched grid holds zeros.
  file.grid.assign(cells, 7);
  file.gridCut = 1;
  start(file);
  // Two grids of one byte per cell need 2 * cells bytes, so a cut of one leaves 2 * cells - 1.
  // Even the first grid, whose bytes are complete, must stay flat.
  EXPECT_TRUE(log.has("Invalid grid: " + std::to_string(2 * cells - 1), core::LOG_ERROR));
  ASSERT_EQ(map.heightGrid.size(), cells);
  EXPECT_TRUE(std::all_of(map.heightGrid.begin(), map.heightGrid.end(), [](std::int16_t h) { return h == 0; }));
  EXPECT_TRUE(std::all_of(map.maxHeightGrid.begin(), map.maxHeightGrid.end(), [](std::int16_t h) { return h == 0; }));
  EXPECT_EQ(made().size(), 3u) << "loading goes on";
}

TEST_F(MapLoaderTest, SpriteDataSkipsUnknownIdsAndSurvivesAFailingSprite) {
  MapFile file = threeSprites();
  file.sprites.clear();
  file.groups.clear();
  // Id 99 has no sprite and is passed over, 5 throws after taking its byte, and 6 still receives 2
  // and 3. The second section then adds 4, giving 6 two commands and the bytes 2, 3, 4.
  file.spriteData = {{MapSpriteData{.id = 99, .data = {9}}, MapSpriteData{.id = 5, .data = {1}},
                      MapSpriteData{.id = 6, .data = {2, 3}}},
                     {MapSpriteData{.id = 6, .data = {4}}}};
  ThrowingSprite five;
  CommandSprite six;
  // Registering by hand stands in for the sprite records removed above. It must happen before
  // start, which looks the ids up while reading the data.
  map.registerLoadedSprite(5, &five);
  map.registerLoadedSprite(6, &six);
  start(file);
  EXPECT_TRUE(loader().loaded);
  EXPECT_TRUE(log.has("Faled sprite action: 1", core::LOG_ERROR)) << log.text();
  EXPECT_EQ(log.count("Faled sprite action: ", core::LOG_ERROR), 1);
  EXPECT_EQ(five.data, (std::vector<std::uint8_t>{1}));
  ASSERT_EQ(six.commands.size(), 2u) << "the second section continues the sequence";
  EXPECT_EQ(six.commands[0].cmd, ACT_LOAD_STATE);
  EXPECT_EQ(six.commands[0].p2, 20) << "the map version";
  EXPECT_EQ(six.data, (std::vector<std::uint8_t>{2, 3, 4}));
  EXPECT_FALSE(log.has("SPRD", core::LOG_ERROR)) << "an unknown id is no error";
}

TEST_F(MapLoaderTest, EachSpriteReadsOnlyItsOwnItem) {
  MapFile file = threeSprites();
  file.sprites.clear();
  file.spriteData = {{MapSpriteData{.id = 5, .data = {1, 2, 3}}, MapSpriteData{.id = 6, .data = {4, 5}}}};
  GreedySprite five;
  CommandSprite six;
  map.registerLoadedSprite(5, &five);
  map.registerLoadedSprite(6, &six);
  start(file);
  // Sprite 5 asks for 64 bytes and gets the 3 of its item. Sprite 6 then finds its own 4 and 5
  // intact, so no read crosses into the next item.
  EXPECT_EQ(five.got, 3u);
  EXPECT_TRUE(five.shortRead) << "reading past the item is a short read";
  EXPECT_EQ(six.data, (std::vector<std::uint8_t>{4, 5}));
}

TEST_F(MapLoaderTest, OversizeItemEndsTheDataAndTheLoadGoesOn) {
  MapFile file = threeSprites();
  // The second item declares 2147483632 bytes, still positive as a signed 32-bit number but far
  // beyond the section. Where the next item begins is then unknown, so the third is not read and
  // sprite 5 keeps just its first byte.
  file.spriteData = {{MapSpriteData{.id = 5, .data = {1}},
                      MapSpriteData{.id = 6, .data = {2}, .declaredSize = 0x7FFFFFF0u},
                      MapSpriteData{.id = 5, .data = {3}}}};
  CommandSprite five, six;
  map.registerLoadedSprite(5, &five);
  map.registerLoadedSprite(6, &six);
  start(file);
  EXPECT_TRUE(log.has("Invalid SPRD item size: " + std::to_string(0x7FFFFFF0u), core::LOG_ERROR));
  EXPECT_EQ(five.data, (std::vector<std::uint8_t>{1}));
  EXPECT_TRUE(six.commands.empty());
  EXPECT_NE(map.groups.next, &map.groups) << "the groups after the data are read";
  EXPECT_TRUE(loader().loaded);
}

TEST_F(MapLoaderTest, ChunkModeSkipsScriptAndGridAndKeepsTheWorld) {
  map.mapName = "maps\\level.map";
  // The world is built by hand with values unlike the file's: 500 by 400 against 320 by 200, and a
  // height of 9 against a grid of 5. Anything the chunk overwrote would show.
  map.width = 500.0f;
  map.height = 400.0f;
  map.chunkMode = true;
  map.chunkSize[0] = map.chunkSize[1] = 512.0f;
  map.chunkRect[2] = map.chunkRect[3] = 512;
  map.createHeightGrids();
  map.createSpriteCollector();
  map.heightGrid[3] = 9;
  MapFile file = threeSprites();
  file.grid.assign(worldwriter::gridColumns(file.width) * worldwriter::gridRows(file.height), 5);
  start(file, true);
  EXPECT_TRUE(log.has("Start to load chunk in to map \"maps\\level.map\"", core::LOG_INFO));
  EXPECT_FALSE(log.has("Try to load script: "));
  EXPECT_FALSE(log.has("Can't find script for map: "));
  EXPECT_EQ(map.width, 500.0f);
  EXPECT_EQ(map.heightGrid[3], 9);
  EXPECT_EQ(made().size(), 3u);
  EXPECT_FALSE(map.chunkMode) << "the merge ends chunk mode";
  EXPECT_FALSE(loader().chunk);
}

TEST_F(MapLoaderTest, NewLoadClosesTheOldContainerFirst) {
  MapFile file = threeSprites();
  for (int i = 4; i <= 30; ++i)
    file.sprites.push_back(MapSprite{.id = i, .image = 0, .x = float(i), .y = 10});
  // Thirty records at 40 ms make 1200 ms of work, enough to leave the first load unfinished when
  // start returns.
  recordCost = 40;
  auto first = start(file);
  ASSERT_FALSE(loader().loaded);
  EXPECT_TRUE(first->isOpen());
  recordCost = 0;
  auto second = start(threeSprites());
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(loader().loaded);
  // A single finish line means the abandoned load ends without reporting itself as finished.
  EXPECT_EQ(log.count("Finished map loading in ", core::LOG_INFO), 1);
}

TEST_F(MapLoaderTest, LargeMapSpreadsOverTactsWithinTheBudget) {
  recordCost = 1;
  auto res = start(worldwriter::largeMap(20000, 2));
  std::uint32_t longest = 0;
  int tacts = 1;
  while (!loader().loaded && tacts < 1000) {
    // Only records move the clock, so the difference is the cost of the records handled in this
    // tick. The slice run inside start is not measured.
    const std::uint32_t before = fakeNow;
    loader().tick();
    longest = std::max(longest, fakeNow - before);
    ++tacts;
  }
  EXPECT_TRUE(loader().loaded);
  EXPECT_EQ(made().size(), 20000u);
  // More than 100 tacts for 20000 records means fewer than 200 records per tact on average.
  EXPECT_GT(tacts, 100);
  // The clock is looked at after every record but each fifth one.
  EXPECT_LE(longest, MapLoader::TactBudgetMs + 2 * recordCost);
  EXPECT_FALSE(log.has("loadSpritesStep, run time", core::LOG_WARNING));
}

TEST_F(MapLoaderTest, SlowSpriteStepIsReportedAsAWarning) {
  recordCost = 101;
  start(threeSprites());
  while (!loader().loaded)
    loader().tick();
  // A reading of 101 ms means the step stopped after one record; a second would have made it 202.
  EXPECT_TRUE(log.has("loadSpritesStep, run time 101 ms", core::LOG_WARNING)) << log.text();
  EXPECT_EQ(made().size(), 3u);
}

} // namespace
} // namespace world_test
