// ESContext: the process's EGL display, surface and context record, and the current-instance pointer.
#pragma once

#include <EGL/egl.h>

#include "winapi/winuser.h"

struct ESContext {
  int width = 0;
  int height = 0;
  // The drawing size: the surface size times the screen scale factor; the renderer draws at this size.
  int drawWidth = 0;
  int drawHeight = 0;
  bool tryGles3 = false;
  bool gles3Context = false;
  bool rendererReady = false;
  HWND window = nullptr;
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
  EGLSurface surface = EGL_NO_SURFACE;
  EGLConfig config = nullptr;

  // Each makes its object when it is missing; a failure leaves the earlier ones in place.
  bool initDisplay();
  bool initSurface();
  bool initContext();
  void killSurface();
  // Releases the renderer's GL objects first when they exist for this context.
  void killContext();
  // The whole teardown: context, surface, display.
  void killDisplay();
  // Drops what an EGL error has made unusable, so that the next frame start rebuilds it; false for
  // errors it does not know.
  bool handleEglError(int eglError);
};

namespace instance_context {

// The record registered by the host, or null.
ESContext *get();
void set(ESContext *context);
// The registered record; a missing one is a broken invariant.
ESContext *getChecked();

} // namespace instance_context
