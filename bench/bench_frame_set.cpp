// Frame-set sprites per second on the screen: flat sprites through the image's Draw beside the same
// quads drawn straight into the sprite batch in the same run, and mesh sprites through Draw.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_frame_set_image.h"
#include "core/log.h"
#include "bench_gl_context.h"
#include "opengles/es_context.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "reswriter/res_writer.h"
#include "vid/vid_surface.h"
#include "vid/vid_world.h"
#include "vidwriter/frame_set_writer.h"

namespace {

using bench::Height;
using bench::renderer;
using bench::Width;
constexpr int Sprites = 5000;
constexpr int Side = 32;

// The sprites: SPRITE pointers stand for indexes into the table of facts.
class BenchWorld : public VidWorld {
public:
  // The strides 37 and 53 wrap at 896 and 476, so centres stay within x 32 to 927 and y 32 to 507
  // and no quad of 32 pixels crosses the view's edge. Sprite 25 lands at x = 32 + 925 % 896 = 61
  // and y = 32 + 1325 % 476 = 405.
  BenchWorld() {
    for (int i = 0; i < Sprites; ++i) {
      SpriteFacts f;
      f.position = VECTOR{float(Side + (i * 37) % (Width - 2 * Side)), float(Side + (i * 53) % (Height - 2 * Side)), 0};
      facts.push_back(f);
    }
  }
  int engineVersion() const override { return 20; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *sprite) const override {
    return facts[std::size_t(reinterpret_cast<std::uintptr_t>(sprite) - 1)];
  }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
  // The number is shifted by one so that sprite 0 is not a null pointer; `describe` takes the one
  // off again. The result is only a handle and must not be dereferenced.
  static SPRITE *sprite(int i) { return reinterpret_cast<SPRITE *>(std::uintptr_t(i) + 1); }
  std::vector<SpriteFacts> facts;
};

struct Scene {
  std::unique_ptr<OpenGLES> graph;
  BenchWorld world;
  std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(std::size_t(Width) * Height, 0);
  std::string folder = (std::filesystem::temp_directory_path() / "korvane_bench_frame_set").string();
  VID_SURFACE flat, mesh;
  bool ready = false;

  Scene() {
    // Asking for the renderer here makes the context current before anything below needs it. On
    // failure `ready` stays false and the benchmarks skip.
    if (!renderer().ready)
      return;
    VidWorld::setCurrent(&world);
    graph = std::make_unique<OpenGLES>();
    graph->screenWidth = Width;
    graph->screenHeight = Height;
    graph->viewport[2] = Width;
    graph->viewport[3] = Height;
    // The graph gets a bare pointer into `depth`, so that vector must not be resized while the
    // graph draws.
    graph->softwareZBuffer = depth.data();
    graph->softwareZBufferWidth = Width;
    graph->softwareZBufferHeight = Height;
    std::filesystem::create_directories(folder);

    std::vector<std::optional<reswriter::Bytes>> pixels;
    // Indexes run from 20 to 219 and then wrap, so each fits one byte and has a palette entry;
    // pixel 200 is 20 again.
    for (int i = 0; i < Side * Side; ++i)
      pixels.push_back(reswriter::Bytes{std::uint8_t(i % 200 + 20)});
    vidwriter::FrameSetFile f;
    f.flags = 0x0040 | 0x0008;
    f.format = AS_P8;
    f.width = f.height = Side;
    // Entry 1 is 0xFF010203. For high entries the product carries past 24 bits, but the carry
    // lands in the top byte, whose bits are already set, so it stays 0xFF.
    for (std::uint32_t i = 0; i < 256; ++i)
      f.palette.push_back(0xFF000000u | i * 0x010203u);
    vidwriter::FrameSetFrame frame;
    frame.sizeX = frame.sizeY = Side;
    frame.pixels = vidwriter::runStream(pixels, 1);
    f.frames = {frame};
    bench::loadFrameSet(flat, f, folder + "/flat.vid");

    // Eight triangles over the frame.
    vidwriter::FrameSetFrame m = frame;
    // A grid of 3 × 3 points at 0, 16 and 32 on both axes, numbered row by row as y * 3 + x. The
    // third argument grows with x: 32, 36, 40.
    for (unsigned y = 0; y <= 2; ++y)
      for (unsigned x = 0; x <= 2; ++x)
        m.points.push_back(vidwriter::meshPoint(x * 16, y * 16, 32 + x * 4));
    for (std::uint16_t y = 0; y < 2; ++y)
      for (std::uint16_t x = 0; x < 2; ++x) {
        // `a` is the cell's first corner, and the points below it are three further on. Cell (1,
        // 1) has a = 4 and gives the triangles 4, 5, 8 and 4, 8, 7.
        const std::uint16_t a = std::uint16_t(y * 3 + x);
        m.indices.insert(m.indices.end(), {a, std::uint16_t(a + 1), std::uint16_t(a + 4), a, std::uint16_t(a + 4),
                                           std::uint16_t(a + 3)});
      }
    // `f` is reused for the second image, so these changes have to follow the loading of the flat
    // one.
    f.meshType = 3;
    f.frames = {m};
    bench::loadFrameSet(mesh, f, folder + "/mesh.vid");
    // `loadFrameSet` returns without an error when the bytes do not read as a frame set, so the
    // frame counts are what reveals a failed load.
    ready = flat.frameCount() == 1 && mesh.frameCount() == 1;
  }
  // The current world is a member of this object, so the global pointer is dropped before it dies.
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~Scene() {
    VidWorld::setCurrent(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Scene &scene() {
  static Scene s;
  return s;
}

// Ends a frame the same way for `throughDraw` and `batchQuads`, so that their times compare.
// glFinish waits for the drawing to complete, which charges each iteration for its own rasterising
// instead of leaving it to a later one.
void finishFrame(benchmark::State &state) {
  opengles::spriteBatch().flushAll();
  opengles::spriteBatch().clear();
  glFinish();
  (void)state;
}

void throughDraw(benchmark::State &state, VID_SURFACE &image) {
  Scene &s = scene();
  if (!s.ready) {
    state.SkipWithError("no headless OpenGL ES context");
    return;
  }
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < Sprites; ++i)
      image.Draw(BenchWorld::sprite(i));
    finishFrame(state);
  }
  // Items are sprites, not frames: a frame of 10 ms reads as 500,000 items per second.
  state.SetItemsProcessed(state.iterations() * Sprites);
}

void flatDraw(benchmark::State &state) { throughDraw(state, scene().flat); }
void meshDraw(benchmark::State &state) { throughDraw(state, scene().mesh); }

// The same quads straight into the batch: the frame's texture, rectangle and colour.
void batchQuads(benchmark::State &state) {
  Scene &s = scene();
  // `ready` is tested first because frame 0 exists only after a successful load. A texture that
  // has not been made yet skips the run as well.
  if (!s.ready || !s.flat.frame(0)->texture) {
    state.SkipWithError("no headless OpenGL ES context");
    return;
  }
  TEXTURE *texture = s.flat.frame(0)->texture;
  const FLOAT_RECT source{0, 0, Side, Side};
  const opengles::ColorKey key = opengles::splitGamma(Gamma(), Gamma());
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < Sprites; ++i) {
      const VECTOR &p = s.world.facts[std::size_t(i)].position;
      // Positions are centres, so the quad reaches 16 pixels each way: a centre at x = 32 covers
      // 16 to 48.
      const FLOAT_RECT rect{p.x - Side / 2, p.y - Side / 2, p.x + Side / 2, p.y + Side / 2};
      texture->DrawColored(0, 0, &rect, &source, &key, 0, false);
    }
    finishFrame(state);
  }
  state.SetItemsProcessed(state.iterations() * Sprites);
}

} // namespace

int main(int argc, char **argv) {
  // Logging is turned off before the scene is built or anything is timed, so log output does not
  // enter the figures.
  core::Logger::setDefaultLevel(core::LOG_NONE);
  auto configure = [](benchmark::internal::Benchmark *b) {
    b->MinTime(0.2)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  // The first Draw makes the texture the batch reference draws with.
  bench_compare::compare("FlatSprites", {{"Draw", flatDraw}}, {"batch", batchQuads}, 5, configure);
  // The mesh run has no batch reference; it repeats the settings of `configure` so that its
  // figures read in the same units.
  benchmark::RegisterBenchmark("MeshSprites/Draw", meshDraw)
      ->MinTime(0.2)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  return bench_compare::run(argc, argv);
}
