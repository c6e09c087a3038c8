// A frame of a demo-like level: 2,000 sprites of the level's kinds on a 960 × 540 screen, loaded from the demo
// builder's generated map and drawn through the map's frame passes, beside the same sprites' textures and
// rectangles drawn straight into the sprite batch in the same run.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_compare.h"
#include "bench_demo_level.h"
#include "bench_frame_set_image.h"
#include "bench_gl_context.h"
#include "bench_map_loading.h"
#include "core/log.h"
#include "script/pointer_storage.h"
#include "democontent/large_map.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "reswriter/res_writer.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/ordered_collector.h"
#include "vid/vid_surface.h"
#include "vidwriter/frame_set_writer.h"

namespace {

using bench::Height;
using bench::renderer;
using bench::Width;
constexpr int Sprites = 2000;
constexpr float Tile = 32.0f;

// A frame-set image of one square frame in a gradient of the kind's shade, as the demo builder draws them.
VID_SURFACE *frameSetImage(const bench::Kind &kind, const std::string &path) {
  vidwriter::FrameSetFile file;
  file.flags = 0x0040 | 0x0008;
  file.format = AS_P8;
  file.width = file.height = std::int16_t(kind.side);
  for (std::uint32_t i = 0; i < 256; ++i)
    file.palette.push_back(0xFF000000u | (i * 0x010307u & 0xFFFFFFu));
  std::vector<std::optional<reswriter::Bytes>> pixels;
  for (int y = 0; y < kind.side; ++y)
    for (int x = 0; x < kind.side; ++x)
      pixels.push_back(reswriter::Bytes{std::uint8_t(kind.shade + (x + y) % 32)});
  vidwriter::FrameSetFrame frame;
  frame.sizeX = frame.sizeY = std::int16_t(kind.side);
  frame.begX = frame.begY = std::int16_t(-kind.side / 2);
  frame.pixels = vidwriter::runStream(pixels, 1);
  file.frames = {frame};
  auto *image = new VID_SURFACE();
  bench::loadFrameSet(*image, file, path);
  return image;
}

// What the plain batch draws for one sprite.
struct Quad {
  TEXTURE *texture;
  FLOAT_RECT rect;
  FLOAT_RECT source;
};

struct Level {
  // Made once the renderer is known to be there; goes last, after the map and the renderer.
  std::optional<bench::WorkingFolder> work;
  core::PointerStorage storage;
  std::unique_ptr<OpenGLES> graph;
  std::unique_ptr<MAP> map;
  std::vector<Quad> quads;
  std::string problem;
  // Screen pixels that are not black after a frame of each, so that a reader sees both draw the level.
  int levelCoverage = 0, batchCoverage = 0;

  Level() {
    if (!renderer().ready) {
      problem = "no headless OpenGL ES context";
      return;
    }
    work.emplace("korvane_bench_demo_frame", [this](const std::filesystem::path &at) {
      democontent::LargeMapOptions options;
      options.sprites = Sprites;
      options.width = float(Width);
      options.height = float(Height);
      options.tile = Tile;
      problem = democontent::writeLargeMap(at.string(), options);
    });
    if (!problem.empty())
      return;
    const std::filesystem::path &folder = work->folder;

    graph = std::make_unique<OpenGLES>();
    if (!graph->init()) {
      problem = "the renderer did not start";
      return;
    }
    test_support::OrderedCollector::install();
    map = std::make_unique<MAP>(graph.get());
    for (const bench::Kind &kind : bench::demoKinds(Tile))
      bench::addKind(*map, frameSetImage(kind, (folder / ("kind" + std::to_string(kind.number) + ".vid")).string()),
                     kind);
    map->load("maps\\large.map");
    while (!map->mapLoader->loaded)
      map->mapLoader->tick();
    auto *collector = dynamic_cast<test_support::OrderedCollector *>(MAP::collector);
    if (!collector || collector->order.size() != std::size_t(Sprites)) {
      problem = "the level holds " + std::to_string(collector ? collector->order.size() : 0) + " sprites";
      return;
    }
    map->cameraX = map->cameraY = 0.0f;
    GRAPH::setWorld(map.get());

    // The first frame makes the textures the reference draws with.
    graph->DrawSoftwarePass(true);
    graph->DrawHardwarePass(true);
    glFinish();
    levelCoverage = coverage();
    // The reference: every sprite's frame at its place, in the order the map made them.
    for (SPRITE *sprite : collector->order) {
      auto *image = dynamic_cast<VID_SURFACE *>(sprite->vid);
      if (!image || !image->frame(0) || !image->frame(0)->texture) {
        problem = "a sprite without its frame texture";
        return;
      }
      const float side = float(image->frame(0)->sizeX);
      const float x = sprite->position.x - map->cameraX, y = sprite->position.y - sprite->position.z - map->cameraY;
      quads.push_back(
          {image->frame(0)->texture, {x - side / 2, y - side / 2, x + side / 2, y + side / 2}, {0, 0, side, side}});
    }
    drawBatch();
    batchCoverage = coverage();
  }

  void drawBatch() {
    static const opengles::ColorKey key = opengles::splitGamma(Gamma(), Gamma());
    glClear(GL_COLOR_BUFFER_BIT);
    for (const Quad &q : quads)
      q.texture->DrawColored(0, 0, &q.rect, &q.source, &key, 0, false);
    opengles::spriteBatch().flushAll();
    opengles::spriteBatch().clear();
    glFinish();
  }

  static int coverage() {
    std::vector<std::uint8_t> pixels(std::size_t(Width) * Height * 4);
    glReadPixels(0, 0, Width, Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    int covered = 0;
    for (std::size_t i = 0; i < pixels.size(); i += 4)
      covered += (pixels[i] | pixels[i + 1] | pixels[i + 2]) != 0;
    return covered;
  }
  ~Level() {
    GRAPH::setWorld(nullptr);
    map.reset();
    graph.reset();
  }
};

Level &level() {
  static Level l;
  return l;
}

bool ready(benchmark::State &state) {
  Level &l = level();
  if (!l.problem.empty()) {
    state.SkipWithError(l.problem.c_str());
    return false;
  }
  return true;
}

// The level's frame as the map tact draws it: the software pass, then the hardware pass.
void levelFrame(benchmark::State &state) {
  if (!ready(state))
    return;
  Level &l = level();
  for (auto _ : state) {
    l.graph->DrawSoftwarePass(true);
    l.graph->DrawHardwarePass(true);
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * Sprites);
}

// The same sprites' textures and rectangles straight into the batch.
void batchQuads(benchmark::State &state) {
  if (!ready(state))
    return;
  Level &l = level();
  for (auto _ : state)
    l.drawBatch();
  state.SetItemsProcessed(state.iterations() * Sprites);
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  auto configure = [](benchmark::internal::Benchmark *b) {
    b->MinTime(0.5)->UseRealTime()->Unit(benchmark::kMillisecond);
  };
  // llvmpipe rasterises on its own threads: rates are per wall-clock second.
  bench_compare::compare("DemoFrame", {{"level", levelFrame}}, {"batch", batchQuads}, 9, configure);
  return bench_compare::run(
      argc, argv,
      [] {
        if (!std::getenv("LIBGL_ALWAYS_SOFTWARE"))
          std::printf("(set LIBGL_ALWAYS_SOFTWARE=1 for Mesa's software renderer)\n");
      },
      [] {
        const Level &l = level();
        if (l.problem.empty())
          std::printf("  pixels drawn of %d: level frame %d, batch %d\n", Width * Height, l.levelCoverage,
                      l.batchCoverage);
      });
}
