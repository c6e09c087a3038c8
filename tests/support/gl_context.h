// A headless EGL context on Mesa for tests that draw and read pixels back.
#pragma once

#include <cstdint>
#include <iosfwd>

#include <EGL/egl.h>

#include "opengles/es_context.h"

namespace test_support {

struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba &other) const = default;
};

class HeadlessGl {
public:
  // The process's one context (a 960 × 540 pbuffer), current on the calling thread and
  // registered as the instance context. Check valid() before drawing.
  static HeadlessGl &shared();

  bool valid() const { return valid_; }
  const char *error() const { return error_; }
  ESContext &context() { return context_; }
  int width() const { return context_.width; }
  int height() const { return context_.height; }

  // The pixel at (x, y) counted from the top-left corner, as the engine's projection draws.
  Rgba pixel(int x, int y) const;
  // Makes a context asking for OpenGL ES `clientVersion` (2 or 3) current on the same surface; the
  // version 3 context is the default one. The caller starts a fresh render-state cache after a switch.
  bool makeCurrent(int clientVersion);

  // Clears colour, depth and stencil.
  void clear(float r, float g, float b, float a) const;

  HeadlessGl(const HeadlessGl &) = delete;
  HeadlessGl &operator=(const HeadlessGl &) = delete;

private:
  HeadlessGl(int width, int height);
  ~HeadlessGl();

  ESContext context_;
  EGLContext es2Context_ = EGL_NO_CONTEXT;
  EGLContext es3Context_ = EGL_NO_CONTEXT;
  bool valid_ = false;
  const char *error_ = "not initialised";
};

std::ostream &operator<<(std::ostream &out, const Rgba &c);

// Readies the shared context for a test that initialises a renderer: a fresh render-state cache and
// the renderer's objects to be made again. False when there is no context (the test skips).
bool prepareSharedGl(bool gles3Path = true);

} // namespace test_support
