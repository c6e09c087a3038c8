// glShaderSource defined in the test program: forwards to the driver, or hands it a broken source.
#include "broken_shaders.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace graph_test {
namespace {
std::atomic<bool> g_broken{false};
} // namespace

BrokenShaders::BrokenShaders() { g_broken.store(true); }
BrokenShaders::~BrokenShaders() { g_broken.store(false); }

} // namespace graph_test

extern "C" GL_APICALL void GL_APIENTRY glShaderSource(GLuint shader, GLsizei count, const GLchar *const *string,
                                                      const GLint *length) {
  using Forward = void(GL_APIENTRY *)(GLuint, GLsizei, const GLchar *const *, const GLint *);
  static const auto forward = reinterpret_cast<Forward>(dlsym(RTLD_NEXT, "glShaderSource"));
  if (!forward)
    std::abort();
  if (graph_test::g_broken.load()) {
    static const GLchar *const broken = "this is not a shader";
    forward(shader, 1, &broken, nullptr);
    return;
  }
  forward(shader, count, string, length);
}
