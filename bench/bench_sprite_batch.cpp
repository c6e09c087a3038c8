// Sprites per second through the sprite batch: N textured sprites a frame into a 960 × 540 target,
// and the same quads through a bare hand-written batch (one shader, one vertex buffer, the same
// textures, grouped by blend and texture as the engine groups them), in alternating pairs.
#include <benchmark/benchmark.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_compare.h"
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
// Sprite i uses texture i % 16, and both sides share these textures. With two blend modes that
// makes 32 groups in the bare batch.
constexpr int TextureCount = 16;
constexpr int ComparedSprites = 10000;

std::vector<std::unique_ptr<TEXTURE>> &textures() {
  // Filled on the first call, which needs a current OpenGL context, so the benchmarks check
  // renderer().ready before they draw.
  static std::vector<std::unique_ptr<TEXTURE>> all;
  if (all.empty()) {
    for (int t = 0; t < TextureCount; ++t) {
      auto texture = std::make_unique<TEXTURE>(32, 32, AS_RGBA, 0);
      // One value fills the four channels, from 40 for texture 0 to 220 for texture 15, so the
      // textures are partly transparent and blending has work to do.
      std::vector<unsigned char> pixels(32 * 32 * 4, static_cast<unsigned char>(40 + t * 12));
      texture->Create(32, 32, AS_RGBA, 0, pixels.data());
      all.push_back(std::move(texture));
    }
  }
  return all;
}

// Sprite i: where it goes, its texture and whether it is drawn additively.
FLOAT_RECT placeOf(int i) {
  // Taking the remainder by the target size less 32 keeps the quad inside the target. At 960 ×
  // 540, sprite 100 lands at x 3700 % 928 = 916 and y 5300 % 508 = 220.
  const float x = float((i * 37) % (Width - 32));
  const float y = float((i * 53) % (Height - 32));
  return FLOAT_RECT{x, y, x + 32, y + 32};
}
bool additive(int i) { return i % 7 == 0; }

void engineFrame(int sprites) {
  const FLOAT_RECT source{0, 0, 32, 32};
  opengles::SpriteBatch &batch = opengles::spriteBatch();
  glClear(GL_COLOR_BUFFER_BIT);
  for (int i = 0; i < sprites; ++i) {
    const FLOAT_RECT rect = placeOf(i);
    textures()[std::size_t(i % TextureCount)]->Draw(0, 0, &rect, &source, additive(i) ? 2 : 0);
  }
  // Draw leaves sprites in the batch, so they must be flushed before the frame counts as drawn.
  // glFinish then waits for the rendering itself, which puts it inside the timing.
  batch.flushAll();
  batch.clear();
  glFinish();
}

// The hand-written batch: quads appended per (blend, texture), one upload, one draw per group.
class BareBatch {
public:
  BareBatch() {
    const char *vertex = "attribute vec2 a_position;\n"
                         "attribute vec2 a_uv;\n"
                         "uniform vec2 u_scale;\n"
                         "varying vec2 v_uv;\n"
                         "void main() {\n"
                         "  v_uv = a_uv;\n"
                         "  gl_Position = vec4(a_position * u_scale + vec2(-1.0, 1.0), 0.0, 1.0);\n"
                         "}\n";
    const char *fragment = "precision lowp float;\n"
                           "uniform sampler2D s_texture;\n"
                           "varying vec2 v_uv;\n"
                           "void main() { gl_FragColor = texture2D(s_texture, v_uv); }\n";
    program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment));
    // Attribute locations take effect at linking, so they must be bound before glLinkProgram for
    // the fixed indexes 0 and 1 in frame to hold.
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_uv");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    // A shader that failed to compile makes the link fail too, so this one flag covers both.
    ready = linked != 0;
    scale = glGetUniformLocation(program, "u_scale");
    sampler = glGetUniformLocation(program, "s_texture");
    glGenBuffers(1, &vertexBuffer);
    glGenBuffers(1, &indexBuffer);
    std::vector<GLushort> indices;
    // Two triangles share the corners 0 and 2 of each quad, so quad 1 gets the indices 4, 5, 6, 4,
    // 6, 7. The pattern never changes and is uploaded once.
    for (int q = 0; q < MaxQuads; ++q)
      for (int k : {0, 1, 2, 0, 2, 3})
        indices.push_back(GLushort(q * 4 + k));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
  }

  void frame(int sprites) {
    for (std::vector<float> &group : groups)
      group.clear();
    for (int i = 0; i < sprites; ++i) {
      const FLOAT_RECT r = placeOf(i);
      // Blended groups come first and additive ones follow: sprite 8 goes to group 8, sprite 7 to
      // group 16 + 7 = 23.
      std::vector<float> &group = groups[(additive(i) ? TextureCount : 0) + i % TextureCount];
      // Four corners of x, y, u, v make 16 floats per quad, in the order the index pattern
      // expects: top left, bottom left, bottom right, top right.
      group.insert(group.end(), {r.x1, r.y1, 0, 0, r.x1, r.y2, 0, 1, r.x2, r.y2, 1, 1, r.x2, r.y1, 1, 0});
    }
    all.clear();
    for (const std::vector<float> &group : groups)
      all.insert(all.end(), group.begin(), group.end());
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(program);
    // Maps pixels to clip space together with the shader's offset of (-1, 1). The negative y
    // factor puts row 0 at the top: at 960 × 540, (480, 270) becomes (0, 0).
    glUniform2f(scale, 2.0f / float(Width), -2.0f / float(Height));
    glUniform1i(sampler, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(all.size() * sizeof(float)), all.data(), GL_STREAM_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnable(GL_BLEND);
    std::size_t start = 0;
    for (int g = 0; g < 2 * TextureCount; ++g) {
      // The blend function changes just twice a frame, at group 0 and at the first additive group,
      // because groups are sorted by blend mode.
      if (g == 0)
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      else if (g == TextureCount)
        glBlendFunc(GL_ONE, GL_ONE);
      glBindTexture(GL_TEXTURE_2D, GLuint(textures()[std::size_t(g % TextureCount)]->glName));
      std::size_t quads = groups[std::size_t(g)].size() / 16;
      while (quads > 0) {
        const std::size_t chunk = quads < std::size_t(MaxQuads) ? quads : std::size_t(MaxQuads);
        // start counts floats in the joined buffer. Indices begin at 0 for each draw, so the
        // attribute pointers are moved to the chunk's first vertex instead; texture coordinates
        // lie 8 bytes into each 16-byte vertex.
        const auto offset = static_cast<std::uintptr_t>(start * sizeof(float));
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(offset));
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void *>(offset + 8));
        glDrawElements(GL_TRIANGLES, GLsizei(chunk * 6), GL_UNSIGNED_SHORT, nullptr);
        start += chunk * 16;
        quads -= chunk;
      }
    }
    glFinish();
  }

  // Hands the context back to the engine's state tracking as it found it.
  void restore() {
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    // The plain OpenGL calls above bypass the engine's state tracking, so its record is replaced
    // with a new one. The viewport has to be set again because the new record doesn't carry over
    // the old one's.
    opengles::renderState() = opengles::RenderState(false, true);
    opengles::renderState().setViewport(Width, Height);
  }

  bool ready = false;

private:
  // 16000 quads use 64000 vertices, which still fit 16-bit indices; 16384 would be the limit.
  static constexpr int MaxQuads = 16000;
  static GLuint compile(GLenum kind, const char *source) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
  }
  GLuint program = 0;
  GLint scale = -1;
  GLint sampler = -1;
  GLuint vertexBuffer = 0;
  GLuint indexBuffer = 0;
  // Cleared but not freed between frames, so the vectors keep their capacity and later frames
  // append without growing them.
  std::vector<float> groups[2 * TextureCount];
  std::vector<float> all;
};

BareBatch &bare() {
  // The constructor makes OpenGL calls, so the first call needs a current context; bareSide tests
  // renderer().ready first for that reason.
  static BareBatch batch;
  return batch;
}

void BM_SpritesPerFrame(benchmark::State &state) {
  if (!renderer().ready) {
    state.SkipWithError("no headless OpenGL ES context");
    return;
  }
  const int sprites = int(state.range(0));
  for (auto _ : state)
    engineFrame(sprites);
  state.SetItemsProcessed(state.iterations() * sprites);
  state.counters["sprites/s"] = benchmark::Counter(double(state.iterations()) * sprites, benchmark::Counter::kIsRate);
}

void engineSide(benchmark::State &state) {
  if (!renderer().ready) {
    state.SkipWithError("no headless OpenGL ES context");
    return;
  }
  for (auto _ : state)
    engineFrame(ComparedSprites);
  state.SetItemsProcessed(state.iterations() * ComparedSprites);
}

void bareSide(benchmark::State &state) {
  if (!renderer().ready || !bare().ready) {
    state.SkipWithError("no headless OpenGL ES context or the bare program failed");
    return;
  }
  for (auto _ : state)
    bare().frame(ComparedSprites);
  // Runs after the timed loop, so its cost isn't counted, and before the engine draws again in the
  // next pair.
  bare().restore();
  state.SetItemsProcessed(state.iterations() * ComparedSprites);
}

} // namespace

int main(int argc, char **argv) {
  // llvmpipe rasterises on its own threads: rates are per wall-clock second.
  benchmark::RegisterBenchmark("BM_SpritesPerFrame", BM_SpritesPerFrame)
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(50000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  bench_compare::compare(
      "SpriteBatch", {{"engine", engineSide}}, {"bare", bareSide}, 7,
      [](benchmark::internal::Benchmark *b) { b->MinTime(0.3)->Unit(benchmark::kMillisecond)->UseRealTime(); });
  return bench_compare::run(argc, argv);
}
