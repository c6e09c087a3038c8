// Sprites per second of hardware image drawing (VID_HARDWARE::Draw of one-piece frames) beside the same
// quads handed straight to the sprite batch, in turns in one run on a headless 960 × 540 context.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "bench_compare.h"
#include "graph/render_world.h"
#include "bench_gl_context.h"
#include "opengles/es_context.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

using bench::Height;
using bench::renderer;
using bench::Width;
// Sprite i shows image i % 16, so consecutive sprites never share a texture. With 10000 sprites
// each image is drawn 625 times a frame.
constexpr int TextureCount = 16;
constexpr int Sprites = 10000;

// The world as the drawing reads it: each sprite's facts by its number, the camera at the origin.
class BenchWorld : public VidWorld, public RenderWorld {
public:
  std::vector<SpriteFacts> sprites;
  int engineVersion() const override { return 20; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *sprite) const override {
    // Handles are the sprite's number plus one, as `hardwareDraw` makes them, so handle 1 reads
    // entry 0. Handle 0 would index far outside the vector.
    return sprites[std::size_t(reinterpret_cast<std::uintptr_t>(sprite) - 1)];
  }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
  bool isLoaded() const override { return true; }
  bool isGameplayActive() const override { return true; }
  bool isPaused() const override { return false; }
  VECTOR2 camera() const override { return {}; }
  void setViewCenter(int, float, float) override {}
  void setViewRect(float, float, float, float) override {}
  // Height moves a point up the screen: y = 50 with z = 10 shows at 40. The sprites here all have
  // z = 0, so their world and screen positions agree.
  VECTOR2 worldToScreen(const VECTOR &p) const override { return {p.x, p.y - p.z}; }
  std::uint32_t gameTime() const override { return 0; }
  std::uint32_t frameGameTime() const override { return 0; }
  std::uint32_t tactClock() const override { return 0; }
  std::uint32_t drawnTacts() const override { return 0; }
  std::uint32_t framesPerSecond() const override { return 60; }
  PerformanceProfiler *frameProfiler() override { return nullptr; }
  // The collecting and layer functions stay empty because the benchmark calls Draw on the images
  // itself and runs no scene traversal.
  void collectVisible(int, const VECTOR2 &, const VECTOR2 &, bool) override {}
  void collectLightSources(const VECTOR &, const VECTOR2 &, bool) override {}
  std::vector<RenderSprite *> menuLayerSprites() override { return {}; }
  std::vector<RenderSprite *> pointerSprites() override { return {}; }
  void drawProgressSprite() override {}
  void releaseImageGpuData() override {}
};

// Sixteen one-texture 32 × 32 images and the sprites that show them, spread over the view.
struct Scene {
  OpenGLES graph;
  BenchWorld world;
  std::vector<std::unique_ptr<VID_HARDWARE>> images;
  std::vector<FLOAT_RECT> rects;

  // Creates textures, so the GL context has to be current already; both benchmarks test
  // `renderer().ready` before they call `scene()`. The one world object is registered twice, as
  // the images' VidWorld and as the graph's RenderWorld.
  Scene() {
    VidWorld::setCurrent(&world);
    GRAPH::setWorld(&world);
    const float viewport[4] = {0, 0, float(Width), float(Height)};
    std::copy(viewport, viewport + 4, graph.viewport);
    // The clip window spans the whole view, and the sprites are placed inside it, so no quad is
    // cut.
    opengles::softwareClipWindow() = {0, 0, Width, Height};
    for (int t = 0; t < TextureCount; ++t) {
      auto image = std::make_unique<VID_HARDWARE>();
      image->frameBox[0] = image->frameBox[1] = 32;
      image->imageFlags = 0x0003;
      // Both numbers must agree with the array of one texture pointer allocated below.
      image->textureCount = image->textureCapacity = 1;
      auto *texture = new TEXTURE(32, 32, AS_RGBA, 0);
      // One value fills all four channels of the 32 × 32 pixels, 4096 bytes in all. It runs from
      // 40 for the first image to 40 + 15 * 12 = 220 for the last, so it fits a byte.
      std::vector<unsigned char> pixels(32 * 32 * 4, static_cast<unsigned char>(40 + t * 12));
      texture->Create(32, 32, AS_RGBA, 0, pixels.data());
      image->textures = new TEXTURE *[1] { texture };
      image->texCoorCount = 1;
      // The empty parentheses value-initialise the entry, so only the width and height are written
      // below.
      image->texCoor = new VID_TEXCOOR[1]();
      int *v = image->texCoor[0].values;
      v[VID_TEXCOOR::Width] = v[VID_TEXCOOR::Height] = 32;
      // Moving the unique_ptr leaves the image at its address, so the plain pointers the sprites
      // take below stay valid as the vector grows.
      images.push_back(std::move(image));
    }
    for (int i = 0; i < Sprites; ++i) {
      // The corner wraps at 928 and 508, which keeps the far edges within 959 and 539. Sprite 26
      // gets x = 962 % 928 = 34 and y = 1378 % 508 = 362.
      const float x = float((i * 37) % (Width - 32)), y = float((i * 53) % (Height - 32));
      SpriteFacts f;
      f.image = images[std::size_t(i % TextureCount)].get();
      // The world holds the centre and `rects` the corners of the same square: sprite 26 is
      // centred at (50, 378) and its rectangle spans 34 to 66 by 362 to 394. Both benchmarks thus
      // cover the same pixels; change the two together.
      f.position = VECTOR{x + 16.0f, y + 16.0f, 0.0f};
      world.sprites.push_back(f);
      rects.push_back(FLOAT_RECT{x, y, x + 32, y + 32});
    }
  }
};

Scene &scene() {
  static Scene s;
  return s;
}

void hardwareDraw(benchmark::State &state) {
  // This test must precede `scene()`, whose constructor uploads textures.
  if (!renderer().ready) {
    state.SkipWithError("no headless OpenGL ES context");
    return;
  }
  Scene &s = scene();
  opengles::SpriteBatch &batch = opengles::spriteBatch();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < Sprites; ++i)
      s.images[std::size_t(i % TextureCount)]->Draw(reinterpret_cast<SPRITE *>(std::uintptr_t(i) + 1));
    // The flush, the clear and the wait are inside the timed loop, here and in `batchQuads`, so
    // both rates include submitting and rasterising the quads.
    batch.flushAll();
    batch.clear();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * Sprites);
}

// Draws the same textures in the same order as `hardwareDraw` but takes ready rectangles, without
// going through the image or the world. The gap between the two rates is therefore the cost of
// VID_HARDWARE::Draw itself.
void batchQuads(benchmark::State &state) {
  if (!renderer().ready) {
    state.SkipWithError("no headless OpenGL ES context");
    return;
  }
  Scene &s = scene();
  const FLOAT_RECT source{0, 0, 32, 32};
  opengles::SpriteBatch &batch = opengles::spriteBatch();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < Sprites; ++i)
      s.images[std::size_t(i % TextureCount)]->textures[0]->Draw(0, 0, &s.rects[std::size_t(i)], &source, 0);
    batch.flushAll();
    batch.clear();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * Sprites);
}

} // namespace

// The comparison is registered inside the callback given to `run`, and the scene is built only
// when a benchmark first asks for it.
int main(int argc, char **argv) {
  return bench_compare::run(argc, argv, [] {
    // llvmpipe rasterises on its own threads: rates are per wall-clock second.
    bench_compare::compare("sprites", {{"VID_HARDWARE::Draw", hardwareDraw}}, {"sprite batch", batchQuads}, 5,
                           [](benchmark::internal::Benchmark *b) { b->Unit(benchmark::kMillisecond)->UseRealTime(); });
  });
}
