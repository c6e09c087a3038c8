// A headless 960 × 540 pbuffer context with the renderer's programs and the batch's buffers, for the drawing benches.
#pragma once

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "opengles/es_context.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"

namespace bench {

constexpr int Width = 960;
constexpr int Height = 540;

// `ready` turns true only when each step up to the programs has succeeded. An early return leaves
// `context` partly filled, so callers must test `ready` before any GL call.
struct Renderer {
  ESContext context;
  bool ready = false;

  Renderer() {
    // The function belongs to an EGL extension, so it is looked up at run time rather than linked.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
      return;
    // Mesa's surfaceless platform needs no window system, which lets the benches run without a
    // display server.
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
    // eglChooseConfig also succeeds when no configuration matches, hence the separate test of
    // `count`.
    if (!eglChooseConfig(context.display, configAttributes, &context.config, 1, &count) || count == 0)
      return;
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint surfaceAttributes[] = {EGL_WIDTH, Width, EGL_HEIGHT, Height, EGL_NONE};
    context.surface = eglCreatePbufferSurface(context.display, context.config, surfaceAttributes);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    context.context = eglCreateContext(context.display, context.config, EGL_NO_CONTEXT, contextAttributes);
    // The tests run left to right, so the context is made current only when both the surface and
    // the context exist.
    if (context.surface == EGL_NO_SURFACE || context.context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(context.display, context.surface, context.surface, context.context))
      return;
    context.width = context.drawWidth = Width;
    context.height = context.drawHeight = Height;
    // This registers the address of a member, so the Renderer must not be copied or moved
    // afterwards; the static in `renderer()` keeps it in place.
    instance_context::set(&context);
    opengles::renderState() = opengles::RenderState(false, true);
    // From here on the steps need the current context. `ready` reflects the program build alone;
    // the buffers and the viewport are set up whatever its result.
    ready = opengles::buildRendererPrograms(false);
    opengles::spriteBatch().initBuffers();
    opengles::renderState().setViewport(Width, Height);
  }
};

// One context for the whole program, made on first use.
inline Renderer &renderer() {
  static Renderer r;
  return r;
}

} // namespace bench
