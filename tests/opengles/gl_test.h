// Shared helpers of the renderer tests: the headless context, log capture and solid textures.
#pragma once

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"
#include "support/gl_context.h"
#include "support/log_capture.h"

namespace gltest {

using test_support::HeadlessGl;
using test_support::Rgba;

// Matches records by how they start.
struct LogCapture : test::LogCapture {
  LogCapture() : test::LogCapture(core::LOG_DEBUG) {}
  int count(const std::string &prefix) const { return countPrefix(prefix); }
  std::string first(const std::string &prefix) const {
    for (const std::string &line : lines())
      if (line.rfind(prefix, 0) == 0)
        return line;
    return {};
  }
};

// The context, a fresh cache, the renderer's programs and the batch's index buffers.
inline void prepareRenderer() {
  HeadlessGl &gl = HeadlessGl::shared();
  ASSERT_TRUE(gl.valid()) << gl.error();
  static const bool built = [] {
    opengles::renderState() = opengles::RenderState(true, true);
    const bool programs = opengles::buildRendererPrograms(false);
    opengles::spriteBatch().initBuffers();
    return programs;
  }();
  ASSERT_TRUE(built);
  opengles::renderState().setViewport(gl.width(), gl.height());
  opengles::spriteBatch().clear();
  opengles::spriteBatch().depthPass = false;
}

// A width × height RGBA texture of one colour, nearest filtered.
inline unsigned int solidTexture(Rgba colour, int width = 4, int height = 4) {
  std::vector<unsigned char> pixels;
  for (int i = 0; i < width * height; ++i)
    pixels.insert(pixels.end(), {colour.r, colour.g, colour.b, colour.a});
  GLuint name = 0;
  glGenTextures(1, &name);
  opengles::renderState().textureDeleted(int(name));
  opengles::renderState().bindTexture(int(name));
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return name;
}

inline void deleteTexture(unsigned int name) {
  glDeleteTextures(1, &name);
  opengles::renderState().textureDeleted(int(name));
}

// An 80-byte quad over the pixel rectangle, whole texture, at depth 0.
inline void quadFloats(float out[20], float x1, float y1, float x2, float y2) {
  const float v[20] = {x1, y1, 0, 0, 0, x1, y2, 0, 0, 1, x2, y2, 0, 1, 1, x2, y1, 0, 1, 0};
  for (int i = 0; i < 20; ++i)
    out[i] = v[i];
}

// Colours equal within `tolerance` per channel.
inline ::testing::AssertionResult near(Rgba actual, Rgba expected, int tolerance = 2) {
  auto close = [&](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
  if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b) &&
      close(actual.a, expected.a))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual << " is not " << expected;
}

} // namespace gltest
