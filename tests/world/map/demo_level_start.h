// Starts a demo level written into a folder, as the game would: its configuration, the main container's
// images, then the level map, loaded through all of the loader's steps.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/configuration.h"
#include "opengles/opengles.h"
#include "support/log_capture.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"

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

} // namespace test
