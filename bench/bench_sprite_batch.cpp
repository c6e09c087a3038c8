// Sprites per second through the sprite batch: N textured sprites a frame into a 960 × 540 target.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "bench_gl_context.h"
#include "opengles/es_context.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"

namespace {

using bench::Height;
using bench::renderer;
using bench::Width;
constexpr int TextureCount = 16;

void BM_SpritesPerFrame(benchmark::State &state) {
  if (!renderer().ready) {
    state.SkipWithError("no headless OpenGL ES context");
    return;
  }
  std::vector<std::unique_ptr<TEXTURE>> textures;
  for (int t = 0; t < TextureCount; ++t) {
    auto texture = std::make_unique<TEXTURE>(32, 32, AS_RGBA, 0);
    std::vector<unsigned char> pixels(32 * 32 * 4, static_cast<unsigned char>(40 + t * 12));
    texture->Create(32, 32, AS_RGBA, 0, pixels.data());
    textures.push_back(std::move(texture));
  }
  const int sprites = int(state.range(0));
  const FLOAT_RECT source{0, 0, 32, 32};
  opengles::SpriteBatch &batch = opengles::spriteBatch();
  for (auto _ : state) {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < sprites; ++i) {
      const float x = float((i * 37) % (Width - 32));
      const float y = float((i * 53) % (Height - 32));
      const FLOAT_RECT rect{x, y, x + 32, y + 32};
      textures[std::size_t(i % TextureCount)]->Draw(0, 0, &rect, &source, i % 7 == 0 ? 2 : 0);
    }
    batch.flushAll();
    batch.clear();
    glFinish();
  }
  state.SetItemsProcessed(state.iterations() * sprites);
  state.counters["sprites/s"] = benchmark::Counter(double(state.iterations()) * sprites, benchmark::Counter::kIsRate);
}

// llvmpipe rasterises on its own threads: rates are per wall-clock second.
BENCHMARK(BM_SpritesPerFrame)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
