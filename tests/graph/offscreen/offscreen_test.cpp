// The renderer in off-screen mode: screen targets, the frame through them, back-draw targets and their composite.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "graph/world_double.h"
#include "opengles/texture.h"
#include "support/log_capture.h"

namespace graph_test {
namespace {

using test_support::HeadlessGl;
using test_support::Rgba;

// Fixture for a renderer drawing through off-screen targets. The mode has to be chosen before
// init, which creates the targets. The tests own the tile textures and delete them in TearDown,
// before the renderer is destroyed.
class OffscreenTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!prepareContext())
      GTEST_SKIP() << "no headless GL context";
    world.version = 20;
    world.cameraPos = {0.0f, 0.0f};
    renderer.offscreenMode = true;
    ASSERT_TRUE(renderer.init());
    HeadlessGl::shared().context().rendererReady = true;
  }
  void TearDown() override {
    for (GLuint name : tiles)
      glDeleteTextures(1, &name);
  }

  Rgba pixel(int x, int y) { return HeadlessGl::shared().pixel(x, y); }

  // Presents what fb1 holds.
  void present() {
    // Copies the first screen target to the second, which is the one postTact brings to the
    // window. Without the copy, drawing made in the first target would not be seen.
    renderer.copyScreenTarget();
    renderer.postTact(1);
  }

  // One frame of the back-draw path; the tiles need not cover the screen, so the first target starts black.
  void composite() {
    // A failed assertion here leaves only this helper, and the calling test goes on.
    ASSERT_TRUE(renderer.preTact());
    glBindFramebuffer(GL_FRAMEBUFFER, renderer.getScreenTargets()[OpenGLES::Framebuffer1]);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The lock and unlock pair puts the registered tiles into the first target; it has to come
    // after the clear and before the copy in present.
    renderer.Lock();
    renderer.UnLock(false);
    present();
  }

  // A tile of 64 × 64 at world (x, y) under `key`, cleared to `colour` (ARGB).
  void addTile(int key, int x, int y, std::uint32_t colour) {
    // The tile is given storage but no pixels, so its content comes wholly from the clear and fill
    // below, made while the tile's target is bound.
    GLuint name = 0;
    glGenTextures(1, &name);
    opengles::renderState().bindTexture(int(name));
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    tiles.push_back(name);
    VID_TEXCOOR tc;
    // The renderer reads this record by position: 1 is the key, 4 and 5 the size, 6 and 7 the
    // place in the world.
    tc.values[1] = key;
    tc.values[4] = 64;
    tc.values[5] = 64;
    tc.values[6] = x;
    tc.values[7] = y;
    renderer.initBackHardDrawBuffer(tc, &tiles.back(), nullptr, 64, 64);
    ASSERT_TRUE(renderer.beginBackHardDraw(key));
    renderer.clearBackHardDrawBuffer(key);
    renderer.fillRect(0, 0, 960, 540, colour); // the screen programs map the whole screen onto the tile
  }

  WorldDouble world;
  WorldScope scope{&world};
  OpenGLES renderer;
  std::vector<GLuint> tiles;
};

// Uses a renderer of its own rather than the fixture's, because init and release are themselves
// under test. After release each target name must be 0 again.
TEST(OffscreenInit, MakesBothScreenTargetsAndDropsTheSoftwareScreen) {
  if (!prepareContext())
    GTEST_SKIP() << "no headless GL context";
  test::LogCapture log;
  OpenGLES renderer;
  renderer.offscreenMode = true;
  ASSERT_TRUE(renderer.init());
  EXPECT_TRUE(log.has("Offscreen frame buffer object created successfully!"));
  EXPECT_TRUE(log.has("Offscreen double frame buffer object created successfully!"));
  EXPECT_TRUE(log.has("isDepthTextureUsageEnabled: "));
  EXPECT_EQ(renderer.softwareScreen, nullptr);
  for (int i = 0; i < OpenGLES::ScreenTargetCount; ++i)
    EXPECT_NE(renderer.getScreenTargets()[i], 0u) << i;
  EXPECT_EQ(opengles::renderState().stencilAvailable, opengles::renderState().packedDepthStencilSupported);
  renderer.release();
  for (int i = 0; i < OpenGLES::ScreenTargetCount; ++i)
    EXPECT_EQ(renderer.getScreenTargets()[i], 0u) << i;
}

// The window is first made blue, so black around the rectangle proves that the whole frame arrived
// and not just the red part. Column 99 is the last one left of the rectangle.
TEST_F(OffscreenTest, FrameDrawnIntoTheTargetsReachesTheWindow) {
  HeadlessGl::shared().clear(0, 0, 1, 1);
  glClearColor(0, 0, 0, 1); // the renderer's clear colour again
  ASSERT_TRUE(renderer.preTact());
  renderer.clearScreen();
  renderer.fillRect(100, 50, 200, 100, 0xFFFF0000u);
  present();
  EXPECT_EQ(pixel(150, 75), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(150, 120), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel(99, 75), (Rgba{0, 0, 0, 255}));
}

TEST_F(OffscreenTest, StencilMaskClipsWhatFollows) {
  if (!opengles::renderState().stencilAvailable)
    GTEST_SKIP() << "no packed depth-stencil";
  ASSERT_TRUE(renderer.preTact());
  renderer.clearScreen();
  renderer.copyScreenTarget(); // the lights draw into the second target
  // The world adds no silhouettes: the mask covers nothing, so nothing drawn under it shows.
  ASSERT_TRUE(renderer.DrawStencilMask({}, {10, 10}, true));
  renderer.fillRect(0, 0, 100, 100, 0xFF00FF00u);
  // The stencil test is switched off both in GL and in the cached state, so the final copy to the
  // window is not masked and the two still agree for later tests.
  glDisable(GL_STENCIL_TEST);
  opengles::renderState().setStencilTest(false);
  renderer.postTact(1);
  EXPECT_EQ(pixel(50, 50), (Rgba{0, 0, 0, 255}));
}

// The fixture leaves back-draw off, so the request is ignored: nothing is registered, and
// beginning a draw on that key reports false.
TEST_F(OffscreenTest, BackDrawTargetsRegisterOnlyWithBackHardDraw) {
  VID_TEXCOOR tc;
  tc.values[1] = 3;
  unsigned int name = 1;
  renderer.initBackHardDrawBuffer(tc, &name, nullptr, 64, 64);
  EXPECT_TRUE(renderer.backTargets.empty());
  EXPECT_FALSE(renderer.beginBackHardDraw(3));
}

// Tile 5 covers columns 100 to 163, so 110 is inside and 170 outside. Tile 7 starts at -32 and
// shows only its right half, columns 0 to 31.
TEST_F(OffscreenTest, BackDrawTilesAreCompositedInsideTheViewport) {
  renderer.backHardDraw = true;
  addTile(5, 100, 50, 0xFF00FF00u);
  addTile(6, 2000, 50, 0xFF0000FFu); // outside the view
  addTile(7, -32, 200, 0xFFFF0000u); // over the left edge
  ASSERT_EQ(renderer.backTargets.size(), 3u);
  EXPECT_FALSE(renderer.beginBackHardDraw(99));

  composite();
  EXPECT_EQ(pixel(110, 60), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixel(170, 60), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel(10, 210), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(40, 210), (Rgba{0, 0, 0, 255}));

  // Exclusion hides the tile from the composite but keeps it registered, so its record can still
  // be read by key below.
  renderer.excludeBackHardDrawBuffer(5);
  composite();
  EXPECT_EQ(pixel(110, 60), (Rgba{0, 0, 0, 255}));

  // A copy is taken because moving the entry removes key 5 from the map. Under its new key the
  // tile is drawn again.
  VID_TEXCOOR moved = renderer.backTargets.at(5).texCoord;
  moved.values[1] = 8;
  renderer.rekeyBackHardDrawBuffer(moved, 5);
  EXPECT_EQ(renderer.backTargets.count(5), 0u);
  composite();
  EXPECT_EQ(pixel(110, 60), (Rgba{0, 255, 0, 255}));

  renderer.releaseBackHardDrawBuffers();
  EXPECT_TRUE(renderer.backTargets.empty());
  for (GLuint name : tiles)
    EXPECT_TRUE(glIsTexture(name)) << "tile colour textures belong to their owner";
}

// The piece is 16 × 16 at (-4, 2), so its first four columns are cut off and column 0 receives
// source column 4. The clip rectangle is larger than the buffer, so the buffer's own 8 rows must
// stop the copy: its last row, 7, takes source row 5, and column 11 holds 5 * 16 + 15 = 95.
TEST_F(OffscreenTest, DepthRectCopyStaysInsideTheBuffer) {
  TEXTURE depth(16, 16, AS_D16, TEXTURE::MemoryOnly);
  auto *cells = reinterpret_cast<std::uint16_t *>(depth.memoryCopy.data());
  for (int i = 0; i < 256; ++i)
    cells[i] = std::uint16_t(i);
  std::vector<std::uint16_t> buffer(32 * 8, 0xFFFF);
  renderer.softwareZBuffer = buffer.data();
  renderer.softwareZBufferWidth = 32;
  renderer.softwareZBufferHeight = 8;
  const int destination[4] = {-4, 2, 12, 18};
  const int source[4] = {0, 0, 16, 16};
  const float clipMin[2] = {0, 0};
  const float clipMax[2] = {960, 540};
  renderer.copyDepthRect(destination, source, &depth, clipMin, clipMax);
  EXPECT_EQ(buffer[2 * 32 + 0], 4); // source column 4 of row 0
  EXPECT_EQ(buffer[7 * 32 + 11], 5 * 16 + 15);
  EXPECT_EQ(buffer[2 * 32 + 12], 0xFFFF);
  EXPECT_EQ(buffer[0], 0xFFFF);
  // The buffer belongs to this test and dies with it, so the renderer must let go of the pointer
  // first.
  renderer.softwareZBuffer = nullptr;
}

// A piece drawn at another scale writes its depth picture stretched or shrunk to the destination.
TEST_F(OffscreenTest, ScaledDepthRectCopySamplesTheNearestTexel) {
  TEXTURE depth(8, 8, AS_D16, TEXTURE::MemoryOnly);
  auto *cells = reinterpret_cast<std::uint16_t *>(depth.memoryCopy.data());
  for (int i = 0; i < 64; ++i)
    cells[i] = std::uint16_t(100 + i); // row r, column c holds 100 + 8r + c
  struct Case {
    const char *name;
    int destination[4];
    int source[4];
    int x, y;
    int expected;
  };
  const Case cases[] = {
      {"doubled, first texel twice", {0, 0, 16, 16}, {0, 0, 8, 8}, 1, 1, 100},
      {"doubled, inner texel", {0, 0, 16, 16}, {0, 0, 8, 8}, 5, 7, 100 + 3 * 8 + 2},
      {"doubled, last texel", {0, 0, 16, 16}, {0, 0, 8, 8}, 15, 15, 163},
      {"halved, every other texel", {4, 2, 8, 6}, {0, 0, 8, 8}, 5, 3, 100 + 2 * 8 + 2},
      {"doubled and clipped on the left", {-6, 0, 10, 16}, {0, 0, 8, 8}, 0, 0, 103},
      {"source rectangle offset", {0, 0, 8, 8}, {4, 4, 8, 8}, 7, 7, 100 + 7 * 8 + 7},
      {"nothing right of the destination", {0, 0, 16, 16}, {0, 0, 8, 8}, 16, 0, 0xFFFF},
  };
  const float clipMin[2] = {0, 0};
  const float clipMax[2] = {960, 540};
  for (const Case &c : cases) {
    // A fresh buffer filled with 0xFFFF for each row keeps untouched cells recognisable.
    std::vector<std::uint16_t> buffer(20 * 20, 0xFFFF);
    renderer.softwareZBuffer = buffer.data();
    renderer.softwareZBufferWidth = 20;
    renderer.softwareZBufferHeight = 20;
    renderer.copyDepthRect(c.destination, c.source, &depth, clipMin, clipMax);
    EXPECT_EQ(buffer[std::size_t(c.y) * 20 + std::size_t(c.x)], c.expected) << c.name;
  }
  renderer.softwareZBuffer = nullptr;
}

} // namespace
} // namespace graph_test
