// The OpenGL ES renderer object: construction makes it the process's renderer.
#include "opengles/opengles.h"

OpenGLES::OpenGLES() {
  setCurrent(this);
  StartEffect(0, 0, 0, 0);
}

OpenGLES::~OpenGLES() = default;

bool OpenGLES::init() { return true; }
