// The EGL display, window surface and OpenGL ES context on the game window, and their teardown.
#include "opengles/es_context.h"

#include <atomic>

#include "core/auto_singleton.h"
#include "core/log.h"
#include "graph/graph.h"
#include "opengles/render_state.h"

namespace instance_context {
namespace {
// Points to the registered record without owning it: set() replaces the pointer and frees nothing,
// so whoever registers the record must keep it alive while others use it.
std::atomic<ESContext *> current{nullptr};
}

// The acquire load pairs with the release store in set(): a thread that sees the pointer also sees
// what was written to the record before it was registered. Later changes to the record's fields
// are not ordered by this.
ESContext *get() { return current.load(std::memory_order_acquire); }

void set(ESContext *context) { current.store(context, std::memory_order_release); }

// For callers that dereference the record at once, such as drawScreenLight; use get() where a
// missing record is a normal case.
ESContext *getChecked() {
  ESContext *context = get();
  if (!context)
    core::fatalAssertion("instance_context::get()", __PRETTY_FUNCTION__, __FILE__, __LINE__);
  return context;
}

} // namespace instance_context

namespace {

// Colour sizes are minimums of 8 bits each, while alpha, depth and stencil accept whatever the
// driver offers. The renderable type asks for ES 2 only, and the one config chosen here serves
// both the ES 3 and the ES 2 context attempt.
const EGLint configAttributes[] = {EGL_SURFACE_TYPE,
                                   EGL_WINDOW_BIT,
                                   EGL_RENDERABLE_TYPE,
                                   EGL_OPENGL_ES2_BIT,
                                   EGL_BLUE_SIZE,
                                   8,
                                   EGL_GREEN_SIZE,
                                   8,
                                   EGL_RED_SIZE,
                                   8,
                                   EGL_ALPHA_SIZE,
                                   EGL_DONT_CARE,
                                   EGL_DEPTH_SIZE,
                                   EGL_DONT_CARE,
                                   EGL_STENCIL_SIZE,
                                   EGL_DONT_CARE,
                                   EGL_SAMPLE_BUFFERS,
                                   0,
                                   EGL_NONE};
const EGLint surfaceAttributes[] = {EGL_RENDER_BUFFER, EGL_BACK_BUFFER, EGL_NONE};
const EGLint gles3Attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
const EGLint gles2Attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};

} // namespace

// Needs the window to be set first. A display that already exists counts as success, so this can
// be called again before each rebuild.
bool ESContext::initDisplay() {
  if (display != EGL_NO_DISPLAY) {
    KLOG_DEBUG << "ESContext: no need to init display (already had one).";
    return true;
  }
  KLOG_DEBUG << "ESContext: initializing display.";
  if (!window) {
    KLOG_ERROR << "ESContext: failed to init display, hWnd == 0 ";
    return false;
  }
  display = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(GetDC(window)));
  // Falls back to the platform's default display when the window's device context gives none.
  if (display == EGL_NO_DISPLAY)
    display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY) {
    KLOG_ERROR << "ESContext: failed to init display, error " << eglGetError();
    return false;
  }
  EGLint major = 0, minor = 0;
  if (!eglInitialize(display, &major, &minor)) {
    KLOG_ERROR << "ESContext: failed to init display, error " << eglGetError();
    // An uninitialised display is of no use to a later attempt either.
    display = EGL_NO_DISPLAY;
    return false;
  }
  return true;
}

// Run it after initDisplay and before initContext: it also fills config, which eglCreateContext
// needs.
bool ESContext::initSurface() {
  if (display == EGL_NO_DISPLAY)
    return false;
  if (surface != EGL_NO_SURFACE) {
    KLOG_DEBUG << "ESContext: no need to init surface (already had one).";
    return true;
  }
  KLOG_DEBUG << "ESContext: initializing surface.";
  EGLint count = 0;
  // eglChooseConfig succeeds even when no config matches, so the count has to be tested as well or
  // config would be used unset.
  if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count == 0) {
    KLOG_WARNING << "Unable to retrieve EGL config";
    return false;
  }
  surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(winapi::nativeWindow(window)),
                                   surfaceAttributes);
  if (surface == EGL_NO_SURFACE) {
    KLOG_ERROR << "Failed to create EGL surface, EGL error " << eglGetError();
    return false;
  }
  // The size is read from the new surface, so after a rebuild width and height follow the window.
  // drawWidth and drawHeight are not updated here.
  eglQuerySurface(display, surface, EGL_WIDTH, &width);
  eglQuerySurface(display, surface, EGL_HEIGHT, &height);
  KLOG_DEBUG << "ESContext: successfully initialized surface.";
  return true;
}

// Tries ES 3 first when tryGles3 is set, then ES 2. It creates the context but does not make it
// current, so GL calls must wait until the caller has bound it to the surface.
bool ESContext::initContext() {
  KLOG_DEBUG << "ESContext: initializing context.";
  if (display == EGL_NO_DISPLAY)
    return false;
  if (context != EGL_NO_CONTEXT) {
    KLOG_DEBUG << "ESContext: no need to init context (already had one).";
    return true;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  bool created = false;
  if (tryGles3) {
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, gles3Attributes);
    if (context != EGL_NO_CONTEXT) {
      KLOG_INFO << "OpenGL ES 3.x usage available!";
      // Stays true after killContext, and that is how a later call knows it is re-creating an ES 3
      // context. If that attempt fails, the method returns false and leaves context empty, so a
      // later call can try ES 3 again.
      gles3Context = true;
      opengles::renderState().gles3Path = true;
      created = true;
    } else if (gles3Context) {
      // An OpenGL ES 3 context existed before: a re-creation never falls back silently.
      KLOG_WARNING << "ESContext: WARNING! Failed to initialize context.";
      return false;
    } else {
      // Reached only if no ES 3 context was ever made by this record; the ES 2 attempt below then
      // follows.
      opengles::renderState().gles3Supported = false;
    }
  }
  if (!created) {
    KLOG_INFO << "OpenGL ES 2.x fallback used!";
    context = eglCreateContext(display, config, EGL_NO_CONTEXT, gles2Attributes);
    if (context == EGL_NO_CONTEXT) {
      KLOG_ERROR << "WARNING! OpenGL ES 2.x not available!";
      return false;
    }
  }
  KLOG_DEBUG << "ESContext: successfull initialized context.";
  return true;
}

// Unbinds first, because EGL puts off destroying a surface while it is current. The context object
// survives but is no longer current, so it must be bound again to the new surface.
void ESContext::killSurface() {
  KLOG_DEBUG << "ESContext: killing surface.";
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (surface != EGL_NO_SURFACE) {
    eglDestroySurface(display, surface);
    surface = EGL_NO_SURFACE;
  }
  KLOG_DEBUG << "ESContext: Surface killed successfully.";
}

void ESContext::killContext() {
  KLOG_DEBUG << "ESContext: killing context.";
  // The renderer must release its GL objects before the context is unbound, since GL deletes act
  // on the current context. Clearing the flag keeps a second call from releasing them twice.
  if (rendererReady) {
    if (GRAPH *renderer = GRAPH::current())
      renderer->release();
    rendererReady = false;
  }
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context != EGL_NO_CONTEXT) {
    eglDestroyContext(display, context);
    context = EGL_NO_CONTEXT;
  }
  KLOG_DEBUG << "ESContext: Context killed successfully.";
}

void ESContext::killDisplay() {
  KLOG_DEBUG << "ESContext: killing display.";
  // The context goes first because killSurface unbinds it, and the renderer's release needs it
  // still bound. The display goes last, as both destroy calls take it as an argument.
  killContext();
  killSurface();
  if (display != EGL_NO_DISPLAY) {
    KLOG_DEBUG << "ESContext: terminating display now.";
    eglTerminate(display);
    display = EGL_NO_DISPLAY;
  }
  KLOG_DEBUG << "ESContext: display killed successfully.";
}

// Creates nothing itself: it clears the handles that the init methods test, so the next round of
// init calls rebuilds just those. A lost context keeps display and surface, a bad surface keeps
// display and context, and a bad display drops all three. True also covers EGL_SUCCESS, where
// nothing is dropped.
bool ESContext::handleEglError(int eglError) {
  switch (eglError) {
  case EGL_SUCCESS: return true;
  case EGL_CONTEXT_LOST:
    KLOG_WARNING << "ESContext: egl error: EGL_CONTEXT_LOST. Recreating context.";
    killContext();
    return true;
  case EGL_BAD_CONTEXT:
    KLOG_WARNING << "ESContext: egl error: EGL_BAD_CONTEXT. Recreating context.";
    killContext();
    return true;
  case EGL_BAD_DISPLAY:
    KLOG_WARNING << "ESContext: egl error: EGL_BAD_DISPLAY. Recreating display.";
    killDisplay();
    return true;
  case EGL_BAD_SURFACE:
    KLOG_WARNING << "ESContext: egl error: EGL_BAD_SURFACE. Recreating surface.";
    killSurface();
    return true;
  default: KLOG_WARNING << "ESContext: unknown egl error: " << eglError; return false;
  }
}
