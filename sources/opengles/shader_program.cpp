// The renderer's shader programs: embedded sources, placeholder filling, build and release.
#include "opengles/shader_program.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/log.h"
#include "opengles/es_context.h"
#include "opengles/esshader.h"
#include "opengles/render_state.h"

namespace opengles {

namespace shader_source {

// Adjacent string literals are joined at compile time, so these macros splice blocks of GLSL into
// a source. The KORVANE_TRANSFORM_ macros read c_zero and c_one, so this block has to come before
// them in a shader.
#define KORVANE_VERTEX_CONSTANTS \
  "const float c_one = 1.0;\n" \
  "const float c_zero = 0.0;\n"

// The placeholders are filled by prepareVertexSource, and the text is not valid GLSL until then.
// Pixel positions are scaled to a span of 2 and shifted by c_centerize. With a height of 480 and
// no mirroring, y is scaled by -2/480 and shifted by +1, so y 0 lands at 1 and y 480 at -1. With
// mirroring both signs flip, so y 0 lands at -1 and y 480 at 1.
#define KORVANE_SCREEN_TRANSFORM \
  "const vec4 c_centerize = vec4(-1.0, #mirrored#1.0, 0.0, 0.0);\n" \
  "const vec4 c_posTransform = vec4(#transX#, #transY#, 1.0, 1.0);\n"

// The y offset is fixed at -1.0 and there is no #mirrored# token, so this block only fits a
// positive y scale. That is why buildBackDrawPrograms passes true for mirroring: with a negative
// scale, y 0 to height would land at -1 to -3, outside the clip range.
#define KORVANE_BACK_TRANSFORM \
  "const vec4 c_centerize = vec4(-1.0, -1.0, 0.0, 0.0);\n" \
  "const vec4 c_posTransform = vec4(#transX#, #transY#, 1.0, 1.0);\n"

// Only xyz is taken from the attribute, and w is forced to 1, so no perspective divide changes the
// result. The transform has 1.0 for z and 0.0 as its offset, so the caller's z reaches clip space
// unchanged.
#define KORVANE_TRANSFORM_XYZ \
  "  vec4 position = vec4(c_zero, c_zero, c_one, c_one);\n" \
  "  position.xyz = a_position.xyz;\n" \
  "  gl_Position = position * c_posTransform + c_centerize;\n"

// The z of a_position is ignored and stays at c_one, which puts the geometry on the far clip
// plane. Reading just .xy lets the same text work for vec3 and vec4 attributes.
#define KORVANE_TRANSFORM_XY \
  "  vec4 position = vec4(c_zero, c_zero, c_one, c_one);\n" \
  "  position.xy = a_position.xy;\n" \
  "  gl_Position = position * c_posTransform + c_centerize;\n"

const char *const mainVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n" KORVANE_VERTEX_CONSTANTS KORVANE_SCREEN_TRANSFORM "void main()\n"
    "{\n" KORVANE_TRANSFORM_XYZ "  v_texCoord = a_texCoord;\n"
    "}\n";

// Carries two coordinate sets for screenLightFragment: v_texScreenCoord is where the texture is
// sampled, while v_texCoord is used only to measure distance from the light's centre.
const char *const screenCoordVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "attribute vec2 a_texScreenCoord;\n"
    "varying vec2 v_texCoord;\n"
    "varying vec2 v_texScreenCoord;\n" KORVANE_VERTEX_CONSTANTS KORVANE_SCREEN_TRANSFORM "void main()\n"
    "{\n" KORVANE_TRANSFORM_XYZ "  v_texCoord = a_texCoord;\n"
    "  v_texScreenCoord = a_texScreenCoord;\n"
    "}\n";

const char *const vertexColorVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "attribute vec4 a_gammaColor;\n"
    "varying vec2 v_texCoord;\n"
    "varying vec4 v_gammaColor;\n" KORVANE_VERTEX_CONSTANTS KORVANE_SCREEN_TRANSFORM "void main()\n"
    "{\n" KORVANE_TRANSFORM_XYZ "  v_texCoord = a_texCoord;\n"
    "  v_gammaColor = a_gammaColor;\n"
    "}\n";

const char *const backVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "varying vec2 v_texCoord;\n" KORVANE_VERTEX_CONSTANTS KORVANE_BACK_TRANSFORM "void main()\n"
    "{\n" KORVANE_TRANSFORM_XYZ "  v_texCoord = a_texCoord;\n"
    "}\n";

const char *const backVertexColorVertex =
    "attribute vec4 a_position;\n"
    "attribute vec2 a_texCoord;\n"
    "attribute vec4 a_gammaColor;\n"
    "varying vec2 v_texCoord;\n"
    "varying vec4 v_gammaColor;\n" KORVANE_VERTEX_CONSTANTS KORVANE_BACK_TRANSFORM "void main()\n"
    "{\n" KORVANE_TRANSFORM_XYZ "  v_texCoord = a_texCoord;\n"
    "  v_gammaColor = a_gammaColor;\n"
    "}\n";

// Positions are already in clip space, as in topDownQuad and bottomUpQuad. There are no
// placeholders to fill, so the steps using this source set transformed to false and do not depend
// on the target size.
const char *const passThroughVertex = "attribute vec4 a_position;\n"
                                      "attribute vec2 a_texCoord;\n"
                                      "varying vec2 v_texCoord;\n" KORVANE_VERTEX_CONSTANTS "void main()\n"
                                      "{\n"
                                      "  gl_Position = vec4(a_position.x, a_position.y, c_one, c_one);\n"
                                      "  v_texCoord = a_texCoord;\n"
                                      "}\n";

const char *const positionOnlyVertex =
    "attribute vec4 a_position;\n" KORVANE_VERTEX_CONSTANTS KORVANE_SCREEN_TRANSFORM "void main()\n"
    "{\n" KORVANE_TRANSFORM_XY "}\n";

const char *const untexturedColorVertex =
    "attribute vec3 a_position;\n"
    "attribute vec4 a_color;\n"
    "varying vec4 v_color;\n" KORVANE_VERTEX_CONSTANTS KORVANE_SCREEN_TRANSFORM "void main()\n"
    "{\n" KORVANE_TRANSFORM_XY "  v_color = a_color;\n"
    "}\n";

// The precision argument must be a string literal, because it is joined to its neighbours. The
// varying's name and type have to match v_texCoord in the vertex source, or the program will not
// link when the fragment shader uses it.
#define KORVANE_FRAGMENT_HEAD(floatPrecision) \
  "precision " floatPrecision " float;\n" \
  "precision lowp int;\n" \
  "varying vec2 v_texCoord;\n" \
  "uniform lowp sampler2D s_texture;\n"

const char *const modulatedFragment = KORVANE_FRAGMENT_HEAD("lowp") "uniform lowp vec4 u_gammaColor;\n"
                                                                    "void main()\n"
                                                                    "{\n"
                                                                    "  gl_FragColor = texture2D(s_texture, "
                                                                    "v_texCoord) * u_gammaColor;\n"
                                                                    "}\n";

// The specular colour is added to all four channels, so output alpha is texel.a * diffuse.a +
// specular.a. A non-zero specular alpha therefore makes transparent texels visible under alpha
// blending.
const char *const diffuseSpecularFragment = KORVANE_FRAGMENT_HEAD(
    "lowp") "uniform lowp vec4 u_diffuseColor;\n"
            "uniform lowp vec4 u_specularColor;\n"
            "void main()\n"
            "{\n"
            "  gl_FragColor = texture2D(s_texture, v_texCoord) * u_diffuseColor + u_specularColor;\n"
            "}\n";

// Only the alpha of u_gammaColor has an effect here. The texture's rgb passes through untinted,
// unlike in modulatedFragment.
const char *const alphaModulatedFragment = KORVANE_FRAGMENT_HEAD("mediump") "uniform lowp vec4 u_gammaColor;\n"
                                                                            "void main()\n"
                                                                            "{\n"
                                                                            "  vec4 texel = texture2D(s_texture, "
                                                                            "v_texCoord);\n"
                                                                            "  texel.a = texel.a * u_gammaColor.a;\n"
                                                                            "  gl_FragColor = texel;\n"
                                                                            "}\n";

const char *const plainFragment = KORVANE_FRAGMENT_HEAD("mediump") "void main()\n"
                                                                   "{\n"
                                                                   "  gl_FragColor = texture2D(s_texture, "
                                                                   "v_texCoord);\n"
                                                                   "}\n";

// For an 8-bit alpha the cut-off falls between 10 and 11: 10/255 is about 0.039 and is discarded,
// 11/255 is about 0.043 and is kept. A discarded fragment also leaves depth and stencil untouched,
// which blending alone would not achieve.
const char *const alphaTestedFragment = KORVANE_FRAGMENT_HEAD("mediump") "void main()\n"
                                                                         "{\n"
                                                                         "  vec4 texel = texture2D(s_texture, "
                                                                         "v_texCoord);\n"
                                                                         "  if (texel.a < 0.04)\n"
                                                                         "    discard;\n"
                                                                         "  gl_FragColor = texel;\n"
                                                                         "}\n";

// Points at the same text as plainFragment, so an edit there changes both screen-quad copy
// programs too.
const char *const screenCopyFragment = plainFragment;

const char *const screenModulatedFragment = KORVANE_FRAGMENT_HEAD("mediump") "uniform lowp vec4 u_gammaColor;\n"
                                                                             "void main()\n"
                                                                             "{\n"
                                                                             "  gl_FragColor = texture2D(s_texture, "
                                                                             "v_texCoord) * u_gammaColor;\n"
                                                                             "}\n";

// The light falls off with the squared length of v_texCoord, and the alpha of u_gammaColor sets
// its reach. With alpha 0.5 the factor at the centre is 1/0.5 - 1 = 1 times the colour. It reaches
// 0 where the squared length is 0.5 and is negative beyond that.
const char *const screenLightFragment =
    KORVANE_FRAGMENT_HEAD("lowp") "varying vec2 v_texScreenCoord;\n"
                                  "uniform lowp vec4 u_gammaColor;\n"
                                  "uniform lowp vec3 u_gammaSpecular;\n"
                                  "void main()\n"
                                  "{\n"
                                  "  vec4 base = texture2D(s_texture, v_texScreenCoord);\n"
                                  "  vec3 light = u_gammaColor.rgb / (dot(v_texCoord, v_texCoord) + u_gammaColor.a)"
                                  " - u_gammaColor.rgb;\n"
                                  "  gl_FragColor = vec4(base.rgb * light, base.a);\n"
                                  "}\n";

// Declares the local variable texel, which the statement after the macro reads, so it can be used
// once per main(). Only an alpha of exactly 0 is dropped; 1/255 is still drawn.
#define KORVANE_DISCARD_AT_ZERO \
  "  vec4 texel = texture2D(s_texture, v_texCoord);\n" \
  "  if (texel.a == 0.0)\n" \
  "    discard;\n"

// Has the same shape as KORVANE_DISCARD_AT_ZERO, so the two can be swapped without touching the
// line that follows, but it also drops faint texels with an alpha under 0.04.
#define KORVANE_DISCARD_BELOW_THRESHOLD \
  "  vec4 texel = texture2D(s_texture, v_texCoord);\n" \
  "  if (texel.a < 0.04)\n" \
  "    discard;\n"

const char *const lightFragment =
    KORVANE_FRAGMENT_HEAD("lowp") "uniform lowp vec4 u_gammaColor;\n"
                                  "void main()\n"
                                  "{\n" KORVANE_DISCARD_AT_ZERO "  gl_FragColor = texel * u_gammaColor;\n"
                                  "}\n";

const char *const vertexColoredFragment =
    KORVANE_FRAGMENT_HEAD("lowp") "varying vec4 v_gammaColor;\n"
                                  "void main()\n"
                                  "{\n" KORVANE_DISCARD_AT_ZERO "  gl_FragColor = texel * v_gammaColor;\n"
                                  "}\n";

const char *const diffuseExactFragment =
    KORVANE_FRAGMENT_HEAD("lowp") "uniform lowp vec4 u_diffuseColor;\n"
                                  "void main()\n"
                                  "{\n" KORVANE_DISCARD_AT_ZERO "  gl_FragColor = texel * u_diffuseColor;\n"
                                  "}\n";

// Differs from diffuseExactFragment only in the cut-off: a texel with alpha 5/255, about 0.02, is
// drawn by that one and discarded here. The test looks at the texture's own alpha, before
// u_diffuseColor scales it.
const char *const diffuseThresholdFragment =
    KORVANE_FRAGMENT_HEAD("lowp") "uniform lowp vec4 u_diffuseColor;\n"
                                  "void main()\n"
                                  "{\n" KORVANE_DISCARD_BELOW_THRESHOLD "  gl_FragColor = texel * "
                                  "u_diffuseColor;\n"
                                  "}\n";

const char *const diffuseSpecularThresholdFragment =
    KORVANE_FRAGMENT_HEAD("lowp") "uniform lowp vec4 u_diffuseColor;\n"
                                  "uniform lowp vec4 u_specularColor;\n"
                                  "void main()\n"
                                  "{\n" KORVANE_DISCARD_BELOW_THRESHOLD
                                  "  gl_FragColor = texel * u_diffuseColor + u_specularColor;\n"
                                  "}\n";

const char *const diffuseSpecularExactFragment =
    KORVANE_FRAGMENT_HEAD("lowp") "uniform lowp vec4 u_diffuseColor;\n"
                                  "uniform lowp vec4 u_specularColor;\n"
                                  "void main()\n"
                                  "{\n" KORVANE_DISCARD_AT_ZERO "  gl_FragColor = texel * "
                                  "u_diffuseColor + u_specularColor;\n"
                                  "}\n";

// Takes its colour from a uniform, so one colour applies to a whole draw call.
// UntexturedProgram::init looks up u_color by this name when colorIsAttribute is false.
const char *const solidColorFragment = "precision lowp float;\n"
                                       "uniform vec4 u_color;\n"
                                       "void main()\n"
                                       "{\n"
                                       "  gl_FragColor = u_color;\n"
                                       "}\n";

const char *const untexturedColorFragment = "precision lowp float;\n"
                                            "varying vec4 v_color;\n"
                                            "void main()\n"
                                            "{\n"
                                            "  gl_FragColor = v_color;\n"
                                            "}\n";

const char *const backBufferFragment =
    KORVANE_FRAGMENT_HEAD("mediump") "void main()\n"
                                     "{\n" KORVANE_DISCARD_AT_ZERO "  gl_FragColor = texel;\n"
                                     "}\n";

} // namespace shader_source

namespace {

// The quads list their corners around the edge: top left, bottom left, bottom right, top right.
// Read as a triangle strip, 0, 1, 3, 2 gives triangles 0-1-3 and 1-3-2, which together cover the
// quad.
const GLushort quadIndices[quadIndexCount] = {0, 1, 3, 2};
// Four floats per vertex: clip-space x and y, then texture u and v. The top edge (y 1) has v 0
// here and v 1 in bottomUpQuad, so the two differ only in vertical flipping.
const float topDownQuad[16] = {-1, 1, 0, 0, -1, -1, 0, 1, 1, -1, 1, 1, 1, 1, 1, 0};
const float bottomUpQuad[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1};

// Takes one share of a buffer and creates it for the first holder. Later calls only count, and
// their data and size are ignored, so a given SharedBuffer must always be used with the same
// contents. Pair each call with one dropBuffer.
void holdBuffer(SharedBuffer &buffer, GLenum target, const void *data, GLsizeiptr size) {
  if (buffer.name == 0) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    buffer.name = name;
    // Binding goes through the state cache rather than straight to GL, so that the mirrored
    // binding stays true. The new buffer is left bound afterwards.
    if (target == GL_ELEMENT_ARRAY_BUFFER)
      renderState().bindElementArrayBuffer(int(name));
    else
      renderState().bindArrayBuffer(int(name));
    // glBufferData fills whatever is bound to the target, so it has to follow the bind above.
    glBufferData(target, size, data, GL_STATIC_DRAW);
  }
  ++buffer.holders;
}

// Gives back one share; the GL buffer goes away with the last one. If three programs hold it, the
// first two calls only lower the count from 3 to 1.
void dropBuffer(SharedBuffer &buffer) {
  // An extra drop is ignored, so the count cannot go below zero and upset a later holdBuffer.
  if (buffer.holders <= 0)
    return;
  if (--buffer.holders == 0 && buffer.name != 0) {
    const GLuint name = buffer.name;
    glDeleteBuffers(1, &name);
    // GL may hand out the deleted name again, so the cache has to forget it before another buffer
    // is created.
    renderState().bufferDeleted(int(name));
    // Name 0 is what makes the next holdBuffer create and fill the buffer anew.
    buffer.name = 0;
  }
}

// Works on the caller's own field and sets it to 0. This makes a second release a no-op and marks
// the owner as not built.
void deleteProgram(int &program) {
  if (program == 0)
    return;
  glDeleteProgram(GLuint(program));
  renderState().programDeleted(program);
  program = 0;
}

// Replaces the first occurrence of `needle`.
void replaceFirst(std::string &text, const char *needle, const char *replacement) {
  // Only one occurrence is replaced, which is enough because each placeholder appears once in a
  // source. A missing one leaves the text as it is; the back-draw sources, which have no
  // #mirrored#, depend on that.
  const std::size_t at = text.find(needle);
  if (at != std::string::npos)
    text.replace(at, std::strlen(needle), replacement);
}

} // namespace

// Does nothing after an explicit release, because program is then already 0.
ShaderProgram::~ShaderProgram() { ShaderProgram::release(); }

// Builds the program, looks up the common locations and takes one share of the index buffer. The
// old program name is overwritten without being deleted, so a built object needs release before
// another init.
bool ShaderProgram::init(const char *vertexSource, const char *fragmentSource) {
  program = int(esLoadProgram(vertexSource, fragmentSource));
  if (program == 0) {
    // A failed build leaves program at 0 and holds no buffer share, which keeps release in
    // balance.
    positionLocation = texCoordLocation = textureLocation = extra1 = extra2 = 0;
    return false;
  }
  // GL returns -1 for a name that is not active in the linked program, so a location may be -1
  // even though init succeeds.
  positionLocation = glGetAttribLocation(GLuint(program), "a_position");
  texCoordLocation = glGetAttribLocation(GLuint(program), "a_texCoord");
  textureLocation = glGetUniformLocation(GLuint(program), "s_texture");
  holdBuffer(quadIndexBuffer(), GL_ELEMENT_ARRAY_BUFFER, quadIndices, sizeof quadIndices);
  return true;
}

void ShaderProgram::release() {
  // Only a built program holds a share of the index buffer.
  if (program != 0)
    dropBuffer(quadIndexBuffer());
  // Has to come last: it sets program to 0, and the check above uses that field to tell whether a
  // share is held.
  deleteProgram(program);
}

// Runs before the base destructor and leaves program at 0, so the base class's own release finds
// nothing left and the index buffer share is dropped only once.
ScreenQuadProgram::~ScreenQuadProgram() { ScreenQuadProgram::release(); }

// The base build comes first so that a failure takes no quad buffer shares. After success the
// object holds three shares: the indices and both quads.
bool ScreenQuadProgram::init(const char *vertexSource, const char *fragmentSource) {
  if (!ShaderProgram::init(vertexSource, fragmentSource))
    return false;
  holdBuffer(topDownQuadBuffer(), GL_ARRAY_BUFFER, topDownQuad, sizeof topDownQuad);
  holdBuffer(bottomUpQuadBuffer(), GL_ARRAY_BUFFER, bottomUpQuad, sizeof bottomUpQuad);
  return true;
}

// The quad shares go back before the base release, which resets the program field that this check
// depends on.
void ScreenQuadProgram::release() {
  if (program != 0) {
    dropBuffer(topDownQuadBuffer());
    dropBuffer(bottomUpQuadBuffer());
  }
  ShaderProgram::release();
}

UntexturedProgram::~UntexturedProgram() { release(); }

// colorIsAttribute must agree with the shader pair: true for a per-vertex a_color, false for the
// uniform u_color. A mismatch is not reported; colorLocation simply becomes -1. No shared buffers
// are held, so release only deletes the program.
bool UntexturedProgram::init(const char *vertexSource, const char *fragmentSource, bool colorIsAttribute) {
  program = int(esLoadProgram(vertexSource, fragmentSource));
  if (program == 0) {
    positionLocation = colorLocation = 0;
    return false;
  }
  positionLocation = glGetAttribLocation(GLuint(program), "a_position");
  colorLocation = colorIsAttribute ? glGetAttribLocation(GLuint(program), "a_color")
                                   : glGetUniformLocation(GLuint(program), "u_color");
  return true;
}

void UntexturedProgram::release() { deleteProgram(program); }

// One buffer for the whole process, created on first use. Its holder count spans the renderer and
// the back-draw programs, so releasing one set does not delete it while the other is still built.
SharedBuffer &quadIndexBuffer() {
  static SharedBuffer buffer;
  return buffer;
}

SharedBuffer &topDownQuadBuffer() {
  static SharedBuffer buffer;
  return buffer;
}

SharedBuffer &bottomUpQuadBuffer() {
  static SharedBuffer buffer;
  return buffer;
}

// Returned by reference, so a caller can replace the type and later readers will see the new
// value.
int &floatType() {
  static int type = GL_FLOAT;
  return type;
}

// Each object is constructed on the first call of its accessor, not at program start. The step
// tables store the accessors' addresses and so create no program objects themselves.
#define KORVANE_PROGRAM_ACCESSOR(Type, name) \
  Type &name() { \
    static Type object; \
    return object; \
  }

KORVANE_PROGRAM_ACCESSOR(ShaderProgram, modulatedProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, diffuseSpecularProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, modulatedProgramB)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, alphaModulatedProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, plainProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, alphaTestedProgram)
KORVANE_PROGRAM_ACCESSOR(ScreenQuadProgram, screenQuadProgram)
KORVANE_PROGRAM_ACCESSOR(ScreenQuadProgram, screenQuadProgramB)
KORVANE_PROGRAM_ACCESSOR(ScreenQuadProgram, screenModulatedProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, screenLightProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, lightProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, vertexColoredProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, diffuseExactProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, diffuseThresholdProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, diffuseSpecularThresholdProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, diffuseSpecularExactProgram)
KORVANE_PROGRAM_ACCESSOR(UntexturedProgram, solidColorProgram)
KORVANE_PROGRAM_ACCESSOR(UntexturedProgram, untexturedColorProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, backBufferProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, backVertexColoredProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, backDiffuseProgram)
KORVANE_PROGRAM_ACCESSOR(ShaderProgram, backDiffuseSpecularProgram)

#undef KORVANE_PROGRAM_ACCESSOR

STRING prepareVertexSource(const char *source, float width, float height, bool mirrored, const char *format) {
  // Clip space is 2 units wide, so a width of 800 gives 0.0025 per pixel. Width and height must
  // not be zero, because the quotients are written into the shader as constants.
  const float sx = 2.0f / width;
  // The sign has to agree with the #mirrored# replacement below, since both derive from the same
  // flag. A height of 480 gives -0.0041667 unmirrored and 0.0041667 mirrored.
  const float sy = (mirrored ? 2.0f : -2.0f) / height;
  char x[64];
  char y[64];
  // The format must take exactly one double and produce a plain decimal, because the result
  // becomes a GLSL literal.
  std::snprintf(x, sizeof x, format, double(sx));
  std::snprintf(y, sizeof y, format, double(sy));
  std::string text(source);
  replaceFirst(text, "#mirrored#", mirrored ? "-" : "");
  replaceFirst(text, "#transX#", x);
  replaceFirst(text, "#transY#", y);
  return STRING(text.data(), unsigned(text.size()));
}

namespace {

// Tells lookupExtra which GL query to use, since uniforms and attributes have separate sets of
// locations.
enum class Extra { None, Uniform, Attribute };

// One row per textured program, read by buildTextured. The program is reached through an accessor
// function, and name serves only for the log message.
struct TexturedStep {
  const char *name;
  ShaderProgram &(*program)();
  const char *vertex;
  const char *fragment;
  // When false, the vertex source goes to the compiler as it stands and the target size is
  // ignored.
  bool transformed;
  Extra kind1;
  // May be null only when the matching kind is None, because lookupExtra passes it on to GL
  // otherwise.
  const char *extra1;
  Extra kind2;
  const char *extra2;
};

// These wrappers exist for their return type: a pointer to a function returning ScreenQuadProgram
// & does not convert to one returning ShaderProgram &.
ShaderProgram &screenQuadAsTextured() { return screenQuadProgram(); }
ShaderProgram &screenQuadBAsTextured() { return screenQuadProgramB(); }
ShaderProgram &screenModulatedAsTextured() { return screenModulatedProgram(); }

namespace src = shader_source;

// Rows are built in this order, and building stops at the first failure. What extra1 and extra2
// hold differs by row: screenLightProgram has a uniform and an attribute location, while
// alphaModulatedProgram gets the same uniform in both.
const TexturedStep rendererSteps[] = {
    {"modulatedProgram", modulatedProgram, src::mainVertex, src::modulatedFragment, true, Extra::Uniform,
     "u_gammaColor", Extra::None, nullptr},
    {"diffuseSpecularProgram", diffuseSpecularProgram, src::mainVertex, src::diffuseSpecularFragment, true,
     Extra::Uniform, "u_diffuseColor", Extra::Uniform, "u_specularColor"},
    {"modulatedProgramB", modulatedProgramB, src::mainVertex, src::modulatedFragment, true, Extra::Uniform,
     "u_gammaColor", Extra::None, nullptr},
    {"alphaModulatedProgram", alphaModulatedProgram, src::mainVertex, src::alphaModulatedFragment, true, Extra::Uniform,
     "u_gammaColor", Extra::Uniform, "u_gammaColor"},
    {"plainProgram", plainProgram, src::mainVertex, src::plainFragment, true, Extra::Uniform, "u_gammaColor",
     Extra::None, nullptr},
    {"alphaTestedProgram", alphaTestedProgram, src::mainVertex, src::alphaTestedFragment, true, Extra::Uniform,
     "u_gammaColor", Extra::None, nullptr},
    {"screenQuadProgram", screenQuadAsTextured, src::passThroughVertex, src::screenCopyFragment, false, Extra::None,
     nullptr, Extra::None, nullptr},
    {"screenQuadProgramB", screenQuadBAsTextured, src::passThroughVertex, src::screenCopyFragment, false, Extra::None,
     nullptr, Extra::None, nullptr},
    {"screenModulatedProgram", screenModulatedAsTextured, src::passThroughVertex, src::screenModulatedFragment, false,
     Extra::Uniform, "u_gammaColor", Extra::None, nullptr},
    {"screenLightProgram", screenLightProgram, src::screenCoordVertex, src::screenLightFragment, true, Extra::Uniform,
     "u_gammaColor", Extra::Attribute, "a_texScreenCoord"},
    {"lightProgram", lightProgram, src::mainVertex, src::lightFragment, true, Extra::Uniform, "u_gammaColor",
     Extra::None, nullptr},
    {"vertexColoredProgram", vertexColoredProgram, src::vertexColorVertex, src::vertexColoredFragment, true,
     Extra::Attribute, "a_gammaColor", Extra::None, nullptr},
    {"diffuseExactProgram", diffuseExactProgram, src::mainVertex, src::diffuseExactFragment, true, Extra::Uniform,
     "u_diffuseColor", Extra::None, nullptr},
    {"diffuseThresholdProgram", diffuseThresholdProgram, src::mainVertex, src::diffuseThresholdFragment, true,
     Extra::Uniform, "u_diffuseColor", Extra::None, nullptr},
    {"diffuseSpecularThresholdProgram", diffuseSpecularThresholdProgram, src::mainVertex,
     src::diffuseSpecularThresholdFragment, true, Extra::Uniform, "u_diffuseColor", Extra::Uniform, "u_specularColor"},
    {"diffuseSpecularExactProgram", diffuseSpecularExactProgram, src::mainVertex, src::diffuseSpecularExactFragment,
     true, Extra::Uniform, "u_diffuseColor", Extra::Uniform, "u_specularColor"},
};

// Reuses several of the renderer's fragment sources, so a change to one of those affects both
// sets. Only the vertex sources differ, with their fixed y offset.
const TexturedStep backDrawSteps[] = {
    {"backBufferProgram", backBufferProgram, src::backVertex, src::backBufferFragment, true, Extra::Uniform,
     "u_gammaColor", Extra::None, nullptr},
    {"backVertexColoredProgram", backVertexColoredProgram, src::backVertexColorVertex, src::vertexColoredFragment, true,
     Extra::Attribute, "a_gammaColor", Extra::None, nullptr},
    {"backDiffuseProgram", backDiffuseProgram, src::backVertex, src::diffuseExactFragment, true, Extra::Uniform,
     "u_diffuseColor", Extra::None, nullptr},
    {"backDiffuseSpecularProgram", backDiffuseSpecularProgram, src::backVertex, src::diffuseSpecularExactFragment, true,
     Extra::Uniform, "u_diffuseColor", Extra::Uniform, "u_specularColor"},
};

// A name the shader does not use gives -1, as u_gammaColor does for plainProgram, and GL ignores
// uniform writes to location -1.
int lookupExtra(int program, Extra kind, const char *name) {
  switch (kind) {
  case Extra::Uniform: return glGetUniformLocation(GLuint(program), name);
  case Extra::Attribute: return glGetAttribLocation(GLuint(program), name);
  case Extra::None: break;
  }
  // Without an extra the result is 0, which is also a valid location, so the value alone does not
  // show whether the program has one.
  return 0;
}

bool buildTextured(const TexturedStep &step, float width, float height, bool mirrored) {
  ShaderProgram &program = step.program();
  bool built;
  if (step.transformed) {
    // The filled text lives in this local until init returns, which keeps the c_str pointer valid
    // during compilation. Seven decimals limit the rounding error: 2/1920 becomes 0.0010417, so x
    // 1920 lands at about 1.00006.
    const STRING vertex = prepareVertexSource(step.vertex, width, height, mirrored, "%.7f");
    built = program.init(vertex.c_str(), step.fragment);
  } else {
    built = program.init(step.vertex, step.fragment);
  }
  if (!built) {
    KLOG_ERROR << "Shader program " << step.name << " could not be built";
    return false;
  }
  // These lookups need the linked program, so they come after init, which does not set the extras
  // on success.
  program.extra1 = lookupExtra(program.program, step.kind1, step.extra1);
  program.extra2 = lookupExtra(program.program, step.kind2, step.extra2);
  return true;
}

bool buildUntextured(UntexturedProgram &program, const char *name, const char *vertex, const char *fragment,
                     bool colorIsAttribute, float width, float height, bool mirrored) {
  // Six decimals here against seven for the textured programs: 2/1920 becomes 0.001042, so x 1920
  // lands at about 1.0006.
  const STRING source = prepareVertexSource(vertex, width, height, mirrored, "%.6f");
  if (program.init(source.c_str(), fragment, colorIsAttribute))
    return true;
  KLOG_ERROR << "Shader program " << name << " could not be built";
  return false;
}

} // namespace

// Builds the whole renderer set or leaves none of it. The draw size is written into the shaders as
// constants, so a new size takes effect only after the programs are released and built again.
bool buildRendererPrograms(bool offscreenMode) {
  // The projection's mirroring is fixed by the first build of the process.
  static const bool mirrored = offscreenMode;
  // The context is dereferenced at once, so it must already exist, with its draw size set.
  const ESContext *context = instance_context::getChecked();
  const float width = float(context->drawWidth);
  const float height = float(context->drawHeight);
  bool built = true;
  for (const TexturedStep &step : rendererSteps) {
    // The assignment inside the condition is intended: built keeps the result after the loop, so
    // the steps below can see a failure.
    if (!(built = buildTextured(step, width, height, mirrored)))
      break;
  }
  // The && skips this build once an earlier one has failed. The two untextured programs are built
  // apart from the table because their type and init arguments differ.
  built = built && buildUntextured(solidColorProgram(), "solidColorProgram", src::positionOnlyVertex,
                                   src::solidColorFragment, false, width, height, mirrored);
  built = built && buildUntextured(untexturedColorProgram(), "untexturedColorProgram", src::untexturedColorVertex,
                                   src::untexturedColorFragment, true, width, height, mirrored);
  // The cleanup may cover programs that were never reached; their program field is 0, so releasing
  // them does nothing.
  if (!built)
    releaseRendererPrograms();
  return built;
}

// Can be called after a partial build or twice in a row, because an unbuilt program is skipped.
void releaseRendererPrograms() {
  for (const TexturedStep &step : rendererSteps)
    step.program().release();
  solidColorProgram().release();
  untexturedColorProgram().release();
}

bool buildBackDrawPrograms(int width, int height) {
  // Checked before any GL work, because the size becomes a divisor in prepareVertexSource.
  if (width <= 0 || height <= 0) {
    KLOG_ERROR << "Back-draw programs need a positive target size, got " << width << " x " << height;
    return false;
  }
  for (const TexturedStep &step : backDrawSteps) {
    // Back-draw targets keep their first row at texture coordinate 0: y grows upwards.
    if (!buildTextured(step, float(width), float(height), true)) {
      // Undoes the steps already built, so a failure never leaves a partial set behind. The
      // renderer's programs are not affected.
      releaseBackDrawPrograms();
      return false;
    }
  }
  return true;
}

// Gives back the back-draw programs' index buffer shares; the buffer itself stays while renderer
// programs still hold it.
void releaseBackDrawPrograms() {
  for (const TexturedStep &step : backDrawSteps)
    step.program().release();
}

} // namespace opengles
