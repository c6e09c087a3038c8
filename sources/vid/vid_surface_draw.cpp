// VID_SURFACE drawing: screen quads and meshes, ground-tile composition and the back-buffer path.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "core/saturated.h"
#include "core/thread_pool.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "graph/render_world.h"
#include "opengles/helpers.h"
#include "opengles/render_state.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"
#include "vid/surface_buffers.h"
#include "vid/surface_palette.h"
#include "vid/surface_rasterise.h"
#include "vid/surface_spans.h"
#include "vid/triangulation.h"
#include "vid/vid_hardware.h"
#include "vid/vid_surface.h"
#include "vid/vid_world.h"

namespace {

// GL depth covered by one step of the integer depth scale, close to 1/2048. A sprite at height 0
// has depth 1124 and lands near -0.54885; a more negative value is nearer to the viewer.
constexpr float DepthUnit = 0.0004883f;

// Without a world the clock stands at 0, so bobbing images stay at phase 0 of their swing.
std::uint32_t gameTime() {
  RenderWorld *world = GRAPH::world();
  return world ? world->gameTime() : 0;
}

// Adds the four 8-bit channels one at a time, at shifts 0, 8, 16 and 24. A sum outside a channel's
// range is left for setChannel to deal with.
Gamma sumGamma(const Gamma &a, const Gamma &b) {
  Gamma sum;
  for (int shift = 0; shift < 32; shift += 8)
    sum.setChannel(shift, a.channel(shift) + b.channel(shift));
  return sum;
}

// The sprite's screen point; without a world the camera stands at the origin.
VECTOR2 screenPoint(const VECTOR &position) {
  if (RenderWorld *world = GRAPH::world())
    return world->worldToScreen(position);
  return {position.x, position.y - position.z};
}

// Scales within 0.001 of 1 become exactly 1, so that rounding left by the multiplied factors does
// not resize a quad: 1.0005 becomes 1, 1.002 stays.
float snapOne(float v) { return std::fabs(v - 1.0f) <= 0.001f ? 1.0f : v; }

// Depth on the GL scale. On-top images share one fixed value just short of -1, whatever their
// height, so two of them are not ordered by this number.
float glDepthOf(int depth, bool onTop) { return onTop ? -0.999999f : -(float(depth) * DepthUnit + 0.000001f); }

// The frame's drawn pixels as RGBA texels (skipped ones transparent), for the turned tile path.
std::vector<std::uint8_t> frameRgba(const CADR_DATA &f, const std::uint8_t *data, std::size_t dataSize, int rowWidth,
                                    int stride, const std::uint32_t *table) {
  std::vector<std::uint8_t> texels(std::size_t(rowWidth) * std::size_t(f.sizeY) * 4, 0);
  // The pixel stream starts behind the frame's table. It is a chain of runs: a skip byte, a count
  // byte, then count pixels of stride bytes each; the pair 0, 0 ends it.
  std::size_t at = std::size_t(f.dataOffset) + f.tableBytes();
  std::size_t k = 0;
  const std::size_t total = std::size_t(rowWidth) * std::size_t(f.sizeY);
  while (at + 2 <= dataSize) {
    const unsigned skip = data[at], count = data[at + 1];
    at += 2;
    if (skip == 0 && count == 0)
      break;
    // k counts pixels across the whole frame, not within a row, so a skip can cross row ends: with
    // a row width of 10, skipping 12 from the start leads to row 1, column 2.
    k += skip;
    for (unsigned c = 0; c < count && at + unsigned(stride) <= dataSize; ++c, ++k, at += unsigned(stride)) {
      // Pixels past the frame's end are still stepped over in the stream but not stored, which
      // keeps a run that is too long inside the texel buffer.
      if (k >= total)
        continue;
      std::uint8_t *t = texels.data() + 4 * k;
      if (table) {
        // Table entries are copied byte for byte, so the table must already be in texel order with
        // its alpha in place.
        std::memcpy(t, &table[data[at]], 4);
      } else {
        // Without a table the pixel is read as 5 bits a channel, red uppermost. Shifting by 3
        // makes the brightest value 248 instead of 255. The top bit is ignored: a pixel present in
        // the stream counts as opaque.
        const unsigned v = readU16(data + at);
        t[0] = std::uint8_t(((v >> 10) & 31) << 3);
        t[1] = std::uint8_t(((v >> 5) & 31) << 3);
        t[2] = std::uint8_t((v & 31) << 3);
        t[3] = 255;
      }
    }
  }
  return texels;
}

// One triangle's vertex from a mesh point: x, y, depth, u, v.
struct MeshVertex {
  float p[3];
  float uv[2];
};

// Screen quad of a frame centred on the frame box at p, scaled by s and lifted by the bob.
FLOAT_RECT frameQuad(const CADR_DATA &f, const std::int32_t (&frameBox)[2], VECTOR2 p, VECTOR2 s, int bob) {
  // begX and begY are measured from the corner of the frame box, and p is the box's centre. With a
  // box 64 wide, begX 10, sizeX 20, scale 1 and p.x 100, the quad runs from 78 to 98.
  FLOAT_RECT quad;
  quad.x1 = (float(f.begX) - float(frameBox[0]) * 0.5f) * s.x + p.x;
  quad.x2 = quad.x1 + float(f.sizeX) * s.x;
  // The bob is subtracted after scaling, so it is a plain pixel distance; y2 follows because it is
  // built from y1.
  quad.y1 = (float(f.begY) - float(frameBox[1]) * 0.5f) * s.y + p.y - float(bob);
  quad.y2 = quad.y1 + float(f.sizeY) * s.y;
  return quad;
}

// Texel rectangle of a frame: its own texture, or its place in the shared atlas.
FLOAT_RECT frameSource(const CADR_DATA &f, bool inAtlas) {
  FLOAT_RECT source{0.0f, 0.0f, float(f.sizeX), float(f.sizeY)};
  // An atlas frame only shifts the rectangle; its size is the same as in a texture of its own.
  if (inAtlas) {
    source.x1 += float(f.atlasX), source.x2 += float(f.atlasX);
    source.y1 += float(f.atlasY), source.y2 += float(f.atlasY);
  }
  return source;
}

} // namespace

int VID_SURFACE::blendModeFor(const char *where) const {
  switch (fxType) {
  case 0:
  case 6: return 1;
  case 2:
  case 4: return 2;
  default:
    // This runs on every draw, so an image with another fxType writes one log line each time it is
    // drawn.
    KLOG_INFO << where << ": WARNING UNIMPLEMENTED fxType  = " << fxType << "  nVid = " << nVid
              << "  meshType = " << meshType;
    return 0;
  }
}

// Looks up the sprite's frame and its depth, then hands over by meshType: 0 and 1 go to drawFlat
// as one quad, 3 goes to drawMesh as projected triangles, and anything else is only logged. Hidden
// passes, empty images and frames that cannot be prepared return without drawing.
void VID_SURFACE::Draw(SPRITE *sprite) {
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  if (!sprite || !graph || !world || isHiddenInPass() || stateBit(ImageState::Empty))
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  if (!cadr)
    return;
  const SpriteFacts facts = world->describe(sprite);
  CADR_DATA *f = PrepareForDraw(facts);
  if (!f)
    return;
  const Gamma colour = sumGamma(facts.gamma, gamma);
  std::uint16_t *buffer = graph->softwareZBuffer;
  const int pitch = graph->softwareZBufferWidth;
  // The height is saturated first and the base added in double, so a huge height ends at the int
  // limit instead of overflowing. Height 30 gives 1154.
  const int depth = core::saturatedInt(double(core::saturatedInt(facts.position.z)) + DepthBase);
  RenderWorld *renderWorld = GRAPH::world();
  // When the whole back texture is drawn, the depth buffer is larger than the view. Moving the
  // pointer to the view's corner lets the code below index it with screen coordinates: camera
  // (100, 50), no shift and pitch 1024 move it by 50 * 1024 + 100 = 51300 cells.
  if (buffer && graph->isBackHardDraw() && graph->isBackTexDrawAll() && renderWorld) {
    const VECTOR2 camera = renderWorld->camera();
    buffer += std::ptrdiff_t(int(graph->shift.x + camera.x)) + std::ptrdiff_t(int(graph->shift.y + camera.y)) * pitch;
  }
  if (meshType == 0 || meshType == 1) {
    drawFlat(sprite, facts, *f, depth, buffer, pitch, colour);
    return;
  }
  if (meshType == 3) {
    // The index is taken again because drawMesh works from the frame number. A frame without
    // vertices or height draws nothing here, and the texture must exist before drawMesh, which
    // returns without one.
    const int index = CurrentCadr(facts);
    CADR_DATA *m = frame(index);
    if (!m || m->vertexCount == 0 || m->sizeY == 0 ||
        !textureOnDemand(*m, (options2 & imageBit(ImageOption2::TextureFiltering)) != 0, false))
      return;
    const VECTOR2 p = screenPoint(facts.position);
    // The mesh origin is the top left corner of the frame box on the screen, with the integer
    // depth in z; projectMesh adds each mesh point to it.
    VECTOR origin{p.x - float(frameBox[0]) * 0.5f, p.y - float(frameBox[1]) * 0.5f, float(depth)};
    if (optionBit(ImageOption::AlwaysTop) && !optionBit(ImageOption::Ground))
      origin.z += float(DepthOnTop);
    // The phase advances one of 256 steps every 8 time units, so a full swing takes 2048. Lift and
    // depth change by the same s: with amplitude 4 and phase 64, a quarter turn, the mesh rises 4
    // pixels and gains 4 in depth.
    if (optionBit(ImageOption::Bobs)) {
      const int s = int(ANGLE(static_cast<unsigned char>((gameTime() >> 3) & 255)).sin() * bobAmplitude);
      origin.y -= float(s);
      origin.z += float(s);
    }
    const VECTOR spriteScale = facts.hasExtension ? facts.scale : VECTOR{1.0f, 1.0f, 1.0f};
    // The screen scale is included here, and projectMesh divides by it again. Its output is
    // therefore in unscaled view coordinates, the ones the software depth buffer uses.
    const VECTOR scaleNow{spriteScale.x * scale.x * graph->scale.x, spriteScale.y * scale.y * graph->scale.y,
                          spriteScale.z * scale.z * graph->scale.z};
    drawMesh(index, origin, buffer, pitch, facts.direction, p, scaleNow, colour);
    return;
  }
  KLOG_INFO << "VID_SURFACE::Draw"
            << ": XXXCCC NOT implemented Draw: NVid = " << nVid << "  layer = " << int(layer);
  KLOG_INFO << "VID_SURFACE::Draw"
            << ": XXXCCC NOT implemented meshType = " << meshType << "  nVid = " << nVid
            << "  format = " << std::uint32_t(format);
}

// Builds the shadow as one quad: picks the frame as seen from the light, sets up four corners
// relative to the sprite's point, draws them away from the light, then projects them to the ground
// with a depth that slopes from top to bottom. Images with fxType other than 0 or flag 0x0002 cast
// none.
void VID_SURFACE::hookC(SPRITE *sprite, const VECTOR2 &light) {
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  if (!sprite || !graph || !world || stateBit(ImageState::Empty) || fxType != 0 || (imageFlags & 0x0002))
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  if (!cadr)
    return;
  const SpriteFacts facts = world->describe(sprite);
  const VECTOR2 l = graph->lightPointOverride ? VECTOR2{graph->lightPoint.x, graph->lightPoint.y} : light;
  // The angle from the sprite's root to the light, turned by 128 of 256 steps, so it points away
  // from the light.
  const ANGLE a = ANGLE(l.x - facts.rootPosition.x, l.y - facts.rootPosition.y) - ANGLE(128);
  int i = CurrentCadr(facts);
  if (optionBit(ImageOption::FreeRotation)) {
    // The animation number is clamped because it indexes the per-animation arrays below.
    const int n = std::clamp(facts.animation, 0, AnimCount - 1);
    const int turn = GetDirectionIndex(ANGLE(facts.direction) - a);
    // Keeps the sprite's position inside its animation but swaps the direction. With first frame
    // 10, 6 frames a direction, turn 2 and the sprite 3 frames in, the result is 10 + 12 + 3 = 25.
    i = animFirstCadr[n] + turn * animCadrCount[n] + (i - facts.firstFrame);
    // With fewer than 8 directions, an index past the sprite's last frame gives the turn back: 25
    // becomes 13, the same step in the first direction.
    if (noDir < 8 && i > facts.lastFrame)
      i -= turn * animCadrCount[n];
  }
  // An index outside the table falls back to frame 0; with an empty table frame() then returns
  // null and the method ends below.
  if (i < 0 || i >= frameCount())
    i = 0;
  CADR_DATA *f = frame(i);
  if (!f || f->sizeY == 0 || (f->vertexCount != 0 && !data))
    return;
  // The height range must be computed before zMax is tested. A frame that does not rise above 0
  // has no shadow, and the negated comparison also turns away a NaN.
  f->computeZRange(data.get());
  if (!(f->zMax > 0.0f))
    return;

  const VECTOR &pos = facts.position;
  VECTOR2 s{(facts.hasExtension ? facts.scale.x : 1.0f) * scale.x,
            (facts.hasExtension ? facts.scale.y : 1.0f) * scale.y};
  // Both factors must be close to 1 before either is snapped, unlike snapOne, which treats each
  // axis alone.
  if (std::fabs(s.x - 1.0f) <= 0.001f && std::fabs(s.y - 1.0f) <= 0.001f)
    s = {1.0f, 1.0f};
  VECTOR2 p{pos.x, pos.y - pos.z};
  // The shadow's depth lies halfway between the root's height and the sprite's own: root 0 and
  // sprite 40 give 20 + 1124 = 1144.
  int base = int((facts.rootPosition.z - pos.z) * 0.5f + pos.z) + DepthBase;
  if (optionBit(ImageOption::Bobs)) {
    const int bob = int(ANGLE(static_cast<unsigned char>((gameTime() >> 3) & 255)).sin() * bobAmplitude);
    base += bob;
    p.y -= float(bob);
  }
  if (weapon && facts.hasExtension) {
    if (stateBit(ImageState::ScaleKeys)) {
      VECTOR key;
      InterpolateCadrPoint(*weapon, key, weapon->scaleKeys, facts.delayLevel);
      s.x *= key.x;
      s.y *= key.y;
    }
    // Offsets are multiplied by s after the scale keys have changed it, so the order of these two
    // blocks matters: a part drawn at half size also moves half as far.
    if (stateBit(ImageState::OffsetKeys)) {
      VECTOR offset;
      InterpolateCadrPoint(*weapon, offset, weapon->offsetKeys, facts.delayLevel);
      p.x += offset.x * s.x;
      p.y += offset.y * s.y;
    }
  }
  if (!textureOnDemand(*f, (options2 & imageBit(ImageOption2::TextureFiltering)) != 0, false) || f->sizeX == 0 ||
      f->sizeY == 0)
    return;

  // The bottom corners take the frame's lowest height and the top corners 0.3 of its highest. With
  // base 1144, zMin 0 and zMax 100 the quad slopes from 1144 to 1174 depth units.
  const float nearDepth = -(f->zMin * DepthUnit + float(base) * DepthUnit + 0.000001f);
  const float farDepth = -(f->zMax * 0.3f * DepthUnit + float(base) * DepthUnit + 0.000001f);
  // Height over the ground grid, held at 0 below it. It raises the corners while distances and
  // rotation are worked out, and is added back to the screen points at the end.
  const float above = std::max(0.0f, pos.z - world->maxGridZ(pos));
  const float hx = float(frameBox[0]) * 0.5f, hy = float(frameBox[1]) * 0.5f;
  const float left = float(f->begX) - hx, right = float(f->begX + f->sizeX) - hx;
  const float top = float(f->begY) - hy - above, bottom = float(f->begY + f->sizeY) - hy - above;
  // The order is top left, bottom left, bottom right, top right. depthOf uses the same order, and
  // the stretch loop below relies on 0 and 3 being the top corners.
  VECTOR2 corner[4] = {
      {left * s.x, top * s.y}, {left * s.x, bottom * s.y}, {right * s.x, bottom * s.y}, {right * s.x, top * s.y}};
  const float depthOf[4] = {farDepth, nearDepth, nearDepth, farDepth};
  const VECTOR2 toLight{l.x - p.x, l.y - p.y};
  // An estimate of the length that needs no square root: for sides 3 and 4 it gives 0.961 * 4 +
  // 0.398 * 3 = 5.038 instead of 5. Corners are relative to p, and so is toLight.
  auto distance = [&](const VECTOR2 &c) {
    const float dx = std::fabs(toLight.x - c.x), dy = std::fabs(toLight.y - c.y);
    return 0.961f * std::max(dx, dy) + 0.398f * std::min(dx, dy);
  };
  if (!optionBit(ImageOption::FreeRotation)) {
    // The farther a corner is from the light, the further it is drawn out, up to an eighth of the offset.
    float d[4];
    for (int k = 0; k < 4; ++k)
      d[k] = distance(corner[k]);
    const float nearest = *std::min_element(d, d + 4);
    const float spread = *std::max_element(d, d + 4) - nearest;
    // The nearest corner stays put and the farthest moves by the full offset. With the light 80 to
    // the right, away.x is -10, and a corner halfway between nearest and farthest moves by -5.
    // Equal distances skip the step, which would otherwise divide by 0.
    if (spread > 0.0f) {
      const VECTOR2 away{-(l.x - pos.x) * 0.125f, -(l.y - pos.y) * 0.125f};
      for (int k = 0; k < 4; ++k) {
        const float t = (d[k] - nearest) / spread;
        corner[k].x += away.x * t;
        corner[k].y += away.y * t;
      }
    }
  } else {
    // Images with free rotation turn the whole quad about the sprite's point to face away from the
    // light, since the frame chosen above already shows them from that side.
    const float c = a.cos(), sn = a.sin();
    for (int k = 0; k < 4; ++k) {
      const VECTOR2 v = corner[k];
      corner[k] = {c * v.x - sn * v.y, c * v.y + sn * v.x};
    }
    // Only the top corners are drawn out, and only beyond a distance of 100. The factor is the
    // square root of d / 100, so it starts at 1 without a jump and reaches 2 at distance 400.
    for (int k : {0, 3}) {
      const float d = distance(corner[k]);
      if (d > 100.0f) {
        const float stretch = std::sqrt(d / 100.0f);
        corner[k].x *= stretch;
        corner[k].y *= stretch;
      }
    }
  }
  opengles::Point3 points[4];
  for (int k = 0; k < 4; ++k) {
    // The height was already taken off p.y, so the corners are projected with z 0; passing the
    // height again would lift the shadow twice.
    const VECTOR2 screen = screenPoint(VECTOR{p.x + corner[k].x, p.y + corner[k].y, 0.0f});
    points[k] = {screen.x, screen.y + above * graph->scale.y, depthOf[k]};
  }
  opengles::batchTexturedQuad(unsigned(f->texture->glName), f->texture->width, f->texture->height, points,
                              FLOAT_RECT{0.0f, 0.0f, float(f->sizeX), float(f->sizeY)});
}

// Places the quad, drops it early if the software depth hides it, gets the texture, sets up a
// stencil mask where the image needs one, draws, and last writes the sprite's own depth for images
// that keep a CPU copy. The mask has to be in place before the draw and removed right after it.
void VID_SURFACE::drawFlat(SPRITE *sprite, const SpriteFacts &facts, CADR_DATA &f, int depth, std::uint16_t *buffer,
                           int pitch, const Gamma &colour) {
  GRAPH *graph = GRAPH::current();
  const bool softwareDepth = graph->IsSoftwareZBuffer();
  if (softwareDepth && !buffer)
    return;
  // The shift is a border on both sides: a screen 800 wide with a shift of 20 leaves 760.
  const int width = int(graph->screenWidth - 2.0f * graph->shift.x);
  const int height = int(graph->screenHeight - 2.0f * graph->shift.y);
  const float glDepth = glDepthOf(depth, optionBit(ImageOption::AlwaysTop));
  // test is the depth on the integer scale of the software buffer, apart from glDepth. The on-top
  // offset and the bob go into it, while glDepth keeps the value without the bob.
  int test = depth + (optionBit(ImageOption::AlwaysTop) ? DepthOnTop : 0);
  int bob = 0;
  if (optionBit(ImageOption::Bobs)) {
    bob = int(ANGLE(static_cast<unsigned char>((gameTime() >> 3) & 255)).sin() * bobAmplitude);
    test += bob;
  }
  VECTOR2 p = screenPoint(facts.position);
  VECTOR offset;
  VECTOR2 s{snapOne((facts.hasExtension ? facts.scale.x : 1.0f) * scale.x * graph->scale.x),
            snapOne((facts.hasExtension ? facts.scale.y : 1.0f) * scale.y * graph->scale.y)};
  if (weapon && facts.hasExtension) {
    if (stateBit(ImageState::ScaleKeys)) {
      VECTOR key;
      InterpolateCadrPoint(*weapon, key, weapon->scaleKeys, facts.delayLevel);
      s.x *= key.x;
      s.y *= key.y;
    }
    if (stateBit(ImageState::OffsetKeys)) {
      InterpolateCadrPoint(*weapon, offset, weapon->offsetKeys, facts.delayLevel);
      p.x += offset.x * s.x;
      p.y += offset.y * s.y;
    }
  }
  const FLOAT_RECT quad = frameQuad(f, frameBox, p, s, bob);
  const FLOAT_RECT source = frameSource(f, (surfaceFlags & atlasFrames) != 0);
  // Four samples of the software depth: a sprite hidden at all of them costs no GL work.
  if (softwareDepth && !(options2 & imageBit(ImageOption2::FrameBlending)) && width > 0 && height > 0) {
    // The quad is in screen pixels and the buffer is unscaled, so positions are divided by the
    // screen scale, then clamped to stay inside the view.
    auto clampX = [&](float x) { return std::clamp(int(x / graph->scale.x), 0, width - 1); };
    auto clampY = [&](float y) { return std::clamp(int(y / graph->scale.y), 0, height - 1); };
    const int l = clampX(quad.x1), r = clampX(quad.x2), c = clampX((quad.x1 + quad.x2) * 0.5f);
    const int m = clampY((quad.y1 + quad.y2) * 0.5f), b = clampY(quad.y2);
    // A larger stored value is nearer, and an equal one does not hide the sprite. The samples are
    // left, centre at mid height, and left and right at the bottom.
    auto behind = [&](int x, int y) { return int(buffer[std::ptrdiff_t(y) * pitch + x]) > test; };
    if (behind(l, m) && behind(c, m) && behind(l, b) && behind(r, b))
      return;
  }
  // The pixels are needed in memory only for the depth write at the end of this method, so the
  // copy is requested only when there is a buffer to write to.
  const bool keepCopy = (options2 & imageBit(ImageOption2::KeepsCpuCopy)) != 0 && buffer;
  if (!textureOnDemand(f, (options2 & imageBit(ImageOption2::TextureFiltering)) != 0, keepCopy))
    return;
  bool masked = false;
  if (fxType == 4 && optionBit(ImageOption::CastsShadows)) {
    const VECTOR at{facts.position.x + offset.x, facts.position.y + offset.y, facts.position.z + offset.z + float(bob)};
    const bool savedOverride = graph->lightPointOverride;
    const VECTOR savedPoint = graph->lightPoint;
    // Sprites with flag bit 13 lend their vectorSpeed as the light point for this one mask. Both
    // fields are shared by the whole GRAPH, so they are saved before and put back after the call.
    if (facts.flags & (1u << 13)) {
      graph->lightPointOverride = true;
      graph->lightPoint = facts.vectorSpeed;
    }
    masked = graph->DrawStencilMask(at, {(quad.x2 - quad.x1) * 1.2f, (quad.y2 - quad.y1) * 1.2f}, false);
    graph->lightPointOverride = savedOverride;
    graph->lightPoint = savedPoint;
  }
  const bool wasImmediate = f.texture->drawImmediately;
  if (masked) {
    // The stencil function holds only now: the quad cannot wait for the batch.
    f.texture->drawImmediately = true;
    opengles::renderState().enableBlend();
    graph->setBlending(2, 2);
  }
  const int mode = blendModeFor("VID_SURFACE::draw_hardware_flat");
  // Screen gamma is added only from layer 11 up; drawMesh adds it on every layer. NoScreenGamma
  // turns it off in both.
  Gamma tint = colour;
  if (layer >= 11 && !optionBit(ImageOption::NoScreenGamma))
    tint = sumGamma(tint, graph->GetCurrentGamma());
  drawFrameQuad(sprite, f.texture, glDepth, quad, source, tint, mode);
  if (masked) {
    opengles::renderState().setStencilTest(false);
    f.texture->drawImmediately = wasImmediate;
  }
  if ((options2 & imageBit(ImageOption2::KeepsCpuCopy)) && buffer && f.texture->pendingData &&
      f.texture->format == AS_RGBA) {
    // The turn left over after choosing the nearest direction frame, in 256 steps a circle.
    // Direction 40 with 8 directions and index 1 leaves 40 - 32 = 8.
    const int residual = optionBit(ImageOption::FreeRotation) && noDir > 0
                             ? int(facts.direction) - GetDirectionIndex(ANGLE(facts.direction)) * 256 / noDir
                             : 0;
    writeFlatDepth(f.texture->pendingData, f.texture->width * 4, f.sizeX, f.sizeY, test, buffer, pitch, float(residual),
                   FlatQuad{quad.x1, quad.y1, quad.x2, quad.y2}, width, height);
  }
}

// Turns each index triple into three vertices: rotate about point by the residual angle, scale,
// lift by the height, divide by the view scale. The callers check that data is present, since the
// indices and points are read straight from it.
void VID_SURFACE::projectMesh(const CADR_DATA &f, const VECTOR &origin, std::uint8_t direction, const VECTOR2 &point,
                              const VECTOR &s, const VECTOR &view, std::vector<float> &out) const {
  int residual = 0;
  if (optionBit(ImageOption::FreeRotation) && noDir > 0)
    residual = int(direction) - GetDirectionIndex(ANGLE(direction)) * 256 / noDir;
  const ANGLE r(static_cast<unsigned char>(residual));
  const float c = r.cos(), sn = r.sin();
  // The 16-bit indices come first and the packed 4-byte points follow directly. Indices left over
  // after the last full triple are ignored.
  const std::uint8_t *indices = data.get() + f.dataOffset;
  const std::uint8_t *pts = indices + 2u * f.indexCount;
  for (unsigned t = 0; t + 3 <= f.indexCount; t += 3)
    for (unsigned k = 0; k < 3; ++k) {
      const MeshPoint m = unpackPoint(readU32(pts + 4u * readU16(indices + 2 * (t + k))));
      const float x = origin.x + float(m.x) - point.x;
      // Adding the height takes the point down to its place on the ground, where the rotation
      // belongs; the height is subtracted again below, scaled. With origin.y 100, m.y 30, height
      // 10 and point.y 110, y is 30 and the unturned result is 30 + 110 - 10 = 130, which is
      // origin.y + m.y.
      const float y = origin.y + float(m.y) - point.y + m.height;
      // The ground is seen foreshortened to 0.7 in y. Dividing by 0.7 here and multiplying by it
      // in the next line makes the turn a circle on the ground instead of on the screen.
      out.push_back((y * (-sn * s.y / 0.7f) + x * (c * s.x) + point.x) / view.x);
      out.push_back((y * (c * s.y) + x * (sn * s.x * 0.7f) + point.y - m.height * s.z) / view.y);
      out.push_back(origin.z + m.height * s.z / view.z);
      // Texture coordinates are in texels. Mesh points count from the frame box, the texture from
      // the frame's own corner, hence the subtraction.
      out.push_back(float(m.x - f.begX));
      out.push_back(float(m.y - f.begY));
    }
}

// Projects the mesh, then collects triangles in a scratch buffer and passes them to the batch in
// portions. With the software depth each triangle is first cut against the buffer; without it,
// triangles are only tested against the view.
void VID_SURFACE::drawMesh(int frameIndex, const VECTOR &origin, std::uint16_t *buffer, int pitch,
                           std::uint8_t direction, const VECTOR2 &point, const VECTOR &s, const Gamma &colour) {
  GRAPH *graph = GRAPH::current();
  CADR_DATA *f = frame(frameIndex);
  if (!graph || !f || !f->texture || !data)
    return;
  const bool softwareDepth = graph->IsSoftwareZBuffer();
  if (softwareDepth && !buffer)
    return;
  const int width = int(graph->screenWidth - 2.0f * graph->shift.x);
  const int height = int(graph->screenHeight - 2.0f * graph->shift.y);
  Gamma offset = colour;
  if (!optionBit(ImageOption::NoScreenGamma))
    offset = sumGamma(offset, graph->GetCurrentGamma());
  const opengles::ColorKey key = opengles::splitGamma(offset, Gamma());
  const VECTOR view{graph->scale.x, graph->scale.y, graph->scale.z};
  std::vector<float> mesh;
  // Five floats for each index, the exact amount projectMesh appends for full triples.
  mesh.reserve(std::size_t(f->indexCount) * 5);
  projectMesh(*f, origin, direction, point, s, view, mesh);

  // One scratch per thread, handed to the batch whenever it fills and used again.
  thread_local std::vector<float> scratch(MeshScratchFloats);
  DichotomyTriangulation cut;
  cut.depth = buffer;
  cut.pitch = pitch;
  cut.minX = 0, cut.maxX = width;
  cut.minY = 0, cut.maxY = height;
  cut.viewScale = view.x;
  cut.out = scratch.data();
  cut.outCapacity = MeshScratchFloats;
  auto flush = [&] {
    if (cut.outCount > 0)
      opengles::batchTriangles(unsigned(f->texture->glName), scratch.data(), cut.outCount, float(f->texture->width),
                               float(f->texture->height), key);
    cut.out = scratch.data();
    cut.outCount = 0;
  };
  for (std::size_t t = 0; t + 15 <= mesh.size(); t += 15) {
    const float *v = mesh.data() + t;
    // Leaves room for 64 triangles, 960 floats, before each input triangle, because cutting one
    // can yield several pieces. The flush happens once more than 64575 floats are in use.
    if (cut.outCount + 15 * 64 > MeshScratchFloats)
      flush();
    if (softwareDepth) {
      const TriangleRef ref{{v, v + 5, v + 10}, {v + 3, v + 8, v + 13}};
      cut.triangulate(ref);
      continue;
    }
    // A triangle is kept when at least one of its vertices lies inside the view.
    bool inside = false;
    for (int k = 0; k < 3; ++k)
      inside =
          inside || (v[5 * k] >= 0 && v[5 * k] < float(width) && v[5 * k + 1] >= 0 && v[5 * k + 1] < float(height));
    if (!inside)
      continue;
    // The first two of a vertex's five floats are x and y. They are multiplied by view.x, the same
    // factor the cutter receives as viewScale; depth, u and v pass unchanged.
    for (int k = 0; k < 15; ++k)
      scratch[std::size_t(cut.outCount + k)] = (k % 5 < 2) ? v[k] * view.x : v[k];
    cut.outCount += 15;
  }
  // Sends what remains since the last full portion; without it the final triangles would be lost.
  flush();
}

// Composes a ground sprite into a tile's colour and depth textures on the CPU, unless the hardDraw
// setting sends it to hard_draw. Turned or scaled flat frames go through a texel copy and
// rotatedFrameToTile; the others have their pixel stream walked by a span function chosen for the
// format, palette and depth.
void VID_SURFACE::DrawToVid(const SpriteInfo &info, const VID_TEXCOOR *tile, TEXTURE *colour, TEXTURE *depth) {
  if (stateBit(ImageState::Empty) || !tile || !colour || !depth)
    return;
  lastUse = utils::timeFromStartup();
  ensureData();
  if (groundSettings().hardDraw) {
    hard_draw(info, tile);
    return;
  }
  // Composition reads the pixel streams: without the data there is nothing to compose.
  if (!data)
    return;
  CADR_DATA *f = frame(info.frame);
  if (!f || f->sizeY == 0 || f->pixelsDropped)
    return;
  const float sx = info.ext ? info.ext->scale.x * scale.x : 0.0f;
  const float sy = info.ext ? info.ext->scale.y * scale.y : 0.0f;
  // A scale within 0.01 of 1 counts as unscaled, so 1.005 still takes the direct span path.
  const bool scaled = std::fabs(sx - 1.0f) > 0.01f || std::fabs(sy - 1.0f) > 0.01f;
  int residual = 0;
  if (optionBit(ImageOption::FreeRotation) && noDir > 0)
    residual = int(info.direction) - GetDirectionIndex(ANGLE(info.direction)) * 256 / noDir;
  const bool turned = (info.direction != 0 && optionBit(ImageOption::FreeRotation)) || scaled;

  // Places and depths from file values, held inside the int range (a sprite far off any tile draws nothing).
  const int ox =
      core::saturatedInt(info.position.x - float(frameBox[0] / 2) - float(tile->x()) - float(tile->srcX()));
  // Tile coordinates of the frame box's corner, with the height subtracted from y. The box is
  // halved as an integer, so a box of 65 counts as 32.
  int oy = core::saturatedInt((info.position.y - info.position.z) - float(frameBox[1] / 2) - float(tile->y()) -
                              float(tile->srcY()));
  int d = core::saturatedInt(double(core::saturatedInt(info.position.z)) + DepthBase);
  if (optionBit(ImageOption::AlwaysTop) && flatDepth.load(std::memory_order_relaxed) < DepthOnTop)
    d = core::saturatedInt(double(core::saturatedInt(info.position.z)) + DepthBase + DepthOnTop);
  if (optionBit(ImageOption::Bobs)) {
    const int s = core::saturatedInt(ANGLE(static_cast<unsigned char>((gameTime() >> 3) & 255)).sin() * bobAmplitude);
    oy = core::saturatedInt(double(oy) - s);
    d = core::saturatedInt(double(d) + s);
  }
  // Each call draws with its own depth; the field only remembers the last one.
  flatDepth.store(d, std::memory_order_relaxed);

  const Gamma offset = sumGamma(info.ext ? info.ext->gamma : Gamma(), gamma);
  SpanContext context;
  spanOffsetPair(info.ext ? info.ext->gamma : Gamma(), gamma, context);
  const bool paletted = (imageFlags & IsPaletteType) != 0;
  std::uint32_t *table = nullptr;
  bool translucent = false;
  if (paletted) {
    // The table belongs to the calling thread, so tiles composed at the same time on several
    // workers do not overwrite each other's colours.
    table = paletteTableForThisThread();
    if (!fillPaletteTable(table, &offset))
      return;
    const std::uint8_t *entries = armyPalette ? armyPalette.get() : palette;
    // Translucency is judged from the stored entries, before any colour offset, and later chooses
    // the blending span.
    translucent = paletteIsTranslucent(entries);
  }
  if (colour->format != AS_RGBA || depth->format != AS_D16)
    return;

  int colourPitch = 0, depthPitch = 0;
  std::uint8_t *colourMemory = colour->LockPixels(&colourPitch, nullptr);
  auto *depthMemory = reinterpret_cast<std::uint16_t *>(depth->LockPixels(&depthPitch, nullptr));
  if (!colourMemory || !depthMemory)
    return;
  // The smallest of the tile and both textures, so that no write can pass the edge of either one.
  const int width = std::min({tile->width(), colour->width, depth->width});
  const int height = std::min({tile->height(), colour->height, depth->height});
  const int rowWidth = frameRowWidth(f->sizeX, imageFlags);
  const int stride = pixelStride();
  // Formats below a byte a pixel are block-coded: they have no pixel stream to walk.
  if (stride <= 0)
    return;

  if (turned && (meshType == 0 || meshType == 1)) {
    // The turned path works on a texel copy of the frame, bounded as textures are.
    if (rowWidth > 4096 || f->sizeY > 4096)
      return;
    const std::vector<std::uint8_t> texels = frameRgba(*f, data.get(), std::size_t(dataSize), rowWidth, stride, table);
    RotatedFrame r;
    r.texels = texels.data();
    r.texelPitch = rowWidth * 4;
    r.sizeX = f->sizeX;
    r.sizeY = f->sizeY;
    r.left = float(ox + f->begX);
    r.top = float(oy + f->begY);
    // The pivot is the sprite's own point in the tile, not the centre of the frame, so frames
    // lying off centre swing around it.
    r.pivotX = info.position.x - float(tile->x()) - float(tile->srcX());
    r.pivotY = (info.position.y - info.position.z) - float(tile->y()) - float(tile->srcY());
    r.residualSteps = float(residual);
    r.scaleX = sx;
    r.scaleY = sy;
    r.depth = d;
    // Layer 2 is composed in colour only and leaves the tile's depth as it was; the span path
    // below follows the same rule.
    r.writeDepth = layer != 2;
    rotatedFrameToTile(r, colourMemory, colourPitch / 4, depthMemory, depthPitch / 2, width, height);
    return;
  }
  // Only flat frames have a turned path. Mesh images go on below and are composed unturned, with
  // this message when a residual angle is dropped.
  if (turned && residual != 0)
    KLOG_INFO << "VID_SURFACE::DrawToVid"
              << ": drawToVidWithRotation WARNING UNIMPLEMENTED meshType = " << meshType << "  nVid = " << nVid;

  // A frame without vertices has one depth for all its pixels and needs no scratch buffer.
  const bool flat = f->vertexCount == 0 && (meshType == 0 || meshType == 1);
  SpanKind kind;
  kind.perPixelDepth = !flat;
  kind.writeDepth = layer != 2;
  if (format == AS_ARGB1555 && !paletted) {
    kind.source = SpanSource::A1R5G5B5;
    // For direct colour the variant says that a colour offset must be applied; for palettes, whose
    // table already went through fillPaletteTable, it says that pixels may need blending.
    kind.variant = context.offsetNegative != 0 || context.offsetPositive != 0;
  } else if (paletted) {
    kind.source = SpanSource::Palette;
    kind.variant = translucent;
  } else {
    const char *what = format == AS_RGBA       ? " ERROR: XXXCCC  unsupported format drawing DR_RGBA!"
                       : format == AS_A4R4G4B4 ? " ERROR: XXXCCC  unsupported format drawing DR_ARGB4444!"
                                               : " ERROR: XXXCCC  unsupported format drawing!";
    KLOG_ERROR << "VID_SURFACE::DrawToVid" << what;
    return;
  }

  TileTarget target;
  target.colour = colourMemory;
  // Pitches arrive in bytes and are kept in pixels: 4 bytes for colour, 2 for depth. A row of 2048
  // colour bytes is 512 pixels.
  target.colourPitch = colourPitch / 4;
  target.depth = depthMemory;
  target.depthPitch = depthPitch / 2;
  target.width = width;
  target.height = height;
  // Per-pixel depth comes from the frame's mesh, laid into this thread's scratch.
  thread_local DepthScratch own;
  if (kind.perPixelDepth) {
    DepthScratch *scratch = threadDepthScratch();
    // The thread's regular scratch is used when it is large enough. Otherwise a private one is
    // grown to at least 512 a side and kept for later calls on this thread.
    if (!scratch || scratch->side < width || scratch->side < height) {
      const int side = std::max({BackTexSize, width, height});
      if (own.side < side) {
        own.depth.assign(std::size_t(side) * std::size_t(side), 0);
        own.side = side;
      }
      scratch = &own;
    }
    // Only the part this tile uses is cleared, row by row since the scratch can be wider. It must
    // happen before the mesh is laid in, or depths of the previous sprite would show through.
    for (int y = 0; y < height; ++y)
      std::fill_n(scratch->depth.begin() + std::ptrdiff_t(y) * scratch->side, width, std::uint16_t(0));
    meshDepthToScratch(*f, data.get(), scratch->depth.data(), scratch->side, width, height, ox, oy, d);
    target.scratch = scratch->depth.data();
    target.scratchPitch = scratch->side;
  }
  context.stride = stride;
  context.flatDepth = d;
  context.palette = table;
  // The end of the data lets the span function stop there if a stream lacks its end mark.
  context.end = data.get() + dataSize;
  const FrameClip clip = clipFrame(ox + f->begX, oy + f->begY, rowWidth, f->sizeY, width, height);
  const std::uint8_t *stream = data.get() + f->dataOffset + f->tableBytes();
  composeFrame(chooseSpan(kind), context, stream, clip, target);
}

// Draws a ground sprite through GL into the back buffer in place of CPU composition. Flat frames
// are drawn at once by drawFlatBack; mesh frames become a task for a pool worker, kept in the
// graph's surfaceTasks.
void VID_SURFACE::hard_draw(const SpriteInfo &info, const VID_TEXCOOR *tile) {
  GRAPH *graph = GRAPH::current();
  if (!tile || !graph)
    return;
  int index = info.frame;
  if (index >= noCadr) {
    KLOG_ERROR << "nvid = " << nVid << "  Invalid currentCadr >= noCadr   CurrentCadr() = " << index
               << "  noCadr  = " << noCadr;
    return;
  }
  // Images with free rotation replace the requested frame by the first frame of animation 0 for
  // this direction: first frame 0, 4 frames a direction and direction index 3 give 12.
  if (optionBit(ImageOption::FreeRotation))
    index = animFirstCadr[0] + GetDirectionIndex(ANGLE(info.direction)) * animCadrCount[0];
  CADR_DATA *f = frame(index);
  if (!f || f->sizeY == 0)
    return;
  const Gamma colour = sumGamma(info.ext ? info.ext->gamma : Gamma(), gamma);
  const int d = core::saturatedInt(info.position.z + float(DepthBase));
  // Buffer and pitch must come from the same source; a render target's own depth has priority over
  // the screen's.
  std::uint16_t *buffer = graph->targetZBuffer ? graph->targetZBuffer : graph->softwareZBuffer;
  const int pitch = graph->targetZBuffer ? graph->targetZBufferPitch : graph->softwareZBufferWidth;
  if (meshType == 0 || meshType == 1) {
    bool writeDepth = true;
    // Images with KeepsDepth or KeepsCpuCopy write depth on every layer. Among the others layer 2
    // does not write, layer 1 writes only for Ground images, and the remaining layers do.
    if (!optionBit(ImageOption::KeepsDepth) && !(options2 & imageBit(ImageOption2::KeepsCpuCopy))) {
      if (layer == 2)
        writeDepth = false;
      else if (layer == 1)
        writeDepth = optionBit(ImageOption::Ground);
    }
    drawFlatBack(info, *tile, *f, d, buffer, pitch, colour, writeDepth);
    return;
  }
  if (meshType == 3 && f->vertexCount != 0) {
    const bool softwareDepth = graph->IsSoftwareZBuffer();
    // The task reads the texture's pixels for its alpha test: the copy stays in memory.
    if (!data || !textureOnDemand(*f, true, softwareDepth))
      return;
    VECTOR origin{info.position.x - float(tile->x() + tile->srcX()) - float(frameBox[0]) / 2.0f,
                  (info.position.y - info.position.z) - float(tile->y() + tile->srcY()) - float(frameBox[1]) / 2.0f,
                  float(d + (optionBit(ImageOption::AlwaysTop) ? DepthOnTop : 0))};
    if (optionBit(ImageOption::Bobs)) {
      const int s = int(ANGLE(static_cast<unsigned char>((gameTime() >> 3) & 255)).sin() * bobAmplitude);
      origin.y -= float(s);
      origin.z += float(s);
    }
    const VECTOR extScale = info.ext ? info.ext->scale : VECTOR{0.0f, 0.0f, 0.0f};
    const VECTOR s{extScale.x * scale.x, extScale.y * scale.y, extScale.z * scale.z};
    const VECTOR2 tilePoint{info.position.x - float(tile->x() + tile->srcX()),
                            (info.position.y - info.position.z) - float(tile->y() + tile->srcY())};
    const int width = tile->width(), height = tile->height();
    const std::uint8_t direction = info.direction;
    // The values are captured by copy because the task can run after this call has returned; of
    // the tile only its size and the positions derived from it are taken. The image and the depth
    // buffer are held by plain pointer and have to outlive the task.
    auto task = [this, index, origin, buffer, pitch, direction, s, tilePoint, width, height, colour, softwareDepth] {
      drawMeshTask(index, origin, buffer, pitch, direction, s, tilePoint, width, height, colour, softwareDepth);
    };
    // Without a pool the mesh is drawn here, before the method returns.
    if (core::ThreadPool *pool = surfaceThreadPool()) {
      graph->surfaceTasks.push_back(pool->submitClaimable(task));
    } else {
      task();
    }
    return;
  }
  KLOG_INFO << "VID_SURFACE::hard_draw"
            << ": XXXCCC NOT implemented Draw: NVid = " << nVid << "  layer = " << int(layer);
  KLOG_INFO << "VID_SURFACE::hard_draw"
            << ": XXXCCC NOT implemented meshType = " << meshType << "  nVid = " << nVid
            << "  format = " << std::uint32_t(format);
}

// The counterpart of drawFlat for a tile: positions are relative to the tile and the screen scale
// is left out. The pixel copy is kept in memory only if the depth is to be written from it
// afterwards.
void VID_SURFACE::drawFlatBack(const SpriteInfo &info, const VID_TEXCOOR &tile, CADR_DATA &f, int depth,
                               std::uint16_t *buffer, int pitch, const Gamma &colour, bool writeDepth) {
  GRAPH *graph = GRAPH::current();
  const bool softwareDepth = graph->IsSoftwareZBuffer();
  if (!textureOnDemand(f, true, writeDepth && softwareDepth))
    return;
  const float glDepth = glDepthOf(depth, optionBit(ImageOption::AlwaysTop));
  int test = depth + (optionBit(ImageOption::AlwaysTop) ? DepthOnTop : 0);
  int bob = 0;
  if (optionBit(ImageOption::Bobs)) {
    bob = int(ANGLE(static_cast<unsigned char>((gameTime() >> 3) & 255)).sin() * bobAmplitude);
    test += bob;
  }
  const VECTOR2 p{info.position.x - float(tile.x() + tile.srcX()),
                  info.position.y - info.position.z - float(tile.y() + tile.srcY())};
  const VECTOR extScale = info.ext ? info.ext->scale : VECTOR{0.0f, 0.0f, 0.0f};
  const VECTOR2 s{snapOne(extScale.x * scale.x), snapOne(extScale.y * scale.y)};
  const FLOAT_RECT quad = frameQuad(f, frameBox, p, s, bob);
  const FLOAT_RECT source = frameSource(f, (surfaceFlags & atlasFrames) != 0);
  int mode = blendModeFor("VID_SURFACE::draw_hardware_flat_back_hard_draw");
  // A draw that writes no depth uses a blend mode of its own, which replaces the one chosen by
  // fxType.
  if (!writeDepth)
    mode = (options2 & imageBit(ImageOption2::FrameBlending)) ? 4 : 3;
  int residual = 0;
  if (info.direction != 0 && optionBit(ImageOption::FreeRotation) && noDir > 0) {
    residual = int(info.direction);
    if (!stateBit(ImageState::Empty))
      residual -= GetDirectionIndex(ANGLE(info.direction)) * 256 / noDir;
    // The leftover angle is turned about the centre of the quad here, whereas the CPU composition
    // turns about the sprite's point.
    const VECTOR2 point{(quad.x1 + quad.x2) * 0.5f, (quad.y1 + quad.y2) * 0.5f};
    drawRotatedQuad(ANGLE(static_cast<unsigned char>(residual)), f.texture, glDepth, source, point, quad, colour, mode);
  } else if (colour.isZero() && (imageFlags & 0x0002)) {
    f.texture->Draw(glDepth, glDepth, &quad, &source, mode);
  } else {
    const opengles::ColorKey key = opengles::splitGamma(colour, Gamma());
    f.texture->DrawColored(glDepth, glDepth, &quad, &source, &key, mode, false);
  }
  // Depth is written only from a retained RGBA copy, with the same residual angle as the drawn
  // quad so that both cover the same pixels.
  if (writeDepth && softwareDepth && buffer && f.texture->pendingData && f.texture->format == AS_RGBA)
    writeFlatDepth(f.texture->pendingData, f.texture->width * 4, f.sizeX, f.sizeY, test, buffer, pitch, float(residual),
                   FlatQuad{quad.x1, quad.y1, quad.x2, quad.y2}, tile.width(), tile.height());
}

namespace {

// Mesh tasks of several sprites share the back buffer's depth: one writes at a time.
std::mutex &backDepthMutex() {
  static std::mutex mutex;
  return mutex;
}

// Writes the triangle's interpolated depth where the texel is opaque and the buffer is not nearer.
// 16-bit texels lost their alpha bit in the upload: a drawn one is any non-zero texel.
bool opaqueTexel(const std::uint8_t *texels, int texelPitch, int texelBytes, int u, int t) {
  // For 4-byte texels alpha must be exactly 255; a texel at 254 is drawn but leaves no depth.
  const std::uint8_t *p = texels + std::size_t(t) * std::size_t(texelPitch) + std::size_t(u) * std::size_t(texelBytes);
  return texelBytes == 4 ? p[3] == 255 : (p[0] | p[1]) != 0;
}

void rasteriseDepth(const float *v, const std::uint8_t *texels, int texelPitch, int texelBytes, int texWidth,
                    int texHeight, std::uint16_t *buffer, int pitch, int width, int height) {
  const float minX = std::min({v[0], v[5], v[10]}), maxX = std::max({v[0], v[5], v[10]});
  const float minY = std::min({v[1], v[6], v[11]}), maxY = std::max({v[1], v[6], v[11]});
  // Twice the signed area. Each weight is divided by it, so the sign cancels and both windings
  // work; a triangle without area is skipped to avoid dividing by 0.
  const float area = (v[5] - v[0]) * (v[11] - v[1]) - (v[10] - v[0]) * (v[6] - v[1]);
  if (area == 0.0f)
    return;
  // Samples lie on whole coordinates: an extent from 2.3 to 7.8 covers columns 3 to 7, then is cut
  // to the buffer.
  const int x0 = std::max(0, int(std::ceil(minX))), x1 = std::min(width - 1, int(std::floor(maxX)));
  const int y0 = std::max(0, int(std::ceil(minY))), y1 = std::min(height - 1, int(std::floor(maxY)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float px = float(x), py = float(y);
      const float w1 = ((v[10] - px) * (v[1] - py) - (v[0] - px) * (v[11] - py)) / area;
      const float w2 = ((v[0] - px) * (v[6] - py) - (v[5] - px) * (v[1] - py)) / area;
      // Taking the third weight as the remainder keeps the sum at 1. Points on an edge have weight
      // 0 and count as inside, so neighbouring triangles leave no gap.
      const float w0 = 1.0f - w1 - w2;
      if (w0 < 0 || w1 < 0 || w2 < 0)
        continue;
      const int u = int(w0 * v[3] + w1 * v[8] + w2 * v[13]);
      const int t = int(w0 * v[4] + w1 * v[9] + w2 * v[14]);
      if (u < 0 || t < 0 || u >= texWidth || t >= texHeight || !opaqueTexel(texels, texelPitch, texelBytes, u, t))
        continue;
      const int z = int(w0 * v[2] + w1 * v[7] + w2 * v[12]);
      std::uint16_t &cell = buffer[std::ptrdiff_t(y) * pitch + x];
      // Larger is nearer, and an equal depth is written again. A negative z cannot pass this test,
      // and one above 65535 is stored as 65535.
      if (int(cell) <= z)
        cell = std::uint16_t(std::clamp(z, 0, 65535));
    }
}

} // namespace

// Runs on a pool worker, or on the caller without a pool. It projects with a view scale of 1
// because tile coordinates carry no screen scale, writes the depth under the lock, then batches
// all triangles without cutting them against the buffer.
void VID_SURFACE::drawMeshTask(int frameIndex, const VECTOR &origin, std::uint16_t *buffer, int pitch,
                               std::uint8_t direction, const VECTOR &s, const VECTOR2 &tilePoint, int width, int height,
                               const Gamma &colour, bool softwareDepth) {
  const CADR_DATA *f = frame(frameIndex);
  if (!f || !f->texture || !data)
    return;
  std::vector<float> mesh;
  mesh.reserve(std::size_t(f->indexCount) * 5);
  projectMesh(*f, origin, direction, tilePoint, s, VECTOR{1.0f, 1.0f, 1.0f}, mesh);
  const TEXTURE *texture = f->texture;
  const int texelBytes = GetFormatBits(texture->format) / 8;
  // Without a retained pixel copy, or with texels of another size, the depth is left alone and the
  // mesh is still drawn.
  if (softwareDepth && buffer && texture->pendingData && (texelBytes == 4 || texelBytes == 2)) {
    // Projection is finished before the lock is taken and the batch call comes after its release,
    // so workers wait for each other only while writing depth.
    std::lock_guard lock(backDepthMutex());
    for (std::size_t t = 0; t + 15 <= mesh.size(); t += 15)
      rasteriseDepth(mesh.data() + t, texture->pendingData, texture->width * texelBytes, texelBytes, texture->width,
                     texture->height, buffer, pitch, width, height);
  }
  const opengles::ColorKey key = opengles::splitGamma(colour, Gamma());
  if (!mesh.empty())
    opengles::batchTriangles(unsigned(texture->glName), mesh.data(), int(mesh.size()), float(texture->width),
                             float(texture->height), key);
}
