// Starts a demo level written into a folder, as the game would: its configuration, the main container's
// images, then the level map, loaded through all of the loader's steps.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>

#include "core/configuration.h"
#include "democontent/demo_content.h"
#include "equipment/storage.h"
#include "opengles/opengles.h"
#include "rpg/processor.h"
#include "script/pointer_storage.h"
#include "script/script.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "world/map/world_doubles.h"
#include "world/player/player.h"
#include "world/sprite/sprite_collector.h"

namespace test {

// `log` is shown when a step fails. Call it under ASSERT_NO_FATAL_FAILURE.
inline void startDemoLevel(const std::filesystem::path &folder, core::Configuration &configuration, OpenGLES &renderer,
                           float width, float height, std::unique_ptr<MAP> &map, const test::LogCapture &log) {
  ASSERT_TRUE(configuration.load((folder / "game.cfg").string().c_str()));
  renderer.screenWidth = width;
  renderer.screenHeight = height;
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

// The demo's level in the test's own process, as the game runs it: the records and the RPG processor its script
// needs, and frames on a fixed clock.
class DemoLevelWorld {
public:
  // Writes the demo and starts its level in a window of that size. Call it under ASSERT_NO_FATAL_FAILURE.
  void start(float width, float height) {
    democontent::Options options;
    options.title = "Korvane demo";
    ASSERT_EQ(democontent::write(folder.path().string(), options), "");
    ASSERT_NO_FATAL_FAILURE(startWritten(width, height));
  }

  // Starts the level of the content a test has already written into the folder.
  void startWritten(float width, float height) {
    ASSERT_NO_FATAL_FAILURE(startDemoLevel(folder.path(), configuration, renderer, width, height, map, log));
  }

  // One frame of the world: the level script, then every sprite.
  void frame(std::uint32_t ms = 16) {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += ms;
    tactScriptAndSprites();
  }

  // The level script's tact, then every sprite's, then the deletions they asked for.
  void tactScriptAndSprites() {
    map->script->Tact();
    SPRITE_COLLECTOR *const collector = MAP::collector;
    collector->CompactActiveList();
    int index = 0;
    for (SPRITE *s = collector->GetLastSprite(index); s; s = collector->GetPrevSprite(index))
      s->Tact();
    collector->FlushDeleteQueue();
  }

  SPRITE *hero() const { return map->players[0] ? map->players[0]->hero : nullptr; }

  test::LogCapture log{core::LOG_DEBUG};
  test::TempDir folder{true};
  core::Configuration configuration;
  core::PointerStorage storage;
  // The level declares its records and runs its quest as in the game.
  equipment::Storage records;
  rpg::Processor rules;
  world_test::TestClock clock;
  OpenGLES renderer;
  std::unique_ptr<MAP> map;
};

} // namespace test
