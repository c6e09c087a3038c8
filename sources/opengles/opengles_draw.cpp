// Immediate drawing of the renderer: render states, solid rectangles, colour-scaled software blits, particles.
#include <GLES2/gl2.h>

#include <algorithm>

#include "core/angle.h"
#include "core/log.h"
#include "core/utils.h"
#include "graph/render_world.h"
#include "images/spans.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/texture.h"

namespace opengles {

// Draws straight to the bound GL target or to the software screen: solid rectangles, colour-scaled
// pixel copies and line particles. The GL drawing goes through the shared renderState() cache,
// while blitSoftware leaves GL alone and writes softwareScreen. Particles take two steps:
// ScreenParticleLayer::update moves them and hands out pointers into its own array, then
// drawParticles gives those pointers to GL as client memory. Such pointers work only while array
// buffer 0 is bound, so that bind must come before the vertex pointers are set.
int &rememberedBlendSource() {
  static int value = 3;
  return value;
}

// Kept beside the source factor because glBlendFunc takes both at once, while states 11 and 12
// arrive one at a time.
int &rememberedBlendDestination() {
  static int value = 3;
  return value;
}

} // namespace opengles

namespace {

// The head's alpha is about 0.44 and the tail's about 0.19, so GL's interpolation along the line
// fades it towards the tail.
constexpr float HeadColour[4] = {224.0f / 255.0f, 224.0f / 255.0f, 1.0f, 112.0f / 255.0f};
constexpr float TailColour[4] = {128.0f / 255.0f, 128.0f / 255.0f, 1.0f, 48.0f / 255.0f};

} // namespace

bool OpenGLES::setBlending(int source, int destination) { return opengles::setBlending(source, destination); }

// Returns 0 when the state was applied and 1 when it was not.
int OpenGLES::setRenderState(int stateNumber, int value) {
  auto &state = opengles::renderState();
  // A value without a table entry comes back unchanged. States 1 and 8 have no group in
  // render_state.cpp, so for them 1 simply means on.
  const int v = opengles::lookupRenderStateValue(stateNumber, value);
  switch (stateNumber) {
  case 1:
    if (v == 1)
      state.enableBlend();
    else
      state.disableBlend();
    return 0;
  case 2: return 1;
  case 3:
    // Choosing a front face also turns culling on.
    glEnable(GL_CULL_FACE);
    glFrontFace(GLenum(v));
    return 0;
  case 8: state.setDither(v == 1); return 0;
  case 11:
    // The translated GL constant is stored, not the caller's number: 4 becomes GL_SRC_ALPHA.
    opengles::rememberedBlendSource() = v;
    state.setBlendFunc(opengles::rememberedBlendSource(), opengles::rememberedBlendDestination());
    return 0;
  case 12:
    opengles::rememberedBlendDestination() = v;
    state.setBlendFunc(opengles::rememberedBlendSource(), opengles::rememberedBlendDestination());
    return 0;
  default: KLOG_WARNING << "Unsupported state of render"; return 1;
  }
}

// The colour is laid out as 0xAARRGGBB: 0x80FF0000 is red at about half opacity. Blending is off
// on return, whatever it was before.
void OpenGLES::fillRect(float x1, float y1, float x2, float y2, std::uint32_t colour) {
  auto &state = opengles::renderState();
  state.enableBlend();
  state.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  const float z = 0.000001f;
  // The corners run round the rectangle; the order the strip needs comes from quadIndexBuffer's
  // indices.
  const float vertices[12] = {x1, y1, z, x1, y2, z, x2, y2, z, x2, y1, z};
  const opengles::UntexturedProgram &program = opengles::solidColorProgram();
  state.useProgram(program.program);
  // With buffer 0 bound, GL reads the pointer as client memory and not as a buffer offset. The
  // local array only has to last until the draw call.
  state.bindArrayBuffer(0);
  state.bindElementArrayBuffer(int(opengles::quadIndexBuffer().name));
  glVertexAttribPointer(GLuint(program.positionLocation), 3, GL_FLOAT, GL_FALSE, 12, vertices);
  glEnableVertexAttribArray(GLuint(program.positionLocation));
  glUniform4f(program.colorLocation, float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
              float(colour & 0xFF) / 255.0f, float(colour >> 24) / 255.0f);
  // With an element buffer bound, nullptr means offset 0 in it.
  glDrawElements(GL_TRIANGLE_STRIP, 4, GL_UNSIGNED_SHORT, nullptr);
  state.disableBlend();
}

// Copies pixels one to one, without scaling: of the source rectangle only the left and top are
// read, and the size comes from the destination.
void OpenGLES::blitSoftware(const int destination[4], const int source[4], TEXTURE *image, const Gamma &colour) {
  if (!softwareScreen || !image)
    return;
  if (viewport[0] > float(destination[2]) || float(destination[0]) >= viewport[2] ||
      viewport[1] > float(destination[3]) || float(destination[1]) >= viewport[3])
    return;
  // The spans read and write 32-bit pixels: other formats cannot be blitted.
  if (GetFormatBits(image->format) != 32) {
    KLOG_ERROR << "blitSoftware: the image's pixels are not 32-bit";
    return;
  }
  int dx1 = destination[0], dy1 = destination[1], dx2 = destination[2], dy2 = destination[3];
  int sx = source[0], sy = source[1];
  // Cutting the left or top moves the source start equally: dx1 = -20 with sx = 5 and an edge at 0
  // becomes dx1 = 0, sx = 25.
  if (float(dx1) < viewport[0]) {
    const int edge = int(viewport[0]);
    sx += edge - dx1;
    dx1 = edge;
  }
  if (float(dy1) < viewport[1]) {
    const int edge = int(viewport[1]);
    sy += edge - dy1;
    dy1 = edge;
  }
  if (float(dx2) > viewport[2])
    dx2 = int(viewport[2]);
  if (float(dy2) > viewport[3])
    dy2 = int(viewport[3]);
  // Also inside the software screen and the image.
  const int screenW = softwarePitch > 0 ? softwarePitch : int(screenWidth);
  const int screenH = int(screenHeight);
  // The viewport says nothing about the memory behind the pixels, so the clip is repeated against
  // the real bounds.
  if (dx1 < 0) {
    sx -= dx1;
    dx1 = 0;
  }
  if (dy1 < 0) {
    sy -= dy1;
    dy1 = 0;
  }
  // A start before the image moves the destination instead: sx = -4 skips four screen columns.
  if (sx < 0) {
    dx1 -= sx;
    sx = 0;
  }
  if (sy < 0) {
    dy1 -= sy;
    sy = 0;
  }
  // The right and bottom edges also end where the image runs out of pixels.
  dx2 = std::min({dx2, screenW, dx1 + (image->width - sx)});
  dy2 = std::min({dy2, screenH, dy1 + (image->height - sy)});
  if (dx2 <= dx1 || dy2 <= dy1)
    return;

  int factors[3];
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c; // red at bits 16, green 8, blue 0
    const int negative = int((colour.negative >> shift) & 0xFF);
    // 256 means unchanged: a negative part of 64 gives 192, a positive part of 64 gives 320, and a
    // non-zero negative part wins.
    factors[c] = negative ? 256 - negative : 256 + int((colour.positive >> shift) & 0xFF);
  }

  int pitchBytes = 0;
  const PixelPoint at{sx, sy};
  const auto *src = reinterpret_cast<const std::uint32_t *>(image->LockPixels(&pitchBytes, &at));
  if (!src)
    return;
  const int srcPitch = pitchBytes / 4;
  const int pitch = screenW;
  const int width = dx2 - dx1;
  std::uint32_t *dst = softwareScreen + std::size_t(dy1) * std::size_t(pitch) + std::size_t(dx1);

  enum class Span { Copy, Multiply, Halve, Quarter, Shift } span;
  int shifts[3] = {-1, -1, -1};
  if (factors[0] == 256 && factors[1] == 256 && factors[2] == 256) {
    span = Span::Copy;
  } else {
    // A shift below zero rules out the shifting spans for these factors.
    for (int c = 0; c < 3; ++c)
      shifts[c] = colorScaleToShift(std::uint16_t(factors[c]));
    const bool same = image->lastBlitFactors[0] == factors[0] && image->lastBlitFactors[1] == factors[1] &&
                      image->lastBlitFactors[2] == factors[2];
    // Shifting spans are used only when the factors equal those remembered on the image. New
    // factors are stored and multiplied first; a repeat with all shifts at 1 then uses Halve.
    if (same && shifts[0] >= 0 && shifts[1] >= 0 && shifts[2] >= 0) {
      if (shifts[0] == 1 && shifts[1] == 1 && shifts[2] == 1)
        span = Span::Halve;
      else if (shifts[0] == 2 && shifts[1] == 2 && shifts[2] == 2)
        span = Span::Quarter;
      else
        span = Span::Shift;
    } else {
      if (!same)
        for (int c = 0; c < 3; ++c)
          image->lastBlitFactors[c] = std::uint16_t(factors[c]);
      span = Span::Multiply;
    }
  }

  // Factor and shift c apply to byte c of a pixel.
  for (int y = dy1; y < dy2; ++y, dst += pitch, src += srcPitch) {
    switch (span) {
    case Span::Copy: copySpan(src, dst, width); break;
    case Span::Multiply:
      modulateAddSpan(dst, src, width, 0, 0, 0, std::uint16_t(factors[2]), std::uint16_t(factors[1]),
                      std::uint16_t(factors[0]));
      break;
    case Span::Quarter: quarterColorSpan(dst, src, width); break;
    case Span::Halve: halveColorSpan(dst, src, width); break;
    case Span::Shift: shiftColorSpan(dst, src, width, shifts[0], shifts[1], shifts[2]); break;
    }
  }
  // Reached only after a finished blit; early returns leave the former value.
  lastBlitSpan = span == Span::Copy       ? BlitSpan::Copy
                 : span == Span::Multiply ? BlitSpan::Multiply
                 : span == Span::Halve    ? BlitSpan::Halve
                 : span == Span::Quarter  ? BlitSpan::Quarter
                                          : BlitSpan::Shift;
}

void OpenGLES::drawParticles() {
  const float *vertices = nullptr;
  const float *colours = nullptr;
  // update returns false while the world is paused, so nothing is drawn then.
  if (!particles.update(*this, &vertices, &colours) || particles.count == 0 || !vertices || !colours)
    return;
  auto &state = opengles::renderState();
  state.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  state.enableBlend();
  state.bindArrayBuffer(0);
  const opengles::UntexturedProgram &program = opengles::untexturedColorProgram();
  state.useProgram(program.program);
  // Position and colour are interleaved in one array: 28 bytes is the seven floats of a Vertex.
  glVertexAttribPointer(GLuint(program.positionLocation), 3, GL_FLOAT, GL_FALSE, 28, vertices);
  glVertexAttribPointer(GLuint(program.colorLocation), 4, GL_FLOAT, GL_FALSE, 28, colours);
  glEnableVertexAttribArray(GLuint(program.positionLocation));
  glEnableVertexAttribArray(GLuint(program.colorLocation));
  // Two vertices per particle, so 250 particles make 500.
  glDrawArrays(GL_LINES, 0, 2 * particles.count);
  glDisableVertexAttribArray(GLuint(program.colorLocation));
  state.disableBlend();
}

// The caller counts respawns from 1 within one update. The first 49 start in the top band and
// later ones over the view's height, so a layer filled at once is spread out.
void ScreenParticleLayer::respawn(int slot, int respawns, const float view[8]) {
  Particle &p = particles[slot];
  alive[slot] = true;
  const float s = float(utils::randomInt(50) + 15);
  const float x = utils::randomFloat(view[2] - 1.0f);
  const float y = respawns < 50 ? utils::randomFloat(40.0f) : utils::randomFloat(view[3]);
  // Depth doubles as lifetime: a length of 40 gives 500 * K, which update uses up after 500 pixels
  // of fall.
  const float headZ = (s + 10.0f) * 10.0f * K + 0.000001f;
  p.head = {x, y, headZ, HeadColour[0], HeadColour[1], HeadColour[2], HeadColour[3]};
  // The tail is offset by the same drift / 200 ratio that update moves by, so the line points
  // along its path.
  p.tail = {x - s * drift / 200.0f, y - s, headZ + s * K, TailColour[0], TailColour[1], TailColour[2], TailColour[3]};
}

// Bits 0x800 and 0x400 of drawFlags steer the count: both mean full, 0x800 alone grows it by one
// per call, 0x400 alone shrinks it, neither empties it. The out pointers are set only past the
// pause test, so callers must check the result.
bool ScreenParticleLayer::update(GRAPH &graph, const float **vertices, const float **colours) {
  if (!(graph.drawFlags & 0xC00)) {
    count = 0;
    return false;
  }
  RenderWorld *world = GRAPH::world();
  if (world && world->isPaused())
    return false;
  *vertices = &particles[0].head.x;
  *colours = &particles[0].head.r;

  if (graph.lightAngle != lastAngle || graph.lightLength != lastLength) {
    const float old = drift;
    drift = graph.lightLength * ANGLE(graph.lightAngle).sin() * 1000.0f;
    // Re-slants existing lines to match respawn: at length 40, a drift going from 0 to 100 moves
    // the tail by -20.
    for (int i = 0; i < count; ++i)
      particles[i].tail.x += (particles[i].tail.y - particles[i].head.y) * (drift - old) / 200.0f;
    lastAngle = graph.lightAngle;
    lastLength = graph.lightLength;
  }

  switch (graph.drawFlags & 0xC00) {
  case 0xC00: count = Slots; break;
  case 0x800:
    // Once all slots are in use, both bits are set and the layer stays full.
    if (count < Slots)
      ++count;
    else
      graph.drawFlags |= 0xC00;
    break;
  case 0x400:
    if (count > 0)
      --count;
    break;
  }
  if (count <= 0) {
    count = 0;
    return false;
  }

  const float *view = graph.viewport;
  const float width = graph.screenWidth;
  const std::uint32_t dt = world ? world->frameGameTime() : 0;
  int respawns = 0;
  for (int i = 0; i < count; ++i) {
    Particle &p = particles[i];
    if (!alive[i] || p.head.x < view[0] || p.head.x >= view[2] || p.head.y < view[1] || p.head.y >= view[3] ||
        p.head.z < 0.000001f) {
      respawn(i, ++respawns, view);
      continue;
    }
    // Head and tail lose depth equally, so their difference stays fixed and longer lines fall
    // faster: length 40 moves about 3.9 per unit of dt.
    const float v = (p.tail.z - p.head.z) * float(dt) * 200.0f;
    float dx = v * drift / 200.0f;
    // Wraps sideways by changing the step itself, so the tail follows: width 800, x 795 and step
    // 10 give -790, hence x 5.
    if (p.head.x + dx < 0.0f)
      dx += width;
    if (p.head.x + dx > width)
      dx -= width;
    p.head.x += dx;
    p.tail.x += dx;
    p.head.y += v;
    p.tail.y += v;
    p.head.z -= v * K;
    p.tail.z -= v * K;
  }
  return count > 0;
}
