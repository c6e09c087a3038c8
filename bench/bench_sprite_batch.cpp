// Sprites per second through the sprite batch: N textured sprites a frame into a 960 × 540 target.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <memory>
#include <vector>

#include "opengles/es_context.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"

namespace {

constexpr int Width = 960;
constexpr int Height = 540;
constexpr int TextureCount = 16;

// A headless pbuffer context with the renderer's programs and the batch's buffers.
struct Renderer {
  ESContext context;
  bool ready = false;

  Renderer() {
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
      return;
    context.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (context.display == EGL_NO_DISPLAY || !eglInitialize(context.display, nullptr, nullptr))
      return;
    const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                       EGL_PBUFFER_BIT,
                                       EGL_RENDERABLE_TYPE,
                                       EGL_OPENGL_ES2_BIT,
                                       EGL_RED_SIZE,
                                       8,
                                       EGL_GREEN_SIZE,
                                       8,
                                       EGL_BLUE_SIZE,
                                       8,
                                       EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(context.display, configAttributes, &context.config, 1, &count) || count == 0)
      return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint surfaceAttributes[] = {EGL_WIDTH, Width, EGL_HEIGHT, Height, EGL_NONE};
    context.surface = eglCreatePbufferSurface(context.display, context.config, surfaceAttributes);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context.context = eglCreateContext(context.display, context.config, EGL_NO_CONTEXT, contextAttributes);
    if (context.surface == EGL_NO_SURFACE || context.context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(context.display, context.surface, context.surface, context.context))
      return;
    context.width = context.drawWidth = Width;
    context.height = context.drawHeight = Height;
    instance_context::set(&context);
    opengles::renderState() = opengles::RenderState(false, true);
    ready = opengles::buildRendererPrograms(false);
    opengles::spriteBatch().initBuffers();
    opengles::renderState().setViewport(Width, Height);
  }
};

Renderer &renderer() {
  static Renderer r;
  return r;
}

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
