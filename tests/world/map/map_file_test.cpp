// Map files: head layouts and versions, the height grid, sprite records, chunk clipping, sprite data and missing
// sections.
#include <algorithm>
#include <cmath>
#include <limits>

#include "graph/graph.h"
#include "world/sprite/sprite_list.h"
#include "world/map/map_fixture.h"

namespace world_test {
namespace {

using worldwriter::MapFile;
using worldwriter::MapSprite;
using worldwriter::MapSpriteData;

// Builds a 320 x 200 map with two records on images 0 and 1, the base file the tests alter. The
// second army, 0x0A, has bit 3 set, so a loader that keeps only the low three bits gives 2, not
// 10.
MapFile twoSprites(std::int32_t version, bool newType) {
  MapFile file;
  file.newType = newType;
  file.version = version;
  file.width = 320.0f;
  file.height = 200.0f;
  file.sprites = {MapSprite{.id = 1, .image = 0, .x = 40, .y = 56, .z = 8, .direction = 70, .army = 5},
                  MapSprite{.id = 2, .image = 1, .x = 100, .y = 120, .z = 0, .direction = 3, .army = 0x0A}};
  return file;
}

// Runs a written map file through whichever of the two loaders accepts it. The map and its statics
// stay as the last read left them, so a test that reads twice starts its second read from that
// state.
class MapFileTest : public MapFixture {
protected:
  MapFileTest() {
    // No larger than the test maps: a world smaller than the screen takes the screen's size.
    renderer.screenWidth = 320.0f;
    renderer.screenHeight = 200.0f;
  }
  // Reads the file the way MAP::load does: old type at once, new type through the loader.
  void read(const MapFile &file) {
    auto res = open(worldwriter::mapFile(file));
    // The old loader returns false for a new-type file without changing the map, so the same open
    // resource can then go to the step loader. Passing `map.chunkMode` on lets the chunk tests use
    // this helper too.
    if (!map.loadOldTypeMap(res.get())) {
      map.mapLoader->start(map.chunkMode, res);
      runLoader();
    }
  }
};

// One file layout: the version in its head, which loader reads it, and the bytes one sprite record
// takes in it.
struct VersionCase {
  const char *name;
  std::int32_t version;
  bool newType;
  std::size_t recordSize;
};

class MapVersions : public MapFileTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(MapVersions, RecordsLoadToTheSamePositionsAndArmies) {
  const VersionCase &c = GetParam();
  const MapFile file = twoSprites(c.version, c.newType);
  // Checks the writer before the loader, so a wrong layout is not taken for a loading error. Four
  // bytes follow the two records: 2 * 14 + 4 = 32 for the old layout, 2 * 48 + 4 = 100 for version
  // 16.
  ASSERT_EQ(worldwriter::spriteRecords(file.sprites, c.version, c.newType).size(), 2 * c.recordSize + 4);
  read(file);
  const std::vector<SPRITE *> sprites = made();
  ASSERT_EQ(sprites.size(), 2u);
  EXPECT_EQ(sprites[0]->position.x, 40.0f);
  EXPECT_EQ(sprites[0]->position.y, 56.0f);
  EXPECT_EQ(sprites[0]->position.z, 8.0f);
  EXPECT_EQ(sprites[0]->direction.value, 70);
  EXPECT_EQ(sprites[1]->position.x, 100.0f);
  EXPECT_EQ(sprites[1]->vid, map.vids[1]);
  if (c.newType) {
    EXPECT_EQ(sprites[0]->army(), 5);
    EXPECT_EQ(sprites[1]->army(), 2) << "bits 0-2 of the record's army";
  }
  EXPECT_EQ(map.width, 320.0f);
  EXPECT_EQ(map.height, 200.0f);
  EXPECT_EQ(map.mapVersion, c.version);
  EXPECT_FALSE(map.loading);
  EXPECT_TRUE(map.loadedSprites.empty()) << "the id table is cleared once the map is in place";
  // This pointer is global, so it must be null again after the load, or sprites made later could
  // still find a record of this file.
  EXPECT_EQ(spriteLoadRecord, nullptr);
}

// Every layout must give the same whole-number positions, whatever its record size. Versions 9, 10
// and 15 share 28-byte records, so the size alone does not tell the loader how to read them; the
// version has to.
INSTANTIATE_TEST_SUITE_P(Layouts, MapVersions,
                         ::testing::Values(VersionCase{"Old", 3, false, 14}, VersionCase{"IntegerV9", 9, true, 28},
                                           VersionCase{"FloatV10", 10, true, 28}, VersionCase{"V15", 15, true, 28},
                                           VersionCase{"ScaledV16", 16, true, 48},
                                           VersionCase{"FloatV20", 20, true, 48}),
                         [](const auto &info) { return std::string(info.param.name); });

// A bad image number costs only its own record: the second sprite must still be made, by both
// loaders.
TEST_F(MapFileTest, UnknownImageIsLoggedAndOnlyThatRecordSkipped) {
  for (bool newType : {true, false}) {
    // The collector is static and outlives a read. Without dropping it, `made()` would also count
    // the sprites of the previous round; clearing the pointer keeps the freed collector from being
    // used.
    delete MAP::collector;
    MAP::collector = nullptr;
    MapFile file = twoSprites(16, newType);
    // The table holds two images, 0 and 1, so 7 lies outside it; the new loader's message also
    // gives the table's size.
    file.sprites[0].image = 7;
    read(file);
    ASSERT_EQ(made().size(), 1u) << newType;
    EXPECT_EQ(made()[0]->vid, map.vids[1]);
  }
  EXPECT_TRUE(log.has("Can't create sprite for vid: 7  noVid : 2", core::LOG_ERROR));
  EXPECT_TRUE(log.has("MAP::OldLoadSprite: Can't create sprite for vid: 7", core::LOG_ERROR));
}

// A grid of the right size is copied cell by cell; one of any other size is refused as a whole and
// leaves flat ground.
TEST_F(MapFileTest, GridFillsTheHeightsOrIsRejectedWhole) {
  const std::size_t cells = worldwriter::gridColumns(320) * worldwriter::gridRows(200);
  // One cell covers 8 units: 320 / 8 = 40 columns and 200 / 8 = 25 rows, 1000 cells.
  ASSERT_EQ(cells, 40u * 25u);
  for (bool newType : {true, false}) {
    MapFile file = twoSprites(16, newType);
    file.grid.assign(cells, 0);
    file.grid[41] = 12;
    read(file);
    ASSERT_EQ(map.heightGrid.size(), cells);
    EXPECT_EQ(map.heightGrid[41], 12);

    // One cell short gives 999 cells. The message counts bytes, two to a cell, so it reads 1998.
    file.grid.pop_back();
    read(file);
    EXPECT_TRUE(log.has("Invalid grid: " + std::to_string(2 * (cells - 1)), core::LOG_ERROR));
    EXPECT_EQ(map.heightGrid.size(), cells);
    // The 12 loaded just before must be gone as well: a refused grid leaves neither its own
    // heights nor those of the map before it.
    EXPECT_EQ(std::count(map.heightGrid.begin(), map.heightGrid.end(), 0), std::ptrdiff_t(cells));
  }
}

// One section left out of the file, the error it must log, and how many sprites exist by the time
// the loader misses it.
struct MissingCase {
  const char *name;
  bool newType;
  const char *omit;
  const char *message;
  std::size_t sprites;
};

class MapMissingSection : public MapFileTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MapMissingSection, IsLoggedAndWhatWasReadStays) {
  const MissingCase &c = GetParam();
  MapFile file = twoSprites(16, c.newType);
  file.omit = {c.omit};
  read(file);
  EXPECT_TRUE(log.has(c.message, core::LOG_ERROR)) << c.message;
  EXPECT_EQ(made().size(), c.sprites);
  // The names are compared as strings because `c.omit` is a plain pointer, and `!=` on it would
  // compare addresses.
  if (std::string(c.omit) != "HEAD")
    EXPECT_EQ(map.width, 320.0f);
  else
    EXPECT_EQ(map.width, 1024.0f) << "nothing is taken from a map without its head";
}

// Sprite data is read after the records, so a map without "SPRD" keeps both sprites, while one
// without its head or its records makes none.
INSTANTIATE_TEST_SUITE_P(
    Sections, MapMissingSection,
    ::testing::Values(MissingCase{"OldHead", false, "HEAD", "Can't read HEAD section", 0},
                      MissingCase{"OldRecords", false, "SPR ", "Can't found SPR section", 0},
                      MissingCase{"OldData", false, "SPRD", "Can't found SPRD section", 2},
                      MissingCase{"NewHead", true, "HEAD", "Can't find HEAD section in map.", 0},
                      MissingCase{"NewRecords", true, "SPR ", "Can't find \"SPR \" section in map.", 0},
                      MissingCase{"NewData", true, "SPRD", "Can't find \"SPRD\" section in map.", 2}),
    [](const auto &info) { return std::string(info.param.name); });

struct HeadCase {
  const char *name;
  float width;
  float height;
};

class MapBadHead : public MapFileTest, public ::testing::WithParamInterface<HeadCase> {};

// Both rounds share one map. Since a refused head changes nothing, the second round also starts
// from the untouched 1024 x 768 world.
TEST_P(MapBadHead, EndsTheLoadWithoutTouchingTheWorld) {
  const HeadCase &c = GetParam();
  for (bool newType : {true, false}) {
    MapFile file = twoSprites(16, newType);
    file.width = c.width;
    file.height = c.height;
    read(file);
    EXPECT_TRUE(log.has("Invalid map head: ", core::LOG_ERROR)) << newType;
    EXPECT_EQ(map.width, 1024.0f);
    EXPECT_EQ(map.height, 768.0f);
    EXPECT_TRUE(made().empty());
    // A refused map must still set `loaded`, because callers tick the loader until that flag is
    // set.
    EXPECT_TRUE(map.mapLoader->loaded) << "the load ends; no load is in progress";
  }
}

// NaN needs its own case: every ordered comparison with it is false, so a check such as `width <=
// 0` or `width > limit` would let it through.
INSTANTIATE_TEST_SUITE_P(Sizes, MapBadHead,
                         ::testing::Values(HeadCase{"Zero", 0.0f, 100.0f}, HeadCase{"Negative", 100.0f, -8.0f},
                                           HeadCase{"TooWide", 40000.0f, 100.0f},
                                           HeadCase{"NotANumber", std::numeric_limits<float>::quiet_NaN(), 100.0f},
                                           HeadCase{"Infinite", 100.0f, std::numeric_limits<float>::infinity()}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapFileTest, NewHeadSetsClockViewBoundsAndCamera) {
  MapFile file = twoSprites(16, true);
  // The map is larger than the 320 x 200 screen and the camera lies well inside it, so the
  // expected bounds and camera are the file's own values, not ones adjusted to the screen.
  file.width = 2000.0f;
  file.height = 1500.0f;
  file.cameraX = 100.0f;
  file.cameraY = 50.0f;
  file.drawFlags = 0x800;
  // Only the low byte of the second value is kept: 0x1FF becomes 0xFF.
  file.lightTail = std::array<std::uint32_t, 3>{7, 0x1FF, 0x102};
  read(file);
  EXPECT_EQ(MAP::gameClock, 10u);
  EXPECT_EQ(MAP::previousGameClock, 1u);
  EXPECT_EQ(map.startTime, 10u);
  EXPECT_EQ(map.viewBounds[1], 2000.0f);
  EXPECT_EQ(map.viewBounds[3], 1500.0f);
  EXPECT_EQ(map.cameraX, 100.0f);
  EXPECT_EQ(map.cameraY, 50.0f);
  EXPECT_EQ(renderer.drawFlags, 0x800u);
  EXPECT_EQ(renderer.lightSettingsTail1, 0xFF);
  EXPECT_TRUE(log.has("Found map v. 16", core::LOG_INFO));
  EXPECT_TRUE(map.mapLoader->loaded);
}

// `read` depends on this refusal: had the old loader changed the map before returning false, the
// step loader would start from a half-loaded world.
TEST_F(MapFileTest, OldLoaderLeavesFilesWithRendererSettingsAlone) {
  auto res = open(worldwriter::mapFile(twoSprites(16, true)));
  EXPECT_FALSE(map.loadOldTypeMap(res.get()));
  EXPECT_EQ(map.width, 1024.0f);
  EXPECT_TRUE(made().empty());
}

// A position for the first record, and whether its box touches the chunk's rectangle.
struct ChunkCase {
  const char *name;
  float x, y, z;
  bool kept;
};

class MapChunk : public MapFileTest, public ::testing::WithParamInterface<ChunkCase> {};

// An image 24 x 16 x 20: a record's box is x ± 12, (y − z) ± 8, and 20 above its top.
TEST_P(MapChunk, RecordsTouchingTheRectangleStayShifted) {
  // A chunk is loaded into a level that already exists, so the test builds that level first. The
  // width is set and the grids and collector are created before the read, and `heightGrid[0]` can
  // be written only once the grid exists.
  const ChunkCase &c = GetParam();
  map.chunkMode = true;
  map.chunkSize[0] = map.chunkSize[1] = 256.0f;
  // x, y, w, h: the rectangle 100..200 by 100..200.
  map.chunkRect[0] = 100;
  map.chunkRect[1] = 100;
  map.chunkRect[2] = 100;
  map.chunkRect[3] = 100;
  map.chunkShift[0] = 10.0f;
  map.chunkShift[1] = 20.0f;
  map.width = 500.0f;
  map.createHeightGrids();
  map.createSpriteCollector();
  // The level's 9 differs from the 5 that fills the chunk's grid, so an overwritten height would
  // show.
  map.heightGrid[0] = 9;
  MapFile file = twoSprites(16, true);
  file.gammaSubtract = 0x00010203;
  file.drawFlags = 0x800;
  file.grid.assign(worldwriter::gridColumns(file.width) * worldwriter::gridRows(file.height), 5);
  file.sprites[0].x = c.x;
  file.sprites[0].y = c.y;
  file.sprites[0].z = c.z;
  // The second record sits in the middle of the rectangle and is kept in every case, which shows
  // that loading goes on after a dropped first record.
  file.sprites[1].x = 150;
  file.sprites[1].y = 150;
  read(file);

  const std::vector<SPRITE *> sprites = made();
  ASSERT_EQ(sprites.size(), c.kept ? 2u : 1u) << "a dropped record does not end the list";
  if (c.kept) {
    // A kept record moves by the shift less the rectangle's corner: x 150 becomes 150 + 10 - 100 =
    // 60. A record on the left edge may land below zero: 88 + 10 - 100 = -2.
    EXPECT_EQ(sprites[0]->position.x, c.x + 10.0f - 100.0f);
    EXPECT_EQ(sprites[0]->position.y, c.y + 20.0f - 100.0f);
  }
  EXPECT_EQ(sprites.back()->position.x, 60.0f);
  EXPECT_EQ(map.width, 500.0f) << "the level keeps its size";
  EXPECT_EQ(map.mapVersion, 0) << "and its version; the records were read in the chunk's layout";
  EXPECT_EQ(map.heightGrid[0], 9) << "the chunk's grid is skipped";
  EXPECT_EQ(renderer.mapGamma.negative, 0x00010203u) << "only the colour offset is kept";
  EXPECT_EQ(renderer.drawFlags, 0u);
}

// Edges count as touching. On the left 88 + 12 = 100 is kept and 87 + 12 = 99 is not; on the right
// 212 - 12 = 200 and 213 - 12 = 201. At the top 92 + 8 = 100 against 91 + 8 = 99. At the bottom
// the image's height counts too: 228 - 8 - 20 = 200 still reaches in, 229 gives 201.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MapChunk,
    ::testing::Values(ChunkCase{"Inside", 150, 150, 0, true}, ChunkCase{"TouchesLeftEdge", 88, 150, 0, true},
                      ChunkCase{"JustLeft", 87, 150, 0, false}, ChunkCase{"TouchesRightEdge", 212, 150, 0, true},
                      ChunkCase{"JustRight", 213, 150, 0, false}, ChunkCase{"TouchesTop", 150, 92, 0, true},
                      ChunkCase{"JustAbove", 150, 91, 0, false}, ChunkCase{"HeightReachesIn", 150, 228, 0, true},
                      ChunkCase{"JustBelow", 150, 229, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapFileTest, GroupsJoinTheRingAndAMissingSectionIsReported) {
  MapFile file = twoSprites(16, true);
  // Groups list sprite ids, and sprite 2 stands in both, so joining the second group must not take
  // it out of the first.
  file.groups = {{1, 2}, {2}};
  read(file);
  const std::vector<SPRITE *> sprites = made();
  ASSERT_EQ(sprites.size(), 2u);
  // `map.groups` is the ring's own head, not a loaded group: a walk ends when `next` comes back to
  // it, and an empty ring points at itself.
  Group *first = map.groups.next;
  ASSERT_NE(first, &map.groups);
  ASSERT_NE(first->next, &map.groups);
  EXPECT_EQ(first->next->next, &map.groups) << "two groups";
  std::vector<int> sizes{first->size(), first->next->size()};
  // Sorted because the order of the groups in the ring is not part of what is checked.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<int>{1, 2}));
  EXPECT_FALSE(log.has("Can't find \"GROUP\" section in map.", core::LOG_ERROR));

  file.omit = {"GROU"};
  read(file);
  EXPECT_TRUE(log.has("Can't find \"GROUP\" section in map.", core::LOG_ERROR));
  // Without the player section the load ends before the groups are looked for.
  file.omit = {"PLAY"};
  // The log keeps the records of earlier reads, and the one before already logged this message, so
  // only an unchanged count shows that it was not logged again.
  const int groupRecords = log.count("Can't find \"GROUP\" section in map.");
  read(file);
  EXPECT_TRUE(log.has("Can't find \"PLAY\" section in map.", core::LOG_ERROR));
  EXPECT_EQ(log.count("Can't find \"GROUP\" section in map."), groupRecords);
}

// Data is matched to sprites by id over all "SPRD" sections: sprite 5 gets an item from each of
// the two, and id 99, which no sprite has, is skipped without disturbing the items after it.
TEST_F(MapFileTest, SpriteDataReachesKnownSpritesAcrossSections) {
  MapFile file = twoSprites(16, true);
  file.sprites.clear();
  file.spriteData = {{MapSpriteData{.id = 5, .data = {1, 2}}, MapSpriteData{.id = 99, .data = {7}}},
                     {MapSpriteData{.id = 6, .data = {3}}, MapSpriteData{.id = 5, .data = {4}}}};
  CommandSprite five, six;
  // Registered before the read, since the table is emptied at the end of a load. The file has no
  // records, so these two are the only sprites its data can reach.
  map.registerLoadedSprite(5, &five);
  map.registerLoadedSprite(6, &six);
  read(file);
  ASSERT_EQ(five.commands.size(), 2u);
  EXPECT_EQ(five.commands[0].cmd, ACT_LOAD_STATE);
  EXPECT_EQ(five.commands[0].p2, 16) << "the map version";
  EXPECT_EQ(five.data, (std::vector<std::uint8_t>{1, 2, 4})) << "each item is read only up to its end";
  ASSERT_EQ(six.commands.size(), 1u);
  EXPECT_EQ(six.data, (std::vector<std::uint8_t>{3}));
}

// The old loader hands data over with a different command and stops after the first section, so
// the {2} of the second never reaches the sprite.
TEST_F(MapFileTest, OldSpriteDataUsesItsOwnCommandInOneSection) {
  MapFile file = twoSprites(3, false);
  file.sprites.clear();
  file.spriteData = {{MapSpriteData{.id = 5, .data = {1}}, MapSpriteData{.id = -1, .data = {}}},
                     {MapSpriteData{.id = 5, .data = {2}}}};
  CommandSprite five;
  map.registerLoadedSprite(5, &five);
  read(file);
  ASSERT_EQ(five.commands.size(), 1u);
  EXPECT_EQ(five.commands[0].cmd, ACT_CLASS_QUERY_200);
  EXPECT_EQ(five.commands[0].p2, 3);
}

TEST_F(MapFileTest, LoadedSpriteTableLooksUpIdsAndForgetsGoneSprites) {
  auto gone = std::make_unique<CommandSprite>();
  CommandSprite kept;
  map.registerLoadedSprite(0, &kept);
  map.registerLoadedSprite(3, nullptr);
  map.registerLoadedSprite(4, &kept);
  map.registerLoadedSprite(8, gone.get());
  EXPECT_EQ(map.loadedSprites.size(), 2u) << "id 0 and null sprites are not kept";
  // Stands in for the sprite being destroyed: the table looks sprites up through their holder, so
  // an emptied holder reads as no sprite rather than as a dangling pointer.
  gone->holder->sprite = nullptr;

  reswriter::ByteBuilder ids;
  // In order: a live sprite, a gone one, an id never registered, the end mark, and an id after the
  // end that must not be reached.
  ids.i32(4).i32(8).i32(12).i32(-1).i32(4);
  ByteStream stream(64, 64);
  stream.write(ids.data().data(), std::uint32_t(ids.size()));
  stream.seek(0);
  SPRITE *sprite = nullptr;
  EXPECT_TRUE(map.readLoadedSprite(&stream, sprite));
  EXPECT_EQ(sprite, &kept);
  // `sprite` still points at `kept` here, so the null that follows proves the call resets it. True
  // with a null sprite means the list goes on; only false means its end.
  EXPECT_TRUE(map.readLoadedSprite(&stream, sprite));
  EXPECT_EQ(sprite, nullptr) << "gone";
  EXPECT_TRUE(map.readLoadedSprite(&stream, sprite));
  EXPECT_EQ(sprite, nullptr) << "unknown";
  EXPECT_FALSE(map.readLoadedSprite(&stream, sprite)) << "-1 ends";
}

TEST_F(MapFileTest, TruncatedRecordListEndsAtItsSection) {
  const MapFile file = twoSprites(16, true);
  reswriter::Bytes records = worldwriter::spriteRecords(file.sprites, 16, true);
  // Keeps the first 48-byte record whole and 20 bytes of the second, and drops the end mark with
  // the rest.
  records.resize(48 + 20);
  // Put together by hand because `mapFile` writes whole record lists. The 0xFF bytes of "PLAY"
  // come right after the cut, so a loader reading past its section would take them for the rest of
  // the record.
  const reswriter::Bytes bytes = reswriter::ResWriter::res("MAP ")
                                     .items("GRPH", {reswriter::Bytes(20, 0)})
                                     .items("HEAD", {worldwriter::newMapHead(file)})
                                     .items("SPR ", {records})
                                     .items("PLAY", {reswriter::Bytes(32, 0xFF)})
                                     .bytes();
  map.mapLoader->start(false, open(bytes));
  runLoader();
  EXPECT_EQ(made().size(), 1u);
  EXPECT_TRUE(log.has("sprite record 2 ends early", core::LOG_ERROR));
  EXPECT_TRUE(map.mapLoader->loaded);
}

TEST_F(MapFileTest, BrokenSpriteDataHeaderIsNotRead) {
  const MapFile file = twoSprites(16, true);
  CommandSprite five;
  map.registerLoadedSprite(5, &five);
  // The "SPRD" header claims far more bytes than the file has. Its item names id 5, so it would
  // reach `five` if it were read. The record with id 5 uses the unknown image 7 and makes no
  // sprite, which leaves that id with `five`.
  const reswriter::Bytes bytes =
      reswriter::ResWriter::res("MAP ")
          .items("GRPH", {reswriter::Bytes(20, 0)})
          .items("HEAD", {worldwriter::newMapHead(file)})
          .items("SPR ", {worldwriter::spriteRecords({MapSprite{.id = 5, .image = 7}}, 16, true)})
          .chunkWithSize("SPRD", 0x7FFFFFF0u,
                         reswriter::ResWriter::itemData({reswriter::ByteBuilder().i32(5).u8(1).take()}))
          .bytes();
  map.mapLoader->start(false, open(bytes));
  runLoader();
  EXPECT_TRUE(log.has("Can't find \"SPRD\" section in map.", core::LOG_ERROR));
  EXPECT_TRUE(five.commands.empty()) << "nothing of another section is handed to a sprite";
  EXPECT_TRUE(map.mapLoader->loaded);
}

// A clock that moves one millisecond at every reading.
std::uint32_t ticks = 0;
// Time passes only by being read, so where the loader runs out of its budget depends on its own
// steps and not on the machine's speed.
std::uint32_t tickingClock() { return ticks++; }

// Each x equals the record's index, so a record lost, repeated or out of order at a pause between
// tacts shows up. Ids start at 1 because the table does not keep id 0.
TEST_F(MapFileTest, RecordStepYieldsAfterItsBudgetAndResumesWhereItWas) {
  MapFile file = twoSprites(16, true);
  file.sprites.clear();
  for (int i = 0; i < 300; ++i)
    file.sprites.push_back(MapSprite{.id = i + 1, .image = i % 2, .x = float(i), .y = 10});
  auto res = open(worldwriter::mapFile(file));
  ticks = 0;
  // Installed before `start`, which already reads the first share of the records.
  MAP::clockSource = &tickingClock;
  map.mapLoader->start(false, res);
  int tacts = 0;
  // The limit of 100 tacts makes a loader that never finishes fail the test instead of hanging it.
  while (!map.mapLoader->loaded && tacts < 100) {
    map.mapLoader->tick();
    ++tacts;
    // Moves the shared resource's position between tacts, so the loader must return to its own
    // place in the records and not count on the resource staying where it left it.
    res->findFirstChunk(RESOURCE::ANY);
  }
  // The clock source is static. It is put back before the first ASSERT, which could leave the test
  // early and pass the ticking clock on to later tests.
  MAP::clockSource = &utils::timeFromStartup;
  EXPECT_GE(tacts, 2) << "about a hundred records per tact, the first share inside start";
  const std::vector<SPRITE *> sprites = made();
  ASSERT_EQ(sprites.size(), 300u);
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(sprites[std::size_t(i)]->position.x, float(i));
  EXPECT_TRUE(map.mapLoader->loaded);
}

} // namespace
} // namespace world_test
