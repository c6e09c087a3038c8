// The prerendered ground drawn by the renderer in off-screen mode: tiles rendered on the GPU into the
// renderer's tile buffers give the same screen as tiles rendered on the CPU and uploaded.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <array>
#include <memory>
#include <vector>

#include "graph/world_double.h"
#include "opengles/texture.h"
#include "vid/sprite_info.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

using test_support::HeadlessGl;

// Draws one ground tile holding a single red square twice, once with the tile filled on the CPU
// and once on the GPU, and compares the screens. VID_HARDWARE calls SquareImage::DrawToVid to fill
// the tile, and that method picks its path from the global groundSettings. GroundGl::frame
// therefore sets the globals first, then builds a new ground, draws it and samples the screen. The
// world stub registers itself as the current VidWorld for as long as the fixture lives.
class VersionWorld : public VidWorld {
public:
  VersionWorld() { VidWorld::setCurrent(this); }
  // Unregisters the stub so that no pointer to a destroyed world stays behind for later tests.
  ~VersionWorld() override { VidWorld::setCurrent(nullptr); }
  int engineVersion() const override { return 20; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *) const override { return {}; }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
};

constexpr int Tex = 64;

// A square of one colour: into the tile's pixels on the CPU, through the renderer into the bound tile
// buffer on the GPU (whose screen programs span the whole tile).
class SquareImage : public VID {
public:
  SquareImage() { frameBox[0] = frameBox[1] = 16; }
  void DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *record, TEXTURE *colour, TEXTURE *) override {
    // From world position to tile pixels: minus half the 16-pixel box, minus the tile's origin. In
    // a tile at the origin the square at 20 starts at 12 and covers 12 to 27.
    const int left = int(info.position.x) - 8 - record->x(), top = int(info.position.y) - 8 - record->y();
    GRAPH *graph = GRAPH::current();
    if (groundSettings().hardDraw) {
      // fillRect takes screen units, so tile pixels are stretched by screen size / 64 to land on
      // the same texels as in the CPU path.
      const float kx = graph->screenWidth / float(Tex), ky = graph->screenHeight / float(Tex);
      graph->fillRect(float(left) * kx, float(top) * ky, float(left + 16) * kx, float(top + 16) * ky, 0xFFFF0000u);
      return;
    }
    auto *pixels = reinterpret_cast<std::uint32_t *>(colour->LockPixels(nullptr, nullptr));
    // The bounds keep writes inside the 64 x 64 pixels when the square hangs over a tile edge.
    for (int y = std::max(top, 0); y < std::min(top + 16, Tex); ++y)
      for (int x = std::max(left, 0); x < std::min(left + 16, Tex); ++x)
        pixels[y * Tex + x] = 0xFF0000FFu; // red, as RGBA bytes
  }
};

class GroundGl : public ::testing::Test {
protected:
  void SetUp() override {
    if (!graph_test::prepareContext())
      GTEST_SKIP() << "no headless GL context";
    world.version = 20;
    world.cameraPos = {0.0f, 0.0f};
    renderer.offscreenMode = true;
    ASSERT_TRUE(renderer.init());
    HeadlessGl::shared().context().rendererReady = true;
    opengles::softwareClipWindow() = {0, 0, int(renderer.screenWidth), int(renderer.screenHeight)};
    groundPrediction() = GroundPrediction{};
  }
  // Clip window and ground settings are globals that outlive the fixture. GoogleTest also runs
  // this after a skip in SetUp.
  void TearDown() override {
    opengles::softwareClipWindow() = {};
    groundSettings() = GroundSettings{};
    renderer.releaseBackHardDrawBuffers();
  }

  // One frame of the ground with one square at (20, 20); the screen's colours over the tile.
  std::vector<std::array<int, 3>> frame(bool gpu) {
    // Starts from default settings, so the second call inherits nothing from the first.
    groundSettings() = GroundSettings{};
    groundSettings().texSize = Tex;
    groundSettings().hardDraw = gpu;
    // The same choice has to reach both sides: SquareImage reads the ground settings, the renderer
    // its own flag.
    renderer.backHardDraw = gpu;
    // A new ground for each call, so the GPU pass cannot reuse tiles the CPU pass filled.
    auto ground = std::make_unique<VID_HARDWARE>(0, Tex, Tex);
    SpriteFacts square;
    square.image = &image;
    square.position = VECTOR{20.0f, 20.0f, 0.0f};
    ground->registerGroundSprite(square, VECTOR2{16.0f, 16.0f});
    SpriteFacts groundSprite;
    // The position is the centre, so 32, 32 lays the 64-pixel tile over the screen from 0, 0.
    groundSprite.position = VECTOR{Tex / 2.0f, Tex / 2.0f, 0.0f};

    EXPECT_TRUE(renderer.preTact());
    glBindFramebuffer(GL_FRAMEBUFFER, renderer.getScreenTargets()[OpenGLES::Framebuffer1]);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer.Lock();
    ground->drawSprite(groundSprite, nullptr);
    renderer.UnLock(false);
    renderer.copyScreenTarget();
    renderer.postTact(1);
    std::vector<std::array<int, 3>> out;
    // Every fourth pixel both ways gives 16 x 16 = 256 samples, row by row.
    for (int y = 0; y < Tex; y += 4)
      for (int x = 0; x < Tex; x += 4) {
        const test_support::Rgba p = HeadlessGl::shared().pixel(x, y);
        out.push_back({p.r, p.g, p.b});
      }
    renderer.releaseBackHardDrawBuffers();
    return out;
  }

  graph_test::WorldDouble world;
  // Declared after world because it takes its address; members are destroyed in reverse order, so
  // the scope ends first.
  graph_test::WorldScope scope{&world};
  VersionWorld vidWorld;
  OpenGLES renderer;
  SquareImage image;
};

TEST_F(GroundGl, GpuTilesGiveTheCpuGroundsPixels) {
  const auto cpu = frame(false);
  // Sample indexes: pixel (20, 20) is 5 * 16 + 5 = 85, inside the square; pixel (40, 40) is 10 *
  // 16 + 10 = 170, outside.
  const int inside = (20 / 4) * (Tex / 4) + 20 / 4, outside = (40 / 4) * (Tex / 4) + 40 / 4;
  // Fixed colours are checked first, since two black screens would also compare equal.
  EXPECT_EQ(cpu[std::size_t(inside)], (std::array<int, 3>{255, 0, 0}));
  EXPECT_EQ(cpu[std::size_t(outside)], (std::array<int, 3>{0, 0, 0}));
  const auto gpu = frame(true);
  EXPECT_EQ(gpu, cpu);
}

} // namespace
