// Map loading: the one-time resources, loading and chunk loading of map files, map names from scripts, release.
#include <algorithm>
#include <filesystem>
#include <limits>

#include "world/map/constant.h"
#include "core/application_events.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "graph/graph.h"
#include "world/player/player.h"
#include "scriptasm/script_asm.h"
#include "support/temp_dir.h"
#include "world/menu/ui_pointer.h"
#include "worldwriter/world_writer.h"
#include "world/map/map_fixture.h"
#include "world/map/vid_table.h"
#include "world/map/world_doubles.h"

namespace world_test {
namespace {

// Loads map files and the main resource container through MAP, and judges the outcome by the log,
// the state flags, the sprites made and the exits asked for. Tests first write their files with
// the world writer, or put a container in the map's resource stream, then call load, loadChunk or
// loadResources. MapLoadTest supplies those writers. FailedLoad adds broken files and an
// application that counts exits, and its runPendingLoad carries out the return to an earlier map
// that a failed load requests. DamagedContainer repeats finishResourcesLoad until the images are
// made or the game ends.
class MapLoadTest : public MapFixture {
protected:
  // The loader's tact budget is wall time; a held clock keeps a loaded machine from splitting loads.
  TestClock clock;
  // A failing ASSERT leaves only this helper, not the test that called it, so the test goes on and
  // its later checks fail as well.
  void writeMap(const std::string &name, const worldwriter::MapFile &file) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    ASSERT_TRUE(reswriter::saveFile(name, worldwriter::mapFile(file)));
  }
  // The main container in memory, as openResourceFile keeps it.
  void mainContainer(const std::vector<reswriter::Bytes> &images = {}) {
    // The CNST item starts with 500 and 250, which the loaded constants show as scroll limits 0.5
    // and 0.25. The filler byte 0xEE makes words taken straight from the item easy to recognise.
    worldwriter::StoredWeapon weapon;
    reswriter::ResWriter container = reswriter::ResWriter::res("DATA");
    container.items("CNST", {reswriter::ByteBuilder().i32(500).i32(250).fill(14 * 4, 0xEE).take()})
        .items("WEAP", {worldwriter::weaponRecord(weapon, 632)});
    // The image section is written only when a test passes images, so by default the container
    // brings none and the map has just those the fixture made.
    if (!images.empty())
      container.items("OBJ ", images);
    const reswriter::Bytes bytes = container.bytes();
    auto stream = std::make_shared<ByteStream>(std::uint32_t(bytes.size()), 65536);
    stream->write(bytes.data(), std::uint32_t(bytes.size()));
    map.resourceStream = stream;
  }
  // The one sprite uses image 1, which the fixture has already entered in the table, so these maps
  // need no images of their own. The draw flags are set so that a test can find them again in the
  // renderer.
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

// An empty name must not release the level: the map name stays, and the average frame rate record
// that goes with a release is not written.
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
  // The real file is there so that a name such as maps\..\maps\real.map is refused for its form
  // and not because nothing lies at its end.
  writeMap("maps/real.map", smallMap(false));
  map.timeCoeff = 0.5f;
  // made() also returns an empty list when there is no registry, so one is created first to give
  // the check on it at the end a meaning.
  map.createSpriteCollector();
  // This flag marks image 1 as belonging to the level. The release removes it for that, while
  // image 0, without the flag, stays in the table.
  map.vids[1]->state |= imageBit(ImageState::SkipLinks);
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
  // Stands in for the tact that takes up the request. While the request is noted in the flags,
  // isMapLoaded answers false even for a map that has finished loading.
  map.stateFlags = 0;
  map.load("maps\\new.map");
  EXPECT_EQ(map.previousMapName, "maps\\old.map");
  EXPECT_FALSE(map.loading) << "a small map loads inside the loader's start";
  EXPECT_TRUE(map.isMapLoaded());
  EXPECT_EQ(renderer.drawFlags, 0x800u);
  ASSERT_EQ(made().size(), 1u);
  EXPECT_EQ(made()[0]->position.x, 50.0f);
}

TEST_F(MapLoadTest, RecordsOutliveAMapChangeAndKeepTheirImagesByNumber) {
  equipment::Storage store;
  writeMap("maps/old.map", smallMap(false));
  writeMap("maps/new.map", smallMap(true));
  map.load("maps\\old.map");
  ASSERT_TRUE(map.isMapLoaded());
  equipment::insertEquipment(27, 5, STRING("boots"));
  store.setCurrentItemField(26, 1, 0, STRING());
  // The table holds two images, so 40 lies past its end and reads back as -1, while image 1 reads
  // back as its own number.
  store.setCurrentItemField(27, 40, 0, STRING());
  // The number is kept from before the map change, so the last check compares the same record's
  // field across both maps. A record that held on to the image itself could point at something
  // already released.
  const int number = store.getCurrentItem()->getField(26, 0);
  EXPECT_EQ(number, map.getVid(1)->nVid);
  EXPECT_EQ(store.getCurrentItem()->getField(27, 0), -1) << "an image past the table is the default image";

  map.load("maps\\new.map");
  ASSERT_TRUE(map.isMapLoaded());
  ASSERT_EQ(store.count(5), 1);
  EXPECT_EQ(store.getItem(5, 0)->getStringField(44, 0), "boots");
  EXPECT_EQ(store.getItem(5, 0)->getField(26, 0), number) << "the image stays a number across the change";
}

// A record whose position is not a finite number is refused where it is read, naming the sprite;
// the records around it load.
TEST_F(MapLoadTest, RecordsWithPositionsThatAreNotNumbersAreRefused) {
  const float values[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  // Three axes with three values make nine maps. Each holds record 1, the bad record 7 and record
  // 8, so exactly two sprites are expected and the second of them is record 8 at x = 90.
  for (int axis = 0; axis < 3; ++axis)
    for (int v = 0; v < 3; ++v) {
      const float value = values[v];
      SCOPED_TRACE(testing::Message() << "axis " << axis << ", value " << value);
      worldwriter::MapFile file = smallMap(true);
      worldwriter::MapSprite bad{.id = 7, .image = 1, .x = 70, .y = 80};
      (axis == 0 ? bad.x : axis == 1 ? bad.y : bad.z) = value;
      file.sprites.push_back(bad);
      file.sprites.push_back(worldwriter::MapSprite{.id = 8, .image = 1, .x = 90, .y = 100});
      const std::string name = "maps/bad" + std::to_string(axis) + std::to_string(v) + ".map";
      writeMap(name, file);
      // Without clearing, the refusal logged in an earlier round would satisfy the check in this
      // one.
      log.clear();
      map.load(STRING(name.c_str()));
      // Ticks the staged loader through whatever load has left to do. If the map is already
      // loaded, this does nothing.
      runLoader();
      EXPECT_TRUE(map.isMapLoaded());
      EXPECT_TRUE(log.has("MAP::LoadSprite: sprite record 7 (image 1) refused: its position is not a finite number",
                          core::LOG_ERROR));
      ASSERT_EQ(made().size(), 2u) << "the records before and after it";
      EXPECT_EQ(made()[1]->position.x, 90.0f);
    }
}

// Nor may a coordinate lie where no 32-bit integer reaches; the ends of that range still load. Built
// terrain takes whole numbers of its place at once, registering in the prerendered ground's tiles.
TEST_F(MapLoadTest, RecordsWithPositionsBeyondInt32AreRefused) {
  map.vids[1]->spriteClass = image_class::BuiltTerrain;
  struct Case {
    float value;
    bool refused;
  };
  // Floats just below 2^31 lie 128 apart, so 2147483520 is the largest that fits, and 2147483648
  // is already one past the highest integer. On the other side -2147483648 itself fits, and the
  // next float, 256 further down, does not.
  const Case cases[] = {{4.3e12f, true},       {-4.3e12f, true},       {2147483648.0f, true},
                        {-2147483904.0f, true}, {2147483520.0f, false}, {-2147483648.0f, false}};
  for (int axis = 0; axis < 3; ++axis)
    for (const Case &c : cases) {
      SCOPED_TRACE(testing::Message() << "axis " << axis << ", value " << c.value);
      worldwriter::MapFile file = smallMap(true);
      worldwriter::MapSprite far{.id = 7, .image = 1, .x = 70, .y = 80};
      (axis == 0 ? far.x : axis == 1 ? far.y : far.z) = c.value;
      file.sprites.push_back(far);
      file.sprites.push_back(worldwriter::MapSprite{.id = 8, .image = 1, .x = 90, .y = 100});
      // The distance of c from the start of the array is its index, which gives each case its own
      // file. This works only because c is a reference into cases and not a copy.
      const std::string name = "maps/far" + std::to_string(axis) + std::to_string(&c - cases) + ".map";
      writeMap(name, file);
      log.clear();
      map.load(STRING(name.c_str()));
      runLoader();
      EXPECT_TRUE(map.isMapLoaded());
      EXPECT_EQ(log.has("MAP::LoadSprite: sprite record 7 (image 1) refused: its position lies outside the 32-bit "
                        "integer range",
                        core::LOG_ERROR),
                c.refused);
      // Finds a sprite by its exact place and not by its index, so the check does not depend on
      // the order or number of the sprites made. Comparing floats for equality is right here,
      // since the position should arrive unchanged.
      const auto at = [this](float x, float y, float z) {
        const std::vector<SPRITE *> sprites = made();
        return std::count_if(sprites.begin(), sprites.end(), [&](const SPRITE *m) {
          return m->position.x == x && m->position.y == y && m->position.z == z;
        });
      };
      EXPECT_EQ(at(far.x, far.y, far.z), c.refused ? 0 : 1);
      EXPECT_EQ(at(90.0f, 100.0f, 0.0f), 1) << "the record after it";
    }
}

// Counts the exit requests instead of shutting anything down.
struct ExitCounter : core::ApplicationEventsAnnouncer {
  ExitCounter() { setRunning(); }
  // Only counting lets the test carry on after the game would have ended, and tells one request
  // from several.
  void exit() override { ++exits; }
  int exits = 0;
};

// A map that cannot be loaded must not leave the player in an empty world.
class FailedLoad : public MapLoadTest {
protected:
  // The file exists but holds no map, which sets this failure apart from a missing file or a
  // refused name.
  void writeJunk(const std::string &name) {
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    ASSERT_TRUE(reswriter::saveFile(name, reswriter::Bytes{'n', 'o', ' ', 'm', 'a', 'p', 0, 1, 2, 3}));
  }
  // The smallest script that can run: a Main that returns at once. Tests save it beside a map
  // under the same base name.
  void writeScript(const std::string &name) {
    scriptasm::Assembler script;
    script.function("Main");
    script.ret();
    ASSERT_TRUE(scriptasm::saveFile(name, script.bytes()));
  }
  // Runs the load the failure asked for, as the next tact would.
  void runPendingLoad() {
    // The flag is cleared before loading because the load may fail and set it again. Clearing it
    // afterwards would hide a new request, and the check that no third attempt follows would prove
    // nothing.
    ASSERT_NE(map.stateFlags & MAP::LoadPending, 0u);
    map.stateFlags &= ~MAP::LoadPending;
    map.load(map.pendingMapName);
  }
  ExitCounter application;
};

TEST_F(FailedLoad, DamagedLevelGoesBackToTheMapBefore) {
  writeMap("maps/menu.map", smallMap(false));
  writeScript("maps/menu.lgd");
  writeJunk("maps/level.map");
  map.load("maps\\menu.map");
  ASSERT_TRUE(map.isMapLoaded());
  // The second round shows that the way back is not used up by the first: after returning to the
  // menu, the same broken level must lead there again. The log is emptied between rounds so that
  // each writes its own records.
  for (int round = 0; round < 2; ++round) {
    map.load("maps\\level.map");
    EXPECT_TRUE(log.has("MAP::load: Invalid map file: maps\\level.map", core::LOG_ERROR));
    EXPECT_TRUE(log.has("Can't load map maps\\level.map; back to maps\\menu.map", core::LOG_ERROR));
    EXPECT_EQ(map.pendingMapName, "maps\\menu.map");
    runPendingLoad();
    EXPECT_TRUE(map.isMapLoaded()) << round;
    EXPECT_EQ(map.mapName, "maps\\menu.map");
    EXPECT_EQ(made().size(), 1u);
    log.clear();
  }
  EXPECT_EQ(application.exits, 0);
}

TEST_F(FailedLoad, NewMapWithoutUsableHeadGoesBack) {
  writeMap("maps/menu.map", smallMap(false));
  writeScript("maps/menu.lgd");
  worldwriter::MapFile level = smallMap(true);
  // A width of 0 leaves the file readable but its head unusable, so the failure comes from
  // startLoadMap and not from opening the file. The way back must work from this later stage too.
  level.width = 0.0f;
  writeMap("maps/level.map", level);
  writeScript("maps/level.lgd");
  map.load("maps\\menu.map");
  map.load("maps\\level.map");
  runLoader();
  EXPECT_TRUE(log.has("MAP::startLoadMap: Invalid map head: ", core::LOG_ERROR));
  EXPECT_TRUE(log.has("Can't load map maps\\level.map; back to maps\\menu.map", core::LOG_ERROR));
  runPendingLoad();
  EXPECT_TRUE(map.isMapLoaded());
  EXPECT_EQ(map.mapName, "maps\\menu.map");
  EXPECT_EQ(application.exits, 0);
}

TEST_F(FailedLoad, MapBeforeFailingTooEndsTheGame) {
  writeMap("maps/menu.map", smallMap(false));
  writeScript("maps/menu.lgd");
  writeJunk("maps/level.map");
  map.load("maps\\menu.map");
  // The menu's file is spoiled while its map is loaded, so the return requested by the broken
  // level fails as well. The game then ends, since two unreadable maps would otherwise keep
  // sending the player to each other.
  writeJunk("maps/menu.map");
  map.load("maps\\level.map");
  runPendingLoad();
  EXPECT_TRUE(log.has("Can't load map maps\\menu.map; the game ends", core::LOG_ERROR));
  EXPECT_EQ(application.exits, 1);
  EXPECT_EQ(map.stateFlags & MAP::LoadPending, 0u) << "no third attempt";
}

// No map was loaded before this one, so there is nothing to go back to and the first failure
// already ends the game.
TEST_F(FailedLoad, FirstMapFailingEndsTheGame) {
  writeJunk("maps/level.map");
  map.load("maps\\level.map");
  EXPECT_TRUE(log.has("Can't load map maps\\level.map; the game ends", core::LOG_ERROR));
  EXPECT_EQ(application.exits, 1);
  EXPECT_EQ(map.stateFlags & MAP::LoadPending, 0u);
}

// One flipped bit in the first section's size hides every section behind it.
TEST_F(FailedLoad, MapWithoutAReadableSectionGoesBack) {
  writeMap("maps/menu.map", smallMap(false));
  writeScript("maps/menu.lgd");
  reswriter::Bytes level = worldwriter::mapFile(smallMap(true));
  ASSERT_GT(level.size(), 20u);
  level[18] ^= 0x01; // the size of the first section grows by 65536, past the file's end
  std::filesystem::create_directories("maps");
  ASSERT_TRUE(reswriter::saveFile("maps/level.map", level));
  writeScript("maps/level.lgd");
  map.load("maps\\menu.map");
  ASSERT_TRUE(map.isMapLoaded());
  map.load("maps\\level.map");
  EXPECT_TRUE(log.has("MAP::load: Invalid map file: maps\\level.map (no section can be read)", core::LOG_ERROR));
  EXPECT_TRUE(log.has("Can't load map maps\\level.map; back to maps\\menu.map", core::LOG_ERROR));
  runPendingLoad();
  EXPECT_TRUE(map.isMapLoaded());
  EXPECT_EQ(map.mapName, "maps\\menu.map");
  EXPECT_EQ(application.exits, 0);

  // As a chunk the file adds nothing and is named.
  log.clear();
  // A chunk that cannot be read is reported under loadChunk's own name, and the loaded map keeps
  // its name.
  map.loadChunk("maps\\level.map");
  EXPECT_TRUE(log.has("MAP::loadChunk: Invalid map file: maps\\level.map (no section can be read)", core::LOG_ERROR));
  EXPECT_EQ(map.mapName, "maps\\menu.map");
}

// Without the main container the game ends at once, failed, with one record naming the file.
TEST_F(FailedLoad, MissingMainContainerEndsTheGameFailed) {
  // No container is in memory here, so game.res has to be opened by name. The count below looks
  // for the words without their first letter, which catches both Resource and resource.
  EXPECT_FALSE(map.loadResources());
  // ("Resource file is empty." would be the second.)
  EXPECT_EQ(log.count("esource file", core::LOG_ERROR), 1) << "one record, not one per layer";
  EXPECT_TRUE(log.has("Can't open resource file: game.res", core::LOG_ERROR));
  EXPECT_EQ(application.exits, 1);
  EXPECT_TRUE(application.hasFailed());
}

// The start map waits for the main container's images: one that cannot be made would leave the
// menu without it for ever, so the game says which and ends, failed.
class DamagedContainer : public FailedLoad {
protected:
  // Loads the container with its images as the start map's tacts do; whether they all came.
  bool finish(bool withUnreadable) {
    worldwriter::StoredParameters parameters;
    std::vector<reswriter::Bytes> images{worldwriter::objItem(1, "pointer", parameters, 688, "images\\pointer.png")};
    if (withUnreadable)
      images.push_back(worldwriter::objItem(21, "start", parameters, 688, "images\\start.tga"));
    mainContainer(images);
    // A function that returns a value cannot use ASSERT, so a failed start is only recorded and
    // the loop still runs.
    EXPECT_TRUE(map.loadResources());
    bool finished = false;
    // The loop stops when all images are made, when an exit is requested, or after 100 tacts. The
    // last limit turns a load that never ends into a failed test instead of a hang.
    for (int tact = 0; tact < 100 && !finished && application.exits == 0; ++tact)
      finished = map.finishResourcesLoad();
    return finished;
  }
  const std::string record = "Resource file game.res is damaged: no image for item 21; the game can't start and ends";
};

TEST_F(DamagedContainer, EveryImageMadeGoesOn) {
  EXPECT_TRUE(finish(false));
  EXPECT_FALSE(log.has(record));
  EXPECT_EQ(application.exits, 0);
}

TEST_F(DamagedContainer, AnImageThatCannotBeMadeEndsTheGameFailed) {
  EXPECT_FALSE(finish(true));
  EXPECT_TRUE(log.has("Fail to create VID: 21", core::LOG_ERROR));
  EXPECT_TRUE(log.has(record, core::LOG_ERROR));
  EXPECT_EQ(application.exits, 1);
  EXPECT_TRUE(application.hasFailed());
  // Asking again after the exit must neither report success nor log the damage a second time,
  // hence the count of 1 below.
  EXPECT_FALSE(map.finishResourcesLoad()) << "the start map keeps waiting until the game has ended";
  EXPECT_EQ(log.count("is damaged", core::LOG_ERROR), 1) << "said once";
}

TEST_F(FailedLoad, FirstMapMissingEndsTheGameFailed) {
  map.load("maps\\missing.map");
  EXPECT_TRUE(log.has("Can't load map maps\\missing.map; the game ends", core::LOG_ERROR));
  EXPECT_EQ(application.exits, 1);
  EXPECT_TRUE(application.hasFailed());
}

TEST_F(MapLoadTest, ChunkOfAnOldMapGivesItsImagesOnly) {
  writeMap("maps/old.map", smallMap(false));
  // The file's own width is 320, so finding 500 afterwards shows that the chunk did not take over
  // the map's size.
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

// The link hangs at the owner's place plus the link point: the owner stands at z = 0 and the point
// adds 20. Both directions are checked, since link leads to the part and uplink leads back to the
// owner.
TEST_F(MapLoadTest, SpritesMadeOnceTheResourcesLoadedGetTheirOwnLinkFromTheFactory) {
  mainContainer();
  ASSERT_TRUE(map.loadResources());
  auto image = [this](int number, int spriteClass) {
    VID *v = new VID();
    v->nVid = number;
    v->spriteClass = spriteClass;
    v->noDir = 1;
    v->layer = 6;
    return enterVid(map, v);
  };
  VID *owner = image(40, 6);
  VID *part = image(41, 9);
  owner->linkVid = part;
  owner->linkPoint = VECTOR{0.0f, 0.0f, 20.0f};
  SPRITE *made = map.CreateSprite(owner, VECTOR{100.0f, 100.0f, 0.0f}, ANGLE(), nullptr, true);
  ASSERT_NE(made, nullptr);
  ASSERT_NE(made->link, nullptr) << log.text();
  EXPECT_EQ(made->link->vid, part);
  EXPECT_EQ(made->link->uplink, made);
  EXPECT_EQ(made->link->position.z, 20.0f) << "at the link point";
  EXPECT_FALSE(log.has("Failed to create link", core::LOG_ERROR));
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

  // The addresses are kept so that a second call that builds equal but new objects would be
  // noticed. Anything already holding the constants or the pointer depends on them staying where
  // they are.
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

TEST_F(MapLoadTest, ResourcesLoadedAgainReplaceThePointerWithoutReferenceFaults) {
  mainContainer();
  // The pointer's image carries a link image, so the pointer has a registry sprite hanging below it.
  VID *pointerPart = new VID();
  // The part goes into the table and onto image 1 before the resources load, because the pointer
  // and its link are made during that call. The count rises to 3 so that entry 2 lies inside the
  // table.
  pointerPart->nVid = 2;
  map.vids[2] = pointerPart;
  map.vidCount = 3;
  map.vids[1]->linkVid = pointerPart;
  ASSERT_TRUE(map.loadResources());
  SPRITE *old = map.pointerSprite.get();
  ASSERT_NE(old, nullptr);
  ASSERT_NE(old->link, nullptr);
  EXPECT_EQ(old->vid, map.vids[1]);
  EXPECT_EQ(map.vids[1]->armyCount[0], 1);
  // Takes a handle to the old pointer, as a script would, to show that replacing the pointer also
  // removes its entry from the storage.
  const int handle = storage.acquire<SPRITE>(old);
  ASSERT_NE(map.CreateSprite(map.vids[1], VECTOR{40.0f, 40.0f, 0.0f}, ANGLE(), nullptr, false), nullptr);
  EXPECT_EQ(map.vids[1]->armyCount[0], 2) << "the pointer and one world sprite";

  // With the flag still set, loadResources would return at once and keep the old pointer.
  // Resetting it makes the whole load run a second time.
  map.resourcesLoaded = false;
  ASSERT_TRUE(map.loadResources());
  // The three searches cover the different wordings of reference count complaints. The odd
  // spelling in the second has to stay as it is for the search to match.
  EXPECT_FALSE(log.has("Reference count", core::LOG_ERROR)) << log.text();
  EXPECT_FALSE(log.has("referece count", core::LOG_ERROR)) << log.text();
  EXPECT_FALSE(log.has("noRef", core::LOG_ERROR)) << log.text();
  EXPECT_EQ(storage.find(handle), nullptr) << "a script's handle must not outlive the old pointer";
  EXPECT_EQ(map.vids[1]->armyCount[0], 1) << "only the new pointer lives";
  EXPECT_EQ(map.vids[2]->armyCount[0], 1) << "only the new pointer's link lives";

  auto *pointer = dynamic_cast<UIPointer *>(map.pointerSprite.get());
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(UIPointer::current(), pointer);
  // The map, the renderer and the game input each keep the holder. All three must move to the new
  // one, or one of them would go on using a pointer that has been replaced.
  ASSERT_TRUE(map.pointerHolder);
  EXPECT_EQ(map.pointerHolder->sprite, pointer);
  EXPECT_EQ(renderer.pointerHolder, map.pointerHolder);
  EXPECT_EQ(map.gameInput().pointerHolder, map.pointerHolder);
  EXPECT_EQ(pointer->vid, map.vids[1]);
  ASSERT_NE(pointer->link, nullptr);
  EXPECT_EQ(pointer->link->vid, pointerPart);
  EXPECT_EQ(pointer->noRef, 1);
  EXPECT_TRUE(pointer->enable());
  pointer->Action(ACT_SET_POSITION, 100, 200, 0);
  EXPECT_EQ(pointer->position.x, 100.0f);
  EXPECT_EQ(pointer->position.y, 200.0f);
}

TEST_F(MapLoadTest, ResourcesThatFailToLoadAgainKeepTheLastPointer) {
  mainContainer();
  ASSERT_TRUE(map.loadResources());
  SPRITE *pointer = map.pointerSprite.get();
  // 64 equal bytes make no container, so the second load fails. The old pointer, its holder and
  // the registry must still be in place then, since the pointer is replaced only by a load that
  // succeeds.
  const reswriter::Bytes junk(64, 0x5A);
  auto stream = std::make_shared<ByteStream>(std::uint32_t(junk.size()), 65536);
  stream->write(junk.data(), std::uint32_t(junk.size()));
  map.resourceStream = stream;
  map.resourcesLoaded = false;
  EXPECT_FALSE(map.loadResources());
  EXPECT_EQ(map.pointerSprite.get(), pointer);
  ASSERT_TRUE(map.pointerHolder);
  EXPECT_EQ(map.pointerHolder->sprite, pointer);
  EXPECT_EQ(UIPointer::current(), pointer);
  EXPECT_NE(MAP::collector, nullptr) << "the registry stays with the pointer";
}

// The flag stays false after the failure, so a later call tries the load again and does not take
// it as done.
TEST_F(MapLoadTest, MissingMainContainerFailsTheLoad) {
  EXPECT_FALSE(map.loadResources());
  EXPECT_TRUE(log.has("Can't open resource file: game.res", core::LOG_ERROR));
  EXPECT_FALSE(map.resourcesLoaded);
}

} // namespace
} // namespace world_test
