// Draw tasks put on a pool whose only worker is busy (as when it waits for the world lock the tact
// holds): the draw that waits for them runs them on its own thread, so the frame ends.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <vector>

#include "core/thread_pool.h"
#include "graph/vid_texcoor.h"
#include "opengles/opengles.h"
#include "opengles/renderer_fixture.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "pooled_ground.h"
#include "support/gate.h"
#include "vid/software_fixtures.h"
#include "vid/surface_fixtures.h"
#include "vid/surface_screen.h"
#include "vid/vid_hardware.h"

namespace {

// Holds the pool's one worker until the test opens the gate.
class BusyWorker {
public:
  explicit BusyWorker(core::ThreadPool &pool) {
    std::future<void> isStarted = started_.get_future();
    held_ = pool.submit([this] {
      started_.set_value();
      gate_.wait();
    });
    isStarted.wait();
  }
  ~BusyWorker() { open(); }
  void open() {
    if (!opened_) {
      opened_ = true;
      gate_.open();
      held_.wait();
    }
  }

private:
  std::promise<void> started_;
  test::Gate gate_;
  std::future<void> held_;
  bool opened_ = false;
};

// Runs the wait on a thread of its own and tells whether it returned while the worker was still held.
// The bound only turns a wait that never returns into a failure; opening the gate then lets it end.
bool returnsWhileTheWorkerIsHeld(BusyWorker &worker, const std::function<void()> &wait) {
  std::future<void> waited = std::async(std::launch::async, wait);
  const bool returned = waited.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  worker.open();
  waited.get();
  return returned;
}

TEST(PoolWaitThreads, GroundTilesQueuedOnABusyPoolAreRenderedByTheWaitingDraw) {
  using namespace swtest;
  VID_SOFTWARE16 image;
  loadSolidImage(image);
  ASSERT_TRUE(image.hasData());

  useSmallTiles();
  VID_HARDWARE ground(0, 64, 32);
  core::ThreadPool pool(1);
  ASSERT_EQ(pool.workerCount(), 1u);
  const SpriteFacts groundSprite = fillPooledGround(ground, pool, image);
  ground.updateGroundTiles(groundSprite);
  ASSERT_EQ(ground.visibleTiles.size(), 8u);

  BusyWorker worker(pool);
  EXPECT_TRUE(returnsWhileTheWorkerIsHeld(worker, [&] { ground.renderVisibleTiles(); }))
      << "the draw waited for a worker that never came";
  EXPECT_EQ(ground.pendingUploads.size(), 8u);
  ground.uploadPendingTiles();
  for (int t = 0; t < ground.tileCount(); ++t) {
    EXPECT_TRUE(ground.tiles[t].baseComplete) << t;
    EXPECT_TRUE(ground.tiles[t].shown) << t;
  }
  groundSettings() = GroundSettings{};
}

class PoolWaitScreen : public gltest::RendererTest {
protected:
  void SetUp() override {
    if (!test_support::HeadlessGl::shared().valid())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(prepare(0));
    opengles::spriteBatch().clear();
    surface_test::useSmallScreen(renderer, depth);
  }
  void TearDown() override {
    opengles::spriteBatch().clear();
    RendererTest::TearDown();
  }

  OpenGLES renderer;
  surface_test::SurfaceWorld world;
  std::vector<std::uint16_t> depth;
};

TEST_F(PoolWaitScreen, MeshTasksQueuedOnABusyPoolAreRasterisedByTheWaitingRenderer) {
  using namespace surface_test;
  SurfaceFile file(meshFile());
  VID_SURFACE image;
  file.load(image);
  core::ThreadPool pool(1);
  setSurfaceThreadPool(&pool);
  const bool savedHardDraw = groundSettings().hardDraw;
  groundSettings().hardDraw = true;

  BusyWorker worker(pool);
  BackBufferTile tile(image);
  tile.draw();
  EXPECT_EQ(renderer.surfaceTasks.size(), 1u);
  EXPECT_TRUE(returnsWhileTheWorkerIsHeld(worker, [&] { renderer.waitSurfaceTasks(); }))
      << "the renderer waited for a worker that never came";
  EXPECT_TRUE(renderer.surfaceTasks.empty());
  // The same result as a worker's: the mesh covers (18..22, 18..22) above depth 1124.
  EXPECT_GE(depth[std::size_t(20 * 64 + 20)], 1124);
  EXPECT_LE(depth[std::size_t(20 * 64 + 20)], 1132);
  EXPECT_EQ(depth[std::size_t(5 * 64 + 5)], 0);
  EXPECT_EQ(batchTriangleBytes(), 2u * 3u * 5u * sizeof(float));

  groundSettings().hardDraw = savedHardDraw;
  setSurfaceThreadPool(nullptr);
}

} // namespace
