// The co-op level (engine version 15) released at the end of a game: its heroes stand outside the grid (every
// PNG image is a layer-15 image there), and they go with the level while its script is still loaded, so that
// their game items' last events (UNSELECT, SAVE) reach the functions the script has for them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "core/configuration.h"
#include "democontent/demo_coop.h"
#include "equipment/storage.h"
#include "opengles/opengles.h"
#include "rpg/processor.h"
#include "script/pointer_storage.h"
#include "script/script.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "world/map/world_doubles.h"
#include "world/player/player.h"
#include "world/sprite/collector_fixture.h"
#include "world/sprite/sprite_collector.h"

namespace {

class CoopLevelRelease : public ::testing::Test {
protected:
  void SetUp() override {
    const auto authority = folder.path() / "authority.pem";
    std::ofstream(authority) << "-----BEGIN CERTIFICATE-----\n";
    democontent::CoopOptions options;
    options.title = "Korvane co-op";
    options.lobbyUrl = "wss://127.0.0.1:1/";
    options.authorityFile = authority.string();
    ASSERT_EQ(democontent::writeCoop(folder.path().string(), options), "");
    ASSERT_TRUE(configuration.load((folder.path() / "game.cfg").string().c_str()));
    renderer.screenWidth = 720.0f;
    renderer.screenHeight = 480.0f;
    map = std::make_unique<MAP>(&renderer);
    ASSERT_TRUE(map->loadResources()) << log.text();
    for (int i = 0; i < 1000 && !map->finishResourcesLoad(); ++i) {
    }
    map->load("maps\\level.map");
    for (int i = 0; i < 100 && !map->mapLoader->loaded; ++i)
      map->mapLoader->tick();
    ASSERT_TRUE(map->isMapLoaded()) << log.text();
    MAP::gameClock = 1000;
  }

  void frame() {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += 16;
    map->script->Tact();
    SPRITE_COLLECTOR *const collector = MAP::collector;
    collector->CompactActiveList();
    int index = 0;
    for (SPRITE *s = collector->GetLastSprite(index); s; s = collector->GetPrevSprite(index))
      s->Tact();
    collector->FlushDeleteQueue();
  }

  test::LogCapture log{core::LOG_DEBUG};
  test::TempDir folder{true};
  core::Configuration configuration;
  core::PointerStorage storage;
  equipment::Storage records;
  rpg::Processor rules;
  world_test::TestClock clock;
  OpenGLES renderer;
  std::unique_ptr<MAP> map;
};

TEST_F(CoopLevelRelease, HeroesGoWithTheLevelWhileItsScriptAnswersTheirItems) {
  // The setup hands the hero to player 0 and puts the character, the vest and the gun on it.
  SPRITE *hero = nullptr;
  for (int i = 0; i < 200 && !hero; ++i) {
    frame();
    hero = map->players[0] ? map->players[0]->hero : nullptr;
  }
  ASSERT_NE(hero, nullptr) << log.text();
  for (int i = 0; i < 30; ++i)
    frame();
  ASSERT_EQ(hero->vid->layer, 15) << "the hero's PNG image draws outside the grid at engine version 15";
  // Without a lobby the level's login is refused: records before the end are not this test's.
  const int playing = log.countPrefix("", core::LOG_ERROR);

  map->release(true);
  map.reset();
  EXPECT_EQ(log.countPrefix("", core::LOG_ERROR), playing) << log.text();
  EXPECT_FALSE(log.has("Missing SAVE funcName")) << log.text();
}

} // namespace
