// Textured draw routines: program choice, colour-offset uniforms and the GL draw calls.
#include "opengles/helpers.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <initializer_list>

#include "opengles/es_context.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"

namespace opengles {

namespace {

// Bit positions of the channels in a Gamma word: alpha in the top byte, blue in the lowest.
constexpr int Alpha = 24;
constexpr int Red = 16;
constexpr int Green = 8;
constexpr int Blue = 0;

// One vertex attribute of a draw: its location in the program, its number of floats, and its byte
// offset from the start of a vertex.
struct Attribute {
  int location;
  int size;
  int offset;
};

// 0 and 1 set the same blending. A value outside the listed ones, such as 3, changes nothing, so
// the draw runs with the blend state left by the one before.
void applyBlend(unsigned char blend) {
  RenderState &state = renderState();
  switch (blend) {
  case BlendOff: state.disableBlend(); break;
  case 0:
  case 1:
    state.enableBlend();
    setBlending(4, 5);
    break;
  case BlendAdditive:
    state.enableBlend();
    setBlending(2, 2);
    break;
  default: break;
  }
}

// Unit 0 is made active before the bind because drawWith points the sampler at unit 0. Call this
// before setColor, as glUniform4f writes to the program in use.
void bindAndUse(unsigned int texture, int program) {
  RenderState &state = renderState();
  state.setActiveTexture(GL_TEXTURE0);
  state.bindTexture(int(texture));
  state.useProgram(program);
}

// GL ignores a location of -1, so a program without this uniform is left unchanged.
void setColor(int location, const Color4 &c) { glUniform4f(location, c.r, c.g, c.b, c.a); }

// Attribute pointers, sampler and the draw itself; vertices are client memory unless arrayBuffer is set.
void drawWith(int samplerLocation, int arrayBuffer, unsigned int elementBuffer, const void *vertices, int stride,
              std::initializer_list<Attribute> attributes, GLenum mode, int indexCount) {
  // The array buffer must be bound before the pointers are set, since glVertexAttribPointer
  // records the current binding. Binding 0 makes the pointers plain client addresses.
  RenderState &state = renderState();
  state.bindArrayBuffer(arrayBuffer);
  state.bindElementArrayBuffer(int(elementBuffer));
  // With an array buffer bound the pointers are offsets into it.
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(vertices);
  for (const Attribute &a : attributes) {
    // A negative location means the program has no such attribute; cast to unsigned it would be an
    // invalid index.
    if (a.location < 0)
      continue;
    glVertexAttribPointer(GLuint(a.location), a.size, GLenum(floatType()), GL_FALSE, stride,
                          reinterpret_cast<const void *>(base + std::uintptr_t(a.offset)));
    glEnableVertexAttribArray(GLuint(a.location));
  }
  state.setSamplerUnitZero(samplerLocation);
  // The null pointer is an offset of 0 into the bound element buffer. Indices are 16-bit, so one
  // draw reaches vertices 0 to 65535. Client vertices are read during this call, so the callers'
  // stack arrays live long enough.
  glDrawElements(mode, indexCount, GL_UNSIGNED_SHORT, nullptr);
}

// A vertex is 5 floats, so the stride is 20 bytes and the texture coordinates start at byte 12,
// after x, y and z.
void drawQuadWith(const ShaderProgram &program, const float vertices[20]) {
  drawWith(program.textureLocation, 0, quadIndexBuffer().name, vertices, 20,
           {{program.positionLocation, 3, 0}, {program.texCoordLocation, 2, 12}}, GL_TRIANGLE_STRIP, quadIndexCount);
}

// Corners run round the rectangle, not in strip order, and the index buffer has to allow for that.
// quadVertices pairs texture corners with them by index, so both orders must change together. z1
// goes to the y1 edge and z2 to the y2 edge.
void rectPoints(Point3 points[4], float z1, float z2, const FLOAT_RECT &rect) {
  points[0] = {rect.x1, rect.y1, z1};
  points[1] = {rect.x1, rect.y2, z2};
  points[2] = {rect.x2, rect.y2, z2};
  points[3] = {rect.x2, rect.y1, z1};
}

} // namespace

// Turns texels into the 0 to 1 range: a source from x 64 to 128 in a 256 wide texture gives s from
// 0.25 to 0.5. Width and height must not be 0.
void quadVertices(float out[20], int width, int height, const Point3 points[4], const FLOAT_RECT &source) {
  const float s1 = source.x1 / float(width), t1 = source.y1 / float(height);
  const float s2 = source.x2 / float(width), t2 = source.y2 / float(height);
  const float st[4][2] = {{s1, t1}, {s1, t2}, {s2, t2}, {s2, t1}};
  for (int i = 0; i < 4; ++i) {
    float *v = out + i * 5;
    v[0] = points[i].x;
    v[1] = points[i].y;
    v[2] = points[i].z;
    v[3] = st[i][0];
    v[4] = st[i][1];
  }
}

// Channels are signed offsets, and 0 leaves a colour unchanged: -51 gives a factor of 0.8, 51
// gives 1.2, and -255 gives 0.
Color4 diffuseColor(const Gamma &gamma) {
  return {1.0f + float(gamma.channel(Red)) / 255.0f, 1.0f + float(gamma.channel(Green)) / 255.0f,
          1.0f + float(gamma.channel(Blue)) / 255.0f, 1.0f + float(gamma.channel(Alpha)) / 255.0f};
}

// Reads the add word alone, so negative offsets have no effect here. A word of 0x00FF8000 gives
// red 1.0, green 0.502 and blue 0.
Color4 specularColor(const Gamma &gamma) {
  return {float((gamma.positive >> Red) & 0xFF) / 255.0f, float((gamma.positive >> Green) & 0xFF) / 255.0f,
          float((gamma.positive >> Blue) & 0xFF) / 255.0f, 0.0f};
}

// Darkening can be done by the multiplying diffuse colour, while brightening is kept for the
// specular colour. With red -51 and green 51, the diffuse part takes the -51 on top of base and
// the specular part takes the 51.
ColorKey splitGamma(const Gamma &offset, const Gamma &base) {
  Gamma negative;
  Gamma positive;
  for (int shift = 0; shift < 32; shift += 8) {
    // Walks the four bytes from blue at shift 0 to alpha at shift 24.
    const int value = offset.channel(shift);
    if (value < 0)
      negative.setChannel(shift, value);
    else
      positive.setChannel(shift, value);
  }
  return {negative + base, positive};
}

// Blending stays as the caller set it. The specular half of the key is not used here;
// drawTexturedMeshSpecular handles it.
void drawTexturedMesh(unsigned int texture, int width, int height, const Point3 points[4], const FLOAT_RECT &source,
                      const ColorKey &key, bool alpha, bool modulate) {
  const ShaderProgram &program = alpha && modulate ? modulatedProgram()
                                 : alpha           ? alphaModulatedProgram()
                                 : modulate        ? modulatedProgramB()
                                                   : plainProgram();
  bindAndUse(texture, program.program);
  // With neither flag the plain program is in use and the key has no effect on the draw.
  if (alpha || modulate)
    setColor(program.extra1, diffuseColor(key.diffuse));
  float vertices[20];
  quadVertices(vertices, width, height, points, source);
  drawQuadWith(program, vertices);
}

void drawTexturedMeshSpecular(unsigned int texture, int width, int height, const Point3 points[4],
                              const FLOAT_RECT &source, const ColorKey &key) {
  const ShaderProgram &program = diffuseSpecularProgram();
  bindAndUse(texture, program.program);
  setColor(program.extra1, diffuseColor(key.diffuse));
  if (key.specular.positive != 0)
    setColor(program.extra2, specularColor(key.specular));
  float vertices[20];
  quadVertices(vertices, width, height, points, source);
  drawQuadWith(program, vertices);
}

// Takes a single gamma as its colour factor and, like the mesh draws, relies on the caller's blend
// state.
void drawLightQuad(unsigned int texture, int width, int height, const Point3 points[4], const FLOAT_RECT &source,
                   const Gamma &gamma) {
  const ShaderProgram &program = lightProgram();
  bindAndUse(texture, program.program);
  setColor(program.extra1, diffuseColor(gamma));
  float vertices[20];
  quadVertices(vertices, width, height, points, source);
  drawQuadWith(program, vertices);
}

// Gives each vertex two coordinate pairs: a fixed one spanning the light's shape, and the corner's
// place on the screen. It turns blending on but leaves the blend factors as they were.
void drawScreenLight(unsigned int texture, const Point3 points[4], const Gamma &light, float intensity,
                     const Gamma &screenGamma) {
  renderState().enableBlend();
  // Needs a registered ESContext whose draw size is already set, as both dimensions are divisors
  // below.
  const ESContext *context = instance_context::getChecked();
  const float w = float(context->drawWidth);
  const float h = float(context->drawHeight);
  const float lightST[4][2] = {{-0.89f, -0.95f}, {-0.89f, 0.95f}, {0.89f, 0.95f}, {0.89f, -0.95f}};
  // Screen position as a fraction of the draw size: x = 640 at a draw width of 1280 gives 0.5.
  // Only corners 0 and 2 are read, so the quad must be an upright rectangle with these as opposite
  // corners.
  const float screenUV[4][2] = {{points[0].x / w, points[0].y / h},
                                {points[0].x / w, points[2].y / h},
                                {points[2].x / w, points[2].y / h},
                                {points[2].x / w, points[0].y / h}};
  float vertices[28];
  for (int i = 0; i < 4; ++i) {
    float *v = vertices + i * 7;
    v[0] = points[i].x;
    v[1] = points[i].y;
    v[2] = points[i].z;
    v[3] = lightST[i][0];
    v[4] = lightST[i][1];
    v[5] = screenUV[i][0];
    v[6] = screenUV[i][1];
  }
  // Dividing by b plus the screen offset offsets the screen's own tint. With intensity 0.46, a is
  // 0.5 and b is 1.5; a neutral light then gives 0.2 on a neutral screen and 0.3 / 1.3 = 0.231
  // where the screen channel is -51. At -255 the divisor falls to a, which the 0.04 keeps above
  // zero for intensities from 0 up.
  const float a = intensity + 0.04f;
  const float b = a + 1.0f;
  const Color4 d = diffuseColor(light);
  const Color4 u = {0.2f * d.r * b / (b + float(screenGamma.channel(Red)) / 255.0f),
                    0.2f * d.g * b / (b + float(screenGamma.channel(Green)) / 255.0f),
                    0.2f * d.b * b / (b + float(screenGamma.channel(Blue)) / 255.0f), a};
  const ShaderProgram &program = screenLightProgram();
  bindAndUse(texture, program.program);
  setColor(program.extra1, u);
  // For this program extra2 is an attribute location, the screen position at byte 20, whereas the
  // specular draws use it as a uniform. The stride is 7 floats, 28 bytes.
  drawWith(program.textureLocation, 0, quadIndexBuffer().name, vertices, 28,
           {{program.positionLocation, 3, 0}, {program.texCoordLocation, 2, 12}, {program.extra2, 2, 20}},
           GL_TRIANGLE_STRIP, quadIndexCount);
}

// specular takes precedence: when it is set, alpha and modulate are ignored.
void drawTexturedRect(unsigned int texture, int width, int height, float z1, float z2, const FLOAT_RECT &rect,
                      const FLOAT_RECT &source, const ColorKey &key, bool alpha, bool modulate, bool specular) {
  Point3 points[4];
  rectPoints(points, z1, z2, rect);
  if (specular)
    drawTexturedMeshSpecular(texture, width, height, points, source, key);
  else
    drawTexturedMesh(texture, width, height, points, source, key, alpha, modulate);
}

void drawScreenQuad(unsigned int texture, bool flip, bool firstProgram) {
  const ScreenQuadProgram &program = firstProgram ? screenQuadProgram() : screenQuadProgramB();
  bindAndUse(texture, program.program);
  const SharedBuffer &buffer = flip ? bottomUpQuadBuffer() : topDownQuadBuffer();
  // The vertices come from a shared buffer, so the null pointer makes the offsets count from its
  // start. Each vertex is x, y, s, t: 16 bytes with the texture coordinates at byte 8.
  drawWith(program.textureLocation, int(buffer.name), quadIndexBuffer().name, nullptr, 16,
           {{program.positionLocation, 2, 0}, {program.texCoordLocation, 2, 8}}, GL_TRIANGLE_STRIP, quadIndexCount);
}

// Issues no GL call itself but hands the quad to the sprite batch. The colour is written into all
// four vertices instead of a uniform, so it travels with the quad.
void batchVertexColoredQuad(unsigned int texture, int width, int height, const Point3 points[4],
                            const FLOAT_RECT &source, const Gamma &gamma, int blendMode) {
  float textured[20];
  quadVertices(textured, width, height, points, source);
  const Color4 c = diffuseColor(gamma);
  float quad[36];
  for (int i = 0; i < 4; ++i) {
    // 9 floats a vertex: position, texture coordinates, then colour. drawVertexColoredElements
    // reads this layout, so the two must change together.
    float *v = quad + i * 9;
    for (int k = 0; k < 5; ++k)
      v[k] = textured[i * 5 + k];
    v[5] = c.r;
    v[6] = c.g;
    v[7] = c.b;
    v[8] = c.a;
  }
  spriteBatch().addVertexColoredQuad(quad, texture, blendMode);
}

void batchVertexColoredRect(unsigned int texture, int width, int height, float z1, float z2, const FLOAT_RECT &rect,
                            const FLOAT_RECT &source, const Gamma &gamma, int blendMode) {
  Point3 points[4];
  rectPoints(points, z1, z2, rect);
  batchVertexColoredQuad(texture, width, height, points, source, gamma, blendMode);
}

// depthPass takes precedence over alphaTest. indexCount counts indices, not triangles, and strip
// must match how elementBuffer was filled.
void drawTexturedElements(unsigned int texture, const void *vertices, unsigned int elementBuffer, int indexCount,
                          unsigned char blend, bool strip, bool alphaTest, bool depthPass) {
  applyBlend(blend);
  const ShaderProgram &program = depthPass ? backBufferProgram() : alphaTest ? alphaTestedProgram() : plainProgram();
  bindAndUse(texture, program.program);
  drawWith(program.textureLocation, 0, elementBuffer, vertices, 20,
           {{program.positionLocation, 3, 0}, {program.texCoordLocation, 2, 12}},
           strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, indexCount);
}

void drawColoredElements(unsigned int texture, const void *vertices, unsigned int elementBuffer, int indexCount,
                         unsigned char blend, bool strip, bool alphaTest, bool depthPass, const ColorKey &key) {
  applyBlend(blend);
  // Only the add word decides: a key with negative specular offsets alone takes the diffuse
  // programs, and extra2 is then not set.
  const bool specular = key.specular.positive != 0;
  const ShaderProgram &program = specular ? (depthPass   ? backDiffuseSpecularProgram()
                                             : alphaTest ? diffuseSpecularThresholdProgram()
                                                         : diffuseSpecularExactProgram())
                                          : (depthPass   ? backDiffuseProgram()
                                             : alphaTest ? diffuseThresholdProgram()
                                                         : diffuseExactProgram());
  bindAndUse(texture, program.program);
  setColor(program.extra1, diffuseColor(key.diffuse));
  if (specular)
    setColor(program.extra2, specularColor(key.specular));
  drawWith(program.textureLocation, 0, elementBuffer, vertices, 20,
           {{program.positionLocation, 3, 0}, {program.texCoordLocation, 2, 12}},
           strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, indexCount);
}

// Takes no colour key and always draws a strip, so its indices must be laid out as one.
void drawVertexColoredElements(unsigned int texture, const void *vertices, unsigned int elementBuffer, int indexCount,
                               unsigned char blend, bool depthPass) {
  applyBlend(blend);
  const ShaderProgram &program = depthPass ? backVertexColoredProgram() : vertexColoredProgram();
  bindAndUse(texture, program.program);
  // Here extra1 is the colour attribute, not a uniform: 4 floats at byte 20, after the 5 floats of
  // position and texture coordinates, in a vertex of 36 bytes.
  drawWith(program.textureLocation, 0, elementBuffer, vertices, 36,
           {{program.positionLocation, 3, 0}, {program.texCoordLocation, 2, 12}, {program.extra1, 4, 20}},
           GL_TRIANGLE_STRIP, indexCount);
}

} // namespace opengles
