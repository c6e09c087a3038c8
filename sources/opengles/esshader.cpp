// Shader compile and program link with the driver's info logs.
#include "opengles/esshader.h"

#include <GLES2/gl2.h>

#include <vector>

#include "core/log.h"

// Needs a current GL context. On success the caller owns the shader and must delete it; on failure
// it is already deleted.
unsigned int esLoadShader(unsigned int type, const char *source) {
  const GLuint shader = glCreateShader(type);
  if (shader == 0)
    return 0;
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint compiled = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
  if (compiled)
    return shader;
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  // The reported length includes the terminating null, so 1 or less means there is no text. The
  // spare zeroed byte keeps the buffer terminated.
  if (length > 1) {
    std::vector<char> info(std::size_t(length) + 1, '\0');
    glGetShaderInfoLog(shader, length, nullptr, info.data());
    KLOG_ERROR << "Error compiling shader:\n" << info.data() << "\n";
  }
  glDeleteShader(shader);
  return 0;
}

// Each early return must delete what was made before it, as no program holds the shaders yet. The
// caller owns the returned program.
unsigned int esLoadProgram(const char *vertexSource, const char *fragmentSource) {
  const GLuint vertex = esLoadShader(GL_VERTEX_SHADER, vertexSource);
  if (vertex == 0)
    return 0;
  const GLuint fragment = esLoadShader(GL_FRAGMENT_SHADER, fragmentSource);
  if (fragment == 0) {
    glDeleteShader(vertex);
    return 0;
  }
  const GLuint program = glCreateProgram();
  if (program == 0) {
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    return 0;
  }
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // Flagged for deletion now; they go with the program.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  // A linked program returns without its log being read, so driver warnings on success are not
  // logged.
  if (linked)
    return program;
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  if (length > 1) {
    std::vector<char> info(std::size_t(length) + 1, '\0');
    glGetProgramInfoLog(program, length, nullptr, info.data());
    KLOG_ERROR << "Error linking program:\n" << info.data() << "\n";
  }
  // Also frees both shaders, which are flagged for deletion and still attached.
  glDeleteProgram(program);
  return 0;
}
