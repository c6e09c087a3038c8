// Ground tiles rendered on several workers at once, each tile drawing one shared software image.
#include <gtest/gtest.h>

#include <thread>

#include "core/thread_pool.h"
#include "opengles/texture.h"
#include "pooled_ground.h"
#include "vid/software_fixtures.h"
#include "vid/vid_hardware.h"

using namespace swtest;

// Renders four ground tiles on one thread each while all of them draw from the same image. Every
// thread repeats renderTile for its own tile and leaves the result in its own TileWork slot. After
// the join, finishTiles takes the slots on the calling thread, and the shared upload set is
// checked there. The second test runs the same work through the ground's own pool.
TEST(HardwareTilesThreads, TilesRenderOnTheirOwnWorkers) {
  VID_SOFTWARE16 image;
  loadSolidImage(image);
  ASSERT_TRUE(image.hasData());

  groundSettings() = GroundSettings{};
  groundSettings().texSize = 16;
  VID_HARDWARE ground(0, 64, 16);
  ground.groundFrame.screenGamma = Gamma(0, 20, 0, 0);
  const int tiles = ground.tileCount();
  ASSERT_EQ(tiles, 4);
  for (int t = 0; t < tiles; ++t) {
    // Textures lie in pairs, colour at 2t and depth at 2t + 1, while back textures and tiles are
    // indexed by t alone.
    ground.textures[2 * t] = new TEXTURE(16, 16, AS_RGBA, TEXTURE::MemoryOnly);
    ground.textures[2 * t + 1] = new TEXTURE(16, 16, AS_D16, TEXTURE::MemoryOnly);
    ground.tileBackTextures[t] = new TEXTURE(16, 16, AS_RGBA, TEXTURE::MemoryOnly);
    SpriteFacts f;
    f.image = &image;
    for (int i = 0; i < 30; ++i) {
      f.position = VECTOR{float(t * 16 + i % 16), float(i % 16), 0.0f};
      ground.tiles[t].baseSprites.append(SpriteInfo(f, false));
      ground.tiles[t].backupSprites.append(SpriteInfo(f, false));
    }
  }
  // Sized before the threads start, so their writes to separate elements never move the vector.
  std::vector<VID_HARDWARE::TileWork> work(static_cast<std::size_t>(tiles));
  std::vector<std::thread> threads;
  for (int t = 0; t < tiles; ++t)
    threads.emplace_back([&ground, &work, t] {
      for (int call = 0; call < 4; ++call)
        work[std::size_t(t)] = ground.renderTile(2 * t, call % 2 == 1);
    });
  for (std::thread &thread : threads)
    thread.join();
  ground.finishTiles(work);
  for (int t = 0; t < tiles; ++t) {
    EXPECT_TRUE(ground.tiles[t].baseComplete) << t;
    EXPECT_EQ(ground.tiles[t].backupDrawn, 30) << t;
  }
  // The set holds colour texture indexes, 2t per tile, and repeated calls add no further entries.
  EXPECT_EQ(ground.pendingUploads, (std::set<int>{0, 2, 4, 6}));
  groundSettings() = GroundSettings{};
}

TEST(HardwareTilesThreads, VisibleTilesRenderOnThePoolAndMergeOnTheCaller) {
  VID_SOFTWARE16 image;
  loadSolidImage(image);
  ASSERT_TRUE(image.hasData());

  useSmallTiles();
  VID_HARDWARE ground(0, 64, 32);
  core::ThreadPool pool(4);
  const SpriteFacts groundSprite = fillPooledGround(ground, pool, image);
  // Two draws: the second finds every base complete and queues nothing.
  for (int draw = 0; draw < 2; ++draw) {
    ground.updateGroundTiles(groundSprite);
    ASSERT_EQ(ground.visibleTiles.size(), 8u);
    ground.renderVisibleTiles();
    EXPECT_EQ(ground.pendingUploads.size(), draw == 0 ? 8u : 0u) << draw;
    // Must follow each render: the zero expected on the second draw needs the first draw's eight
    // entries gone.
    ground.uploadPendingTiles();
  }
  for (int t = 0; t < ground.tileCount(); ++t) {
    EXPECT_TRUE(ground.tiles[t].baseComplete) << t;
    EXPECT_TRUE(ground.tiles[t].shown) << t;
    EXPECT_TRUE(ground.tiles[t].gammaCopyValid) << t;
  }
  groundSettings() = GroundSettings{};
}
