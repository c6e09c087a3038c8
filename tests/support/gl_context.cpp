// Headless EGL on Mesa's surfaceless platform with a pbuffer surface.
#include "support/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <ostream>

#include "opengles/render_state.h"

namespace test_support {

namespace {

// Mesa's driver reports a false leak after eglTerminate unless it stays loaded.
void pinDriver() {
  // The initialiser of a local static runs once per process, so repeated calls cost nothing. The
  // first path that loads ends the search; RTLD_NODELETE keeps the library mapped after that, so
  // its handle need not be kept. When no path loads, the result is ignored and set-up goes on.
  static const bool pinned = [] {
    for (const char *path :
         {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
      if (dlopen(path, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE))
        return true;
    return false;
  }();
  (void)pinned;
}

} // namespace

bool prepareSharedGl(bool gles3Path) {
  HeadlessGl &gl = HeadlessGl::shared();
  if (!gl.valid())
    return false;
  opengles::renderState() = opengles::RenderState(gles3Path, true);
  gl.context().rendererReady = false;
  return true;
}

HeadlessGl &HeadlessGl::shared() {
  // Built on the first call and kept until the process exits. A failed set-up is kept too: later
  // calls return the same invalid object and do not try again.
  static HeadlessGl gl(960, 540);
  return gl;
}

// Each failing step leaves its reason in error_ and returns with valid_ still false; whatever was
// made by then stays in the members for the destructor to release.
HeadlessGl::HeadlessGl(int width, int height) {
  pinDriver();
  auto getPlatformDisplay =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error_ = "eglGetPlatformDisplayEXT missing";
    return;
  }
  EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
    error_ = "no surfaceless EGL display";
    return;
  }
  // Stored only once initialised, because the destructor terminates any display it finds here.
  context_.display = display;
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
                                     EGL_ALPHA_SIZE,
                                     8,
                                     EGL_DEPTH_SIZE,
                                     24,
                                     EGL_STENCIL_SIZE,
                                     8,
                                     EGL_NONE};
  EGLint count = 0;
  // eglChooseConfig also succeeds when nothing matches, so the count has to be checked as well.
  if (!eglChooseConfig(display, configAttributes, &context_.config, 1, &count) || count == 0) {
    error_ = "no pbuffer EGL config";
    return;
  }
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
  context_.surface = eglCreatePbufferSurface(display, context_.config, surfaceAttributes);
  if (context_.surface == EGL_NO_SURFACE) {
    error_ = "no pbuffer surface";
    return;
  }
  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
  context_.context = eglCreateContext(display, context_.config, EGL_NO_CONTEXT, contextAttributes);
  if (context_.context == EGL_NO_CONTEXT) {
    error_ = "no OpenGL ES context";
    return;
  }
  // context_.context follows whichever context is current, so this member keeps the version 3 one
  // for switching back and for destruction.
  es3Context_ = context_.context;
  if (!eglMakeCurrent(display, context_.surface, context_.surface, context_.context)) {
    error_ = "eglMakeCurrent failed";
    return;
  }
  // The size is read back from the surface, since pixel() needs the real height to flip rows.
  eglQuerySurface(display, context_.surface, EGL_WIDTH, &context_.width);
  eglQuerySurface(display, context_.surface, EGL_HEIGHT, &context_.height);
  context_.drawWidth = context_.width;
  context_.drawHeight = context_.height;
  context_.tryGles3 = true;
  context_.gles3Context = true;
  instance_context::set(&context_);
  valid_ = true;
  error_ = "";
}

HeadlessGl::~HeadlessGl() {
  if (instance_context::get() == &context_)
    instance_context::set(nullptr);
  if (context_.display == EGL_NO_DISPLAY)
    return;
  // EGL puts off destroying a context or surface while it is current, so both are released first.
  eglMakeCurrent(context_.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (es3Context_ != EGL_NO_CONTEXT)
    eglDestroyContext(context_.display, es3Context_);
  if (es2Context_ != EGL_NO_CONTEXT)
    eglDestroyContext(context_.display, es2Context_);
  if (context_.surface != EGL_NO_SURFACE)
    eglDestroySurface(context_.display, context_.surface);
  eglTerminate(context_.display);
}

bool HeadlessGl::makeCurrent(int clientVersion) {
  if (!valid_)
    return false;
  // A reference, so that a context made below lands in the member and the next call reuses it. Any
  // version other than 2 takes the version 3 slot.
  EGLContext &slot = clientVersion == 2 ? es2Context_ : es3Context_;
  if (slot == EGL_NO_CONTEXT) {
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, clientVersion, EGL_NONE};
    slot = eglCreateContext(context_.display, context_.config, EGL_NO_CONTEXT, attributes);
    if (slot == EGL_NO_CONTEXT)
      return false;
  }
  if (!eglMakeCurrent(context_.display, context_.surface, context_.surface, slot))
    return false;
  // Updated only after the switch succeeded; on failure context_ still describes the previous
  // context.
  context_.context = slot;
  context_.gles3Context = clientVersion >= 3;
  return true;
}

Rgba HeadlessGl::pixel(int x, int y) const {
  GLubyte p[4] = {};
  // GL counts rows from the bottom: with a height of 540, y = 0 reads row 539 and y = 539 reads
  // row 0. A read that fails leaves the zeros in p.
  glReadPixels(x, context_.height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
  return {p[0], p[1], p[2], p[3]};
}

void HeadlessGl::clear(float r, float g, float b, float a) const {
  // glClear honours the write masks; they go through the cache so that it stays in line with GL.
  opengles::RenderState &state = opengles::renderState();
  state.setColorMask(true);
  state.setDepthMask(true);
  state.setStencilMask(true);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

std::ostream &operator<<(std::ostream &out, const Rgba &c) {
  // Without the casts the stream would print the bytes as characters, 65 as "A".
  return out << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

} // namespace test_support
