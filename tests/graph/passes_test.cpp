// The frame passes: layer order and filters, flush points, surface tasks, depth pre-pass, stencil masks, menu groups.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "graph/world_double.h"

namespace graph_test {
namespace {

class PassesTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!prepareContext())
      GTEST_SKIP() << "no headless GL context";
    // World and renderer write into one list, so the expected lists fix the order between layer
    // draws and the renderer's own steps. It is emptied after init so that a test sees the calls
    // of its passes alone.
    renderer.calls = &world.calls;
    ASSERT_TRUE(renderer.init());
    world.calls.clear();
  }
  // The filter is a global read by the layer drawing; a value left behind would hide sprites in
  // the next test.
  void TearDown() override { layerDrawFilter = {}; }

  WorldDouble world;
  WorldScope scope{&world};
  RecordingRenderer renderer;
};

struct SoftwareCase {
  const char *name;
  bool loaded;
  bool gameplay;
  bool graphicsPaused;
  int version;
  std::vector<std::string> expected;
};

class SoftwarePassOrder : public PassesTest, public ::testing::WithParamInterface<SoftwareCase> {};

TEST_P(SoftwarePassOrder, DrawsLayersInOrder) {
  const SoftwareCase &c = GetParam();
  world.loaded = c.loaded;
  world.gameplay = c.gameplay;
  world.version = c.version;
  renderer.graphicsPaused = c.graphicsPaused;
  renderer.DrawSoftwarePass(true);
  EXPECT_EQ(world.calls, c.expected);
  EXPECT_EQ(filterText(layerDrawFilter), "");
}

// Without gameplay the screen and depth are cleared first and L4 is drawn here; with it L4 is left
// to the hardware pass. Paused graphics clears after L8 instead and drops L6 and L7. At version 20
// L9 is absent, since the hardware pass draws it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoftwarePassOrder,
    ::testing::Values(
        SoftwareCase{"MenuMap",
                     true,
                     false,
                     false,
                     10,
                     {"clearScreen", "clearZBuffer", "L0", "L8 noAlwaysTop", "L1", "L2", "L3", "L4", "L5", "L6", "L7",
                      "L9", "L10", "L13 sorted"}},
        SoftwareCase{"Gameplay",
                     true,
                     true,
                     false,
                     10,
                     {"L0", "L8 noAlwaysTop", "L1", "L2", "L3", "L5", "L6", "L7", "L9", "L10", "L13 sorted"}},
        SoftwareCase{"NotLoaded", false, false, false, 10, {"clearScreen", "clearZBuffer", "L4", "L13 sorted"}},
        SoftwareCase{
            "PausedGraphics",
            true,
            true,
            true,
            10,
            {"L0", "L8 noAlwaysTop", "clearScreen", "clearZBuffer", "L1", "L2", "L3", "L5", "L9", "L10", "L13 sorted"}},
        SoftwareCase{"Version20",
                     true,
                     true,
                     false,
                     20,
                     {"L0", "L8 noAlwaysTop", "L1", "L2", "L3", "L5", "L6", "L7", "L10", "L13 sorted"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PassesTest, SoftwarePassWithoutDrawOnlyKeepsBookkeeping) {
  renderer.mapGamma = Gamma(0u, 5u);
  renderer.DrawSoftwarePass(false);
  EXPECT_TRUE(world.calls.empty());
  // The first pass sees a changed mapGamma and counts from 0; the second finds it the same and
  // counts 1. The counting goes on although nothing is drawn.
  EXPECT_EQ(renderer.gammaStableFrames, 0);
  renderer.DrawSoftwarePass(false);
  EXPECT_EQ(renderer.gammaStableFrames, 1);
}

TEST_F(PassesTest, ShakeMovesTheViewAndPutsItBack) {
  renderer.drawFlags = 4;
  renderer.DrawSoftwarePass(true);
  renderer.DrawHardwarePass(true);
  // The software pass sets the first view centre, moved by up to 4 units from the true one; the
  // hardware pass sets the second, which must be exact again or the shake would reach its layers.
  ASSERT_EQ(world.viewCenters.size(), 2u);
  const float cx = renderer.screenWidth * 0.5f + world.cameraPos.x;
  const float cy = renderer.screenHeight * 0.5f + world.cameraPos.y;
  EXPECT_NEAR(world.viewCenters[0].x, cx, 4.0f);
  EXPECT_NEAR(world.viewCenters[0].y, cy, 4.0f);
  EXPECT_FLOAT_EQ(world.viewCenters[1].x, cx);
  EXPECT_FLOAT_EQ(world.viewCenters[1].y, cy);
}

TEST_F(PassesTest, HardwarePassBelowVersion20) {
  world.gameplay = true;
  renderer.Lock();
  renderer.DrawHardwarePass(true);
  const std::vector<std::string> expected{"UnLock(opaque)", "L4", "L11", "L12", "drawParticles"};
  EXPECT_EQ(world.calls, expected);
  EXPECT_EQ(world.progressDraws, 1);
}

TEST_F(PassesTest, Version12DrawsLightAndSortedAlphaWhileLoading) {
  world.version = 12;
  world.loaded = false;
  renderer.graphicsPaused = true;
  renderer.DrawHardwarePass(true);
  const std::vector<std::string> expected{"UnLock", "L11", "L12 sorted", "drawParticles"};
  EXPECT_EQ(world.calls, expected);
}

TEST_F(PassesTest, JoysticksRequestIsServedOnce) {
  renderer.RequestJoysticksDraw();
  renderer.DrawHardwarePass(true);
  EXPECT_EQ(renderer.joystickDrawState, 1);
}

// A surface raster task still running when the pass reaches the triangle buckets.
std::future<void> slowTask(std::atomic<bool> &done) {
  // The async policy starts a thread at once; the default could put the work off until someone
  // waits. The flag is held by reference and must outlive the task.
  return std::async(std::launch::async, [&done] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    done = true;
  });
}

TEST_F(PassesTest, DepthPrePassOnlyForOffscreenBackDraw) {
  EXPECT_FALSE(renderer.DrawZBufferPass());
  renderer.offscreenMode = true;
  renderer.backHardDraw = true;
  std::atomic<bool> done{false};
  renderer.surfaceTasks.push_back(slowTask(done));
  EXPECT_TRUE(renderer.DrawZBufferPass());
  EXPECT_TRUE(done);
  EXPECT_TRUE(renderer.surfaceTasks.empty());
  // The pass must put back the depth state it needed, or sprites drawn later would be depth
  // tested.
  EXPECT_FALSE(opengles::spriteBatch().depthPass);
  EXPECT_FALSE(opengles::renderState().depthTest);
}

TEST_F(PassesTest, HardwarePassAwaitsSurfaceTasksBeforeTheBuckets) {
  renderer.offscreenMode = true;
  world.version = 20;
  std::atomic<bool> done{false};
  bool doneAtCopy = false;
  renderer.surfaceTasks.push_back(slowTask(done));
  // The flag is sampled as the light layer is drawn, inside the pass. Reading it after the pass
  // could not tell whether the wait came before the buckets or after them.
  world.onLayer = [&](int layer) {
    if (layer == LIGHT_LAYER)
      doneAtCopy = done;
  };
  renderer.DrawHardwarePass(true);
  EXPECT_TRUE(doneAtCopy);
  // Filters split L12 three ways: ground, then neither ground nor always-top, then always-top
  // without ground, so a sprite of it is drawn once. The always-top part of L8 is split by zero z,
  // one half on each side of copyScreenTarget.
  const std::vector<std::string> expected{"UnLock",
                                          "L12 onlyGround",
                                          "L9 noAlwaysTop",
                                          "L9 onlyAlwaysTop",
                                          "L8 onlyAlwaysTop+onlyZeroZ",
                                          "copyScreenTarget",
                                          "L11",
                                          "L8 onlyAlwaysTop+noZeroZ",
                                          "L12 noGround+noAlwaysTop",
                                          "L12 onlyAlwaysTop+noGround",
                                          "drawParticles"};
  EXPECT_EQ(world.calls, expected);
}

TEST_F(PassesTest, StencilMasksShareOneClearAndRestartBefore256) {
  auto &state = opengles::renderState();
  EXPECT_FALSE(renderer.DrawStencilMask({}, {10, 10}, true)) << "no stencil available";
  state.stencilAvailable = true;
  // Each mask takes the next reference value, so a new mask needs no clear: pixels marked 1 do not
  // match 2. An 8-bit stencil ends at 255, so the mask after 255 starts again at 1.
  renderer.stencilReference = 0;
  ASSERT_TRUE(renderer.DrawStencilMask({}, {10, 10}, true));
  EXPECT_EQ(renderer.stencilReference, 1);
  ASSERT_TRUE(renderer.DrawStencilMask({}, {10, 10}, true));
  EXPECT_EQ(renderer.stencilReference, 2);
  EXPECT_EQ(world.lightCollections, 2);
  renderer.stencilReference = 255;
  ASSERT_TRUE(renderer.DrawStencilMask({}, {10, 10}, true));
  EXPECT_EQ(renderer.stencilReference, 1);
  EXPECT_FALSE(state.stencilMask);
  EXPECT_TRUE(state.colorMask);
  EXPECT_FALSE(state.depthTest);
  glDisable(GL_STENCIL_TEST);
  // The recorded state is changed along with GL itself so that the two agree.
  state.setStencilTest(false);
  renderer.graphicsLevel = 4;
  EXPECT_FALSE(renderer.DrawStencilMask({}, {10, 10}, true));
  state.stencilAvailable = false;
}

// A menu sprite that notes whether the batch already held quads when it drew.
class MenuSprite : public RenderSprite {
public:
  MenuSprite(float h, std::vector<std::string> &log, const char *name) : h_(h), log_(log), name_(name) {}
  float height() const override { return h_; }
  void draw() override {
    auto &batch = opengles::spriteBatch();
    const bool fresh = batch.quads[0].empty();
    log_.push_back(std::string(name_) + (fresh ? " new group" : ""));
    // The quad's contents do not matter: it makes the batch non-empty, so the next sprite finds it
    // empty just when a flush came between.
    const float quad[20] = {};
    batch.addQuad(quad, 1, 0);
  }

private:
  float h_;
  std::vector<std::string> &log_;
  const char *name_;
};

TEST_F(PassesTest, MenuSpritesOfEqualHeightShareOneFlush) {
  std::vector<std::string> log;
  // Equal heights keep a and b in one batch; 0.001 more is enough to flush before c. The pointer
  // comes last from its own list, in a group of its own.
  MenuSprite a(1.0f, log, "a"), b(1.0f, log, "b"), c(1.001f, log, "c"), p(9.0f, log, "pointer");
  world.menu = {&a, &b, &c};
  world.pointer = {&p};
  renderer.DrawHardwarePass(true);
  const std::vector<std::string> expected{"a new group", "b", "c new group", "pointer new group"};
  EXPECT_EQ(log, expected);
  EXPECT_TRUE(opengles::spriteBatch().quads[0].empty());
}

TEST(DrawFilter, HidesByOptionBits) {
  struct Case {
    LayerDrawFilter filter;
    std::uint32_t options;
    bool hidden;
  };
  const Case cases[] = {
      {{}, P_Ground | P_AlwaysTop | P_ZeroZ, false},
      {{.noGround = true}, P_Ground, true},
      {{.onlyGround = true}, 0, true},
      {{.onlyGround = true}, P_Ground, false},
      {{.noAlwaysTop = true}, P_AlwaysTop, true},
      {{.onlyAlwaysTop = true}, P_ZeroZ, true},
      {{.onlyAlwaysTop = true, .onlyZeroZ = true}, P_AlwaysTop | P_ZeroZ, false},
      {{.noZeroZ = true}, P_ZeroZ, true},
  };
  for (const Case &c : cases) {
    // The function under test reads the global filter, so it is set for each case and reset after
    // the loop; no fixture does it here.
    layerDrawFilter = c.filter;
    EXPECT_EQ(isHiddenByDrawFilter(c.options), c.hidden) << filterText(c.filter) << " " << c.options;
  }
  layerDrawFilter = {};
}

} // namespace
} // namespace graph_test
