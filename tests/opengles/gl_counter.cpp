// GL entry points defined in the test program: each records its call, then forwards to the driver.
#include "gl_counter.h"

#include <GLES2/gl2.h>
#include <dlfcn.h>

#include <cstdlib>

namespace test_support {
namespace {

// Defines GL functions under their own names in the test program, so calls from the engine arrive
// here, are noted in one shared Recorder while it is active, and go on to the driver. GlCallLog is
// the view tests have of that recorder: its constructor starts the recording and its destructor
// stops and empties it. The list has no lock, so recorded calls and their readers belong on one
// thread.
struct Recorder {
  bool active = false;
  std::vector<GlCall> calls;
};

// The static is built on first use, so a GL call made during static initialisation also finds it
// ready.
Recorder &recorder() {
  static Recorder r;
  return r;
}

void record(const char *name, std::initializer_list<long long> args) {
  Recorder &r = recorder();
  if (r.active)
    r.calls.push_back({name, args});
}

// RTLD_NEXT looks in the objects after this one, so it finds the driver's function; a plain lookup
// could return the wrapper itself and recurse without end.
template <class F>
F real(const char *name) {
  void *symbol = dlsym(RTLD_NEXT, name);
  if (!symbol)
    std::abort();
  return reinterpret_cast<F>(symbol);
}

} // namespace

// A second log made while one is alive wipes the first one's calls, and its destructor ends
// recording for both.
GlCallLog::GlCallLog() {
  recorder().calls.clear();
  recorder().active = true;
}

GlCallLog::~GlCallLog() {
  recorder().active = false;
  recorder().calls.clear();
}

// Refers to the live list: later GL calls can move its elements, and the destructor empties it.
// Use of() for copies that last.
const std::vector<GlCall> &GlCallLog::calls() const { return recorder().calls; }

int GlCallLog::count(const std::string &name) const {
  int n = 0;
  for (const GlCall &c : calls())
    n += c.name == name;
  return n;
}

std::vector<GlCall> GlCallLog::of(const std::string &name) const {
  std::vector<GlCall> out;
  for (const GlCall &c : calls())
    if (c.name == name)
      out.push_back(c);
  return out;
}

// Recording goes on afterwards; only the calls so far are forgotten.
void GlCallLog::reset() { recorder().calls.clear(); }

} // namespace test_support

using test_support::real;
using test_support::record;

// `params` and `args` come in their own parentheses, so their commas do not split the macro's
// arguments. What follows is recorded as long long inside braces, which accepts neither pointers
// nor floats, so those are left out: glUniform4f keeps just its location. The driver's function is
// looked up once per wrapper, at the first call.
#define FORWARD(name, params, args, ...) \
  void GL_APIENTRY name params { \
    record(#name, {__VA_ARGS__}); \
    static auto forward = real<void(GL_APIENTRY *) params>(#name); \
    forward args; \
  }

FORWARD(glBindTexture, (GLenum target, GLuint texture), (target, texture), target, texture)
FORWARD(glUseProgram, (GLuint program), (program), program)
FORWARD(glBindBuffer, (GLenum target, GLuint buffer), (target, buffer), target, buffer)
FORWARD(glActiveTexture, (GLenum texture), (texture), texture)
FORWARD(glUniform1i, (GLint location, GLint v0), (location, v0), location, v0)
FORWARD(glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3), (location, v0, v1, v2, v3),
        location)
FORWARD(glBlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor), sfactor, dfactor)
FORWARD(glEnable, (GLenum cap), (cap), cap)
FORWARD(glDisable, (GLenum cap), (cap), cap)
FORWARD(glDepthMask, (GLboolean flag), (flag), flag)
FORWARD(glStencilMask, (GLuint mask), (mask), mask)
FORWARD(glColorMask, (GLboolean r, GLboolean g, GLboolean b, GLboolean a), (r, g, b, a), r, g, b, a)
FORWARD(glViewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height), x, y, width, height)
FORWARD(glDrawElements, (GLenum mode, GLsizei count, GLenum type, const void *indices), (mode, count, type, indices),
        mode, count, type)
FORWARD(glTexImage2D,
        (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format,
         GLenum type, const void *pixels),
        (target, level, internalformat, width, height, border, format, type, pixels), internalformat, width, height,
        format, type)
FORWARD(glTexSubImage2D,
        (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format,
         GLenum type, const void *pixels),
        (target, level, xoffset, yoffset, width, height, format, type, pixels), xoffset, yoffset, width, height, format,
        type)
FORWARD(glPixelStorei, (GLenum pname, GLint param), (pname, param), pname, param)
FORWARD(glBufferData, (GLenum target, GLsizeiptr size, const void *data, GLenum usage), (target, size, data, usage),
        target, size, usage)
FORWARD(glDeleteTextures, (GLsizei n, const GLuint *textures), (n, textures), n)
FORWARD(glDeleteShader, (GLuint shader), (shader), shader)
FORWARD(glDeleteProgram, (GLuint program), (program), program)

GLuint GL_APIENTRY glCreateShader(GLenum type) {
  // Written out because FORWARD handles functions that return nothing.
  static auto forward = real<GLuint(GL_APIENTRY *)(GLenum)>("glCreateShader");
  const GLuint shader = forward(type);
  // Recorded after forwarding, unlike the others, because the new shader's name is one of the
  // values kept.
  record("glCreateShader", {type, shader});
  return shader;
}
