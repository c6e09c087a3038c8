// ESContext: the process's EGL display, surface and context record, and the current-instance pointer.
#pragma once

#include <EGL/egl.h>

struct ESContext {
  int width = 0;
  int height = 0;
  // The drawing size: the surface size times the screen scale factor; the renderer draws at this size.
  int drawWidth = 0;
  int drawHeight = 0;
  bool tryGles3 = false;
  bool gles3Context = false;
  bool rendererReady = false;
  void *window = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLConfig config = nullptr;
};

namespace instance_context {

// The record registered by the host, or null.
ESContext *get();
void set(ESContext *context);
// The registered record; a missing one is a broken invariant.
ESContext *getChecked();

} // namespace instance_context
