// Map loading: the one-time resources, loading and chunk loading of map files, map names from scripts, release.
#include <filesystem>

#include "constant.h"
#include "graph.h"
#include "player.h"
#include "support/temp_dir.h"
#include "worldwriter/world_writer.h"
#include "world/map_fixture.h"
#include "world/world_doubles.h"

namespace world_test {
namespace {

class MapLoadTest : public MapFixture {
protected:
  // The loader's tact budget is wall time; a held clock keeps a loaded machine from splitting loads.
  TestClock clock;
  void writeMap(const std::string &name, const worldwriter::MapFile &file) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    ASSERT_TRUE(reswriter::saveFile(name, worldwriter::mapFile(file)));
  }
  // The main container in memory, as openResourceFile keeps it.
  void mainContainer() {
    worldwriter::StoredWeapon weapon;
    const reswriter::Bytes bytes =
        reswriter::ResWriter::res("DATA")
            .items("CNST", {reswriter::ByteBuilder().i32(500).i32(250).fill(14 * 4, 0xEE).take()})
            .items("WEAP", {worldwriter::weaponRecord(weapon, 632)})
            .bytes();
    auto stream = std::make_shared<ByteStream>(std::uint32_t(bytes.size()), 65536);
    stream->write(bytes.data(), std::uint32_t(bytes.size()));
    map.resourceStream = stream;
  }
  static worldwriter::MapFile smallMap(bool newType) {
    worldwriter::MapFile file;
    file.newType = newType;
    file.version = newType ? 16 : 3;
    file.width = 320.0f;
    file.height = 240.0f;
    file.drawFlags = 0x800;
    file.sprites = {worldwriter::MapSprite{.id = 1, .image = 1, .x = 50, .y = 60}};
    return file;
  }

  test::TempDir folder{true};
};

TEST_F(MapLoadTest, EmptyNameOnlySetsLoading) {
  map.mapName = "maps\\a.map";
  map.load("");
  EXPECT_TRUE(map.loading);
  EXPECT_EQ(map.mapName, "maps\\a.map");
  EXPECT_FALSE(log.has("Average fps = "));
}

struct NameCase {
  const char *name;
  const char *file;
};

class MapNames : public MapLoadTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(MapNames, UnusableNamesReleaseTheLevelAndOpenNothing) {
  writeMap("maps/real.map", smallMap(false));
  map.timeCoeff = 0.5f;
  map.createSpriteCollector();
  map.vids[1]->state |= 1u << 17;
  map.load(GetParam().file);
  EXPECT_TRUE(log.has(std::string("MAP::load: Invalid map file: ") + GetParam().file, core::LOG_ERROR));
  EXPECT_TRUE(log.has("Average fps = ", core::LOG_INFO));
  EXPECT_EQ(map.timeCoeff, 1.0f);
  EXPECT_EQ(map.vids[1], nullptr) << "images made for the level go";
  EXPECT_NE(map.vids[0], nullptr);
  EXPECT_TRUE(map.loading);
  EXPECT_TRUE(made().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, MapNames,
                         ::testing::Values(NameCase{"Missing", "maps\\missing.map"},
                                           NameCase{"Parent", "maps\\..\\maps\\real.map"},
                                           NameCase{"LeadingParent", "../x.map"},
                                           NameCase{"Drive", "C:\\maps\\real.map"}, NameCase{"Absolute", "/etc/passwd"},
                                           NameCase{"AbsoluteBackslash", "\\maps\\real.map"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(MapLoadTest, OldAndNewMapsLoadAndRequestsHideTheLoadedMap) {
  writeMap("maps/old.map", smallMap(false));
  writeMap("maps/new.map", smallMap(true));
  map.load("maps\\old.map");
  EXPECT_TRUE(map.isMapLoaded());
  EXPECT_FALSE(map.loading);
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(map.mapName, "maps\\old.map");

  map.requestLoad("maps\\new.map");
  EXPECT_FALSE(map.isMapLoaded()) << "from the request on";
  map.stateFlags = 0;
  map.load("maps\\new.map");
  EXPECT_EQ(map.previousMapName, "maps\\old.map");
  EXPECT_FALSE(map.loading) << "a small map loads inside the loader's start";
  EXPECT_TRUE(map.isMapLoaded());
  EXPECT_EQ(renderer.drawFlags, 0x800u);
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(made()[0]->position.x, 50.0f);
}

TEST_F(MapLoadTest, ChunkOfAnOldMapGivesItsImagesOnly) {
  writeMap("maps/old.map", smallMap(false));
  map.width = 500.0f;
  map.mapName = "maps\\level.map";
  map.loadChunk("maps\\old.map");
  EXPECT_TRUE(map.mapLoader->loaded) << "no load was started";
  EXPECT_TRUE(made().empty());
  EXPECT_EQ(map.width, 500.0f);
  EXPECT_EQ(map.mapName, "maps\\level.map");
  map.loadChunk("maps\\..\\secret.map");
  EXPECT_TRUE(log.has("MAP::loadChunk: Invalid map file: ", core::LOG_ERROR));
}

TEST_F(MapLoadTest, ResourcesLoadOnceAndDeferredImagesFinish) {
  mainContainer();
  ASSERT_TRUE(map.loadResources());
  ASSERT_NE(MAP::constants, nullptr);
  EXPECT_EQ(MAP::constants->maxScrollX, 0.5f);
  EXPECT_EQ(MAP::constants->maxScrollY, 0.25f);
  EXPECT_EQ(MAP::constants->words[10], 0u);
  EXPECT_EQ(MAP::constants->words[11], 0xEEEEEEEEu);
  ASSERT_NE(map.players[7], nullptr);
  EXPECT_EQ(static_cast<PLAYER_ARCADE *>(map.players[7])->message.lineCount, 4);
  ASSERT_TRUE(map.pointerHolder && map.pointerHolder->sprite);
  EXPECT_EQ(map.pointerHolder->sprite->position.y, 240.0f + 3000.0f);
  EXPECT_EQ(renderer.pointerHolder, map.pointerHolder);
  EXPECT_EQ(map.viewBounds[1], map.width);

  CONSTANT *first = MAP::constants;
  SPRITE *pointer = map.pointerSprite.get();
  EXPECT_TRUE(map.loadResources());
  EXPECT_EQ(MAP::constants, first) << "a second call changes nothing";
  EXPECT_EQ(map.pointerSprite.get(), pointer);

  EXPECT_TRUE(map.finishResourcesLoad());
  EXPECT_TRUE(log.has("MAP::finishResourcesLoad() - done", core::LOG_DEBUG));
  EXPECT_TRUE(map.finishResourcesLoad());
  EXPECT_TRUE(log.has("MAP::finishResourcesLoad() - loaded earlier", core::LOG_DEBUG));
}

TEST_F(MapLoadTest, MissingMainContainerFailsTheLoad) {
  EXPECT_FALSE(map.loadResources());
  EXPECT_TRUE(log.has("Can't open resource file: game.res", core::LOG_ERROR));
  EXPECT_FALSE(map.resourcesLoaded);
}

} // namespace
} // namespace world_test
