// The OpenGL ES renderer object: construction makes it the process's renderer.
#include "opengles/opengles.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include "core/log.h"
#include "opengles/es_context.h"

OpenGLES::OpenGLES() {
  setCurrent(this);
  StartEffect(0, 0, 0, 0);
}

OpenGLES::~OpenGLES() = default;

bool OpenGLES::init() { return true; }

bool OpenGLES::preTact() {
  ESContext *context = instance_context::get();
  if (!context)
    return false;
  if (context->display == EGL_NO_DISPLAY || context->surface == EGL_NO_SURFACE || context->context == EGL_NO_CONTEXT) {
    // Something was dropped after an EGL error: make it again and make it current.
    if (!context->initDisplay() || !context->initSurface() || !context->initContext())
      return false;
    if (!eglMakeCurrent(context->display, context->surface, context->surface, context->context)) {
      const EGLint error = eglGetError();
      KLOG_ERROR << "OpenGLES: eglMakeCurrent failed, EGL error " << error;
      context->handleEglError(error);
      return false;
    }
  }
  if (!context->rendererReady) {
    if (!init())
      return false;
    context->rendererReady = true;
  }
  glViewport(0, 0, context->width, context->height);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

void OpenGLES::postTact(int) {
  ESContext *context = instance_context::get();
  if (!context || context->surface == EGL_NO_SURFACE)
    return;
  if (!eglSwapBuffers(context->display, context->surface)) {
    const EGLint error = eglGetError();
    KLOG_WARNING << "OpenGLES: eglSwapBuffers failed, EGL error " << error;
    context->handleEglError(error);
  }
}
