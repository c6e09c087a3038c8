// VID_HARDWARE drawing: a sprite's frame placed, scaled, culled, clipped and handed to the renderer piece
// by piece, with trails, the software depth occlusion test and the depth pictures of the ground.
#include <algorithm>
#include <cmath>

#include "core/angle.h"
#include "core/utils.h"
#include "graph/graph.h"
#include "graph/render_world.h"
#include "opengles/helpers.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/texture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

// About 1/2048, so a height of 2048 spans roughly one unit of depth. A picture height multiplied
// by it lands on the same scale as a world height.
constexpr float DepthScale = 0.0004883f;
constexpr float DepthBias = 0.000001f;
// Nearer is smaller: an always-on-top piece sits in front of every height.
constexpr float TopDepth = -0.999999f;
constexpr int MaxTrail = 16;

// Whether the software depth buffer hides (x, y) from a piece at occlusion reference d.
bool hiddenAt(const GRAPH &graph, float x, float y, int d) {
  const float *v = graph.viewport;
  // The test is negated so that a NaN coordinate also counts as hidden and never reaches the
  // conversion to int. Points outside the viewport are hidden too, which the eight-sample vote in
  // drawSprite relies on.
  if (!(x >= v[0] && x < v[2] && y >= v[1] && y < v[3]))
    return true;
  const int px = int(x), py = int(y);
  // The viewport may reach beyond the depth buffer, so the pixel is checked against the buffer's
  // own size before it is used as an index.
  if (px < 0 || py < 0 || px >= graph.softwareZBufferWidth || py >= graph.softwareZBufferHeight)
    return true;
  // Larger stored values are nearer, and an equal value does not hide, so a piece level with what
  // is already there is still drawn.
  return int(graph.softwareZBuffer[std::size_t(py) * std::size_t(graph.softwareZBufferWidth) + std::size_t(px)]) > d;
}

// Pieces whose size or places are beyond any texture or screen draw nothing (and keep the sums in range).
bool drawablePiece(const VID_TEXCOOR &r) {
  // Floats hold every whole number up to 2^24 exactly, and the sum of two values below it still
  // fits an int.
  constexpr int Limit = 1 << 24;
  for (int v : {r.width(), r.height(), r.srcX(), r.srcY(), r.x(), r.y()})
    if (v <= -Limit || v >= Limit)
      return false;
  return true;
}

} // namespace

VECTOR2 VID_HARDWARE::keyScale(const SpriteFacts &facts) const {
  if (!stateBit(ImageState::ScaleKeys) || !facts.hasExtension || !weapon)
    return {1.0f, 1.0f};
  const int last = std::clamp(weapon->lastKey, 0, WeaponRecord::KeyCount - 1);
  // Whole part of delayLevel picks the key, the rest blends towards the next one: 2.25 gives key 2
  // plus a quarter of the way to key 3. From the last key on the scale stays fixed, which also
  // keeps i + 1 inside the table.
  const int i = std::max(screenInt(facts.delayLevel), 0);
  if (i >= last)
    return {weapon->scaleKeys[last].x, weapon->scaleKeys[last].y};
  const float t = facts.delayLevel - float(i);
  const VECTOR &a = weapon->scaleKeys[i], &b = weapon->scaleKeys[i + 1];
  return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

VECTOR VID_HARDWARE::keyOffset(const SpriteFacts &facts) const {
  VECTOR o;
  if (stateBit(ImageState::OffsetKeys) && facts.hasExtension && weapon)
    VID::InterpolateCadrPoint(*weapon, o, weapon->offsetKeys, facts.delayLevel);
  return o;
}

void VID_HARDWARE::Draw(SPRITE *sprite) {
  // Stamped before the data is ensured; drawSprite hands the same value to the tile work as its
  // tick clock.
  lastUse = utils::timeFromStartup();
  ensureData();
  if (!textures)
    return;
  VidWorld *world = VidWorld::current();
  if (!world || !sprite)
    return;
  drawSprite(world->describe(sprite), sprite);
}

void VID_HARDWARE::drawSprite(const SpriteFacts &facts, SPRITE *sprite) {
  GRAPH *graph = GRAPH::current();
  VidWorld *world = VidWorld::current();
  RenderWorld *view = GRAPH::world();
  const int version = world ? world->engineVersion() : 10;
  const VECTOR2 camera = view ? view->camera() : VECTOR2{};
  const opengles::ClipWindow clip = opengles::softwareClipWindow();
  const GroundSettings &settings = groundSettings();

  // Only an image with registered ground sprites does tile work. The frame state is filled first
  // because the tile work reads it, and choosing, rendering and uploading tiles must run in this
  // order before the pieces below are drawn from those textures.
  if (groundSpriteCount != 0) {
    groundFrame.cameraX = camera.x;
    groundFrame.cameraY = camera.y;
    groundFrame.clipLeft = clip.left;
    groundFrame.clipTop = clip.top;
    groundFrame.clipRight = clip.right;
    groundFrame.clipBottom = clip.bottom;
    groundFrame.screenGamma = graph ? graph->GetCurrentGamma() : Gamma();
    groundFrame.gammaStableFrames = graph ? graph->gammaStableFrames : 0;
    groundFrame.engineVersion = version;
    groundFrame.rendererReady = graph && graph->offscreenMode;
    groundFrame.softwareDepth = !graph || graph->IsSoftwareZBuffer();
    groundFrame.tact = view ? view->drawnTacts() : 0;
    groundFrame.tickClock = lastUse;
    updateGroundTiles(facts);
    renderVisibleTiles();
    uploadPendingTiles();
  }

  if (textureCount == 0 || !graph)
    return;
  // A frame number is also the index of the first record of that frame's piece chain; negative
  // frames fall back to 0. A first record of height 0 marks a frame with nothing to draw.
  const int f = std::max(facts.frame, 0);
  const VID_TEXCOOR *first = piece(f);
  if (!first || first->height() == 0 || stateBit(ImageState::Empty))
    return;

  const VECTOR &p = facts.position;
  const VECTOR2 screen = view ? view->worldToScreen(p) : VECTOR2{p.x, p.y - p.z};
  float sx = screen.x, sy = screen.y, zb = p.z;

  float kx = facts.scale.x * scale.x, ky = facts.scale.y * scale.y;
  // Scales within a thousandth of 1 become exactly 1, so unscaled pictures keep whole pixel sizes.
  // This comes before the key scale, which is therefore not rounded.
  if (std::fabs(kx - 1.0f) < 0.001f && std::fabs(ky - 1.0f) < 0.001f)
    kx = ky = 1.0f;
  const VECTOR2 keys = keyScale(facts);
  kx *= keys.x;
  ky *= keys.y;
  if (stateBit(ImageState::OffsetKeys) && facts.hasExtension && weapon) {
    VECTOR o = keyOffset(facts);
    // The offset follows the full scale, key scale included, so kx and ky must be final by now.
    if (stateBit(ImageState::ScaledOffsets)) {
      o.x *= kx;
      o.y *= ky;
    }
    sx += o.x;
    sy += o.y;
    zb += o.z;
  }

  const bool trail = optionBit(ImageOption::Trail) && facts.hasExtension;
  const VECTOR &last = facts.lastPosition;
  int repetitions = 1;
  // Copies are spaced about half a piece apart: a sprite 20 pixels wide that moved 50 across gives
  // 50 / 20 = 2, hence 2 * 2 + 1 = 5 copies. The zero checks guard the divisions, and the larger
  // of the two directions decides.
  if (version < 15 && trail && first->width() != 0 && first->height() != 0) {
    const int across = screenInt(std::fabs(last.x - p.x)) / std::abs(first->width());
    const int down = screenInt(std::fabs((last.y - last.z) - (p.y - p.z))) / std::abs(first->height());
    // A jump across the map would otherwise draw thousands of copies.
    repetitions = std::min(2 * std::max(across, down) + 1, MaxTrail);
  }

  const float halfW = float(frameBox[0] / 2), halfH = float(frameBox[1] / 2);
  const float W = float(frameBox[0]), H = float(frameBox[1]);
  for (int r = 0; r < repetitions; ++r) {
    // Each copy is placed afresh between the current and the last position, replacing the place
    // worked out above. With 5 copies the steps are 0, 0.2, 0.4, 0.6 and 0.8, so the last position
    // itself gets none.
    if (trail) {
      const float step = float(r) / float(repetitions);
      sx = (p.x - camera.x) + (last.x - p.x) * step;
      zb = (last.z - p.z) * step + p.z;
      sy = (p.y - p.z - camera.y) + ((last.y - last.z) - p.y + p.z) * step;
    }
    // The height in the units of the software depth buffer: 8 per unit of height, with height 0 at
    // 1024. A height of 10 gives 1024 + 80 = 1104.
    const int d = 1024 - screenInt(zb * -8.0f);
    if (graph->softwareZBuffer) {
      // Flat ground pictures are large, so one point would not decide fairly: eight points are
      // sampled and the copy is dropped when at least half are hidden. Other sprites test only
      // their own point, while always-on-top images and depth pictures skip the test.
      if (optionBit(ImageOption::ZeroZ) && optionBit(ImageOption::Ground)) {
        const float samples[8][2] = {
            {sx, sy + halfH}, {sx + halfW, sy + halfH}, {sx, sy + H},     {sx + W, sy + H},
            {sx + W, sy},     {sx + W, sy + halfH},     {sx + halfW, sy}, {sx + halfW, sy + H}};
        int hidden = 0;
        for (const auto &s : samples)
          hidden += hiddenAt(*graph, s[0], s[1], d) ? 1 : 0;
        if (hidden >= 4)
          continue;
      } else if (!optionBit(ImageOption::AlwaysTop) && (imageFlags & DepthPictures) == 0 &&
                 hiddenAt(*graph, sx, sy, d)) {
        continue;
      }
    }
    PieceDraw draw{sprite, &facts, graph, version, clip, sx, sy, zb, kx, ky, settings.hardDraw};
    int index = f;
    // The chains were checked at load; the bound only guards against a table changed since.
    for (int guard = 0; guard < texCoorCount; ++guard) {
      const VID_TEXCOOR *record = piece(index);
      if (!record)
        break;
      if ((imageFlags & DepthPictures) != 0)
        drawDepthPiece(draw, *record);
      else
        drawPiece(draw, *record);
      // Index 0 ends the chain, so record 0 can only ever start one.
      index = record->next();
      if (index == 0)
        break;
    }
  }
}

void VID_HARDWARE::drawPiece(const PieceDraw &d, const VID_TEXCOOR &record) {
  TEXTURE *tex = texture(record.texture());
  if (!tex || !drawablePiece(record))
    return;
  // Record places count from the corner of the frame box; taking off half the box centres the
  // frame on the sprite's point. The half is a whole-number division, so a box of 33 shifts by 16.
  float x = (float(record.x()) - float(frameBox[0] / 2)) * d.kx + d.sx;
  float w = float(record.width()) * d.kx;
  float y = (float(record.y()) - float(frameBox[1] / 2)) * d.ky + d.sy;
  float h = float(record.height()) * d.ky;
  float sw = float(record.width()), sh = float(record.height());
  float cl = 0.0f, ct = 0.0f;
  const opengles::ClipWindow &c = d.clip;
  if (stateBit(ImageState::TextRendering) || d.version < 11) {
    if (screenInt(x + w) < c.left || screenInt(x) >= c.right || screenInt(y + h) < c.top || screenInt(y) >= c.bottom)
      return;
  }
  // Clipping works in source pixels so that picture and screen rectangle shrink together. With the
  // window's left at 0, a 20-pixel piece at x = -10 and scale 2 loses cl = 5, leaving sw = 15, w =
  // 30 and x = 0; its right edge stays at 30.
  if (!d.hardDraw || stateBit(ImageState::TextRendering)) {
    cl = (float(c.left) - x) / d.kx;
    if (cl > 0.0f) {
      sw -= cl;
      w = sw * d.kx;
      x = float(c.left);
    } else {
      cl = 0.0f;
    }
    // Uses x and w as already trimmed on the left, so the left side must be clipped first; top and
    // bottom follow the same order.
    if (screenInt(x + w) > c.right) {
      sw = (float(c.right) - x) / d.kx;
      w = sw * d.kx;
    }
    ct = (float(c.top) - y) / d.ky;
    if (ct > 0.0f) {
      sh -= ct;
      h = sh * d.ky;
      y = float(c.top);
    } else {
      ct = 0.0f;
    }
    if (screenInt(y + h) > c.bottom) {
      sh = (float(c.bottom) - y) / d.ky;
      h = sh * d.ky;
    }
  }
  // The far corner is truncated as a sum, not as a truncated size, so neighbouring pieces that
  // share an edge meet on the same pixel.
  const FLOAT_RECT dst{float(screenInt(x)), float(screenInt(y)), float(screenInt(x + w)), float(screenInt(y + h))};
  // Clipped away: an empty or turned-over rectangle would draw mirrored beside the view.
  if (dst.x2 <= dst.x1 || dst.y2 <= dst.y1)
    return;

  float zc = d.zb * DepthScale + DepthBias;
  // Bobbing moves only the depth, not the place on screen. The angle advances once every 8 ticks
  // and repeats after 2048, and the swing is half of bobAmplitude in height units.
  if (optionBit(ImageOption::Bobs) && bobAmplitude != 0.0f) {
    RenderWorld *view = GRAPH::world();
    const std::uint32_t tick = view ? view->gameTime() : 0;
    zc += bobAmplitude * DepthScale * ANGLE(static_cast<unsigned char>((tick >> 3) & 255)).sin() * 0.5f;
  }
  float zA = zc, zB = zc;
  // Set with the opposite sign because both depths are negated below, which ends at TopDepth.
  if (optionBit(ImageOption::AlwaysTop)) {
    zA = zB = -TopDepth;
  } else if (size.z > size.y) {
    // An image taller than it is deep is tilted through depth by its visible height: 64 rows shift
    // one end by about +0.031 and the other by -0.031.
    zA = zc + sh * DepthScale;
    zB = zc - sh * DepthScale;
  }
  // The renderer orders nearer as smaller: heights become negative depths.
  zA = -zA;
  zB = -zB;
  const FLOAT_RECT src{float(record.srcX()) + cl, float(record.srcY()) + ct, float(record.srcX()) + cl + sw,
                       float(record.srcY()) + ct + sh};

  const Gamma spriteGamma = d.facts->gamma;
  Gamma colour = spriteGamma + gamma;
  if (!optionBit(ImageOption::NoScreenGamma))
    colour = colour + d.graph->GetCurrentGamma();
  if (d.version < 11) {
    // With both colour-format bits set and no offset on the sprite itself, the piece is drawn
    // plain and colour is not passed on.
    if ((imageFlags & 0x0003) == 0x0003 && (imageFlags & DepthPictures) == 0 && spriteGamma.isZero()) {
      tex->Draw(zA, zB, &dst, &src, 0);
    } else {
      const opengles::ColorKey key = opengles::splitGamma(colour, Gamma());
      tex->DrawColored(zA, zB, &dst, &src, &key, 0, false);
    }
    return;
  }
  if (d.sprite)
    drawFrameQuad(d.sprite, tex, zA, zB, dst, src, colour);
}

void VID_HARDWARE::drawDepthPiece(const PieceDraw &d, const VID_TEXCOOR &record) {
  if (!drawablePiece(record))
    return;
  const opengles::ClipWindow &c = d.clip;
  // The piece's place and the sprite's are truncated separately, so the pieces of a ground keep
  // the same distances to each other while the camera moves by fractions of a pixel.
  int x = screenInt((float(record.x()) - float(frameBox[0] / 2)) * d.kx) + screenInt(d.sx);
  int w = screenInt(std::floor(float(record.width()) * d.kx));
  int y = screenInt((float(record.y()) - float(frameBox[1] / 2)) * d.ky) + screenInt(d.sy);
  int h = screenInt(std::floor(float(record.height()) * d.ky));
  if (x + w < c.left || x >= c.right || y + h < c.top || y >= c.bottom)
    return;
  int sw = record.width(), sh = record.height();
  int cl = screenInt(float(c.left - x) / d.kx);
  if (cl > 0) {
    x = c.left;
    sw = record.width() - cl;
    w = screenInt(std::ceil(float(sw) * d.kx));
  } else {
    cl = 0;
  }
  if (x + w > c.right) {
    // Rounded up so that a partly visible source pixel still fills the edge. With 5 screen pixels
    // left at scale 2 this takes 3 source pixels and draws 6, one past the window.
    sw = screenInt(std::ceil(float(c.right - x) / d.kx));
    w = screenInt(std::ceil(float(sw) * d.kx));
  }
  int ct = screenInt(float(c.top - y) / d.ky);
  if (ct > 0) {
    y = c.top;
    sh = record.height() - ct;
    h = screenInt(std::ceil(float(sh) * d.ky));
  } else {
    ct = 0;
  }
  if (y + h > c.bottom) {
    sh = screenInt(std::ceil(float(c.bottom - y) / d.ky));
    h = screenInt(std::ceil(float(sh) * d.ky));
  }
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
    return;
  const int dst[4] = {x, y, x + w, y + h};
  const int src[4] = {record.srcX() + cl, record.srcY() + ct, record.srcX() + cl + sw, record.srcY() + ct + sh};
  GRAPH &graph = *d.graph;
  // A tile's depth picture is the texture right after its colour picture, and it is copied before
  // either colour path below.
  if (!d.hardDraw)
    if (TEXTURE *depth = texture(record.texture() + 1))
      graph.copyDepthToZBuffer(dst, src, depth);
  if (!graph.offscreenMode) {
    const Gamma &screenGamma = graph.GetCurrentGamma();
    TEXTURE *colour = texture(record.texture());
    Gamma colourGamma = screenGamma;
    // The tile's back texture already holds the screen colour offset, so it goes with a zero
    // offset; otherwise the offset would be applied twice. Two textures make one tile, hence the
    // halved index and bound.
    if (!screenGamma.isZero() && tileBackTextures && record.texture() / 2 < textureCapacity / 2 &&
        tileBackTextures[record.texture() / 2]) {
      colour = tileBackTextures[record.texture() / 2];
      colourGamma = Gamma();
    }
    // The software screen takes 32-bit pixels only.
    if (colour && colour->format == AS_RGBA)
      graph.blitSoftware(dst, src, colour, colourGamma);
    return;
  }
  if (d.hardDraw)
    return;
  TEXTURE *colour = texture(record.texture());
  if (!colour || colour->glName <= 0 || !colour->created)
    return;
  // The ground colour replaces what lies beneath and is laid flat at one depth; its heights travel
  // only through the depth picture.
  opengles::renderState().disableBlend();
  opengles::drawTexturedRect(unsigned(colour->glName), colour->width, colour->height, DepthBias, DepthBias,
                             FLOAT_RECT{float(dst[0]), float(dst[1]), float(dst[2]), float(dst[3])},
                             FLOAT_RECT{float(src[0]), float(src[1]), float(src[2]), float(src[3])},
                             opengles::ColorKey{}, false, false, false);
}

void VID_HARDWARE::uploadPendingTiles() {
  const bool upload = groundFrame.rendererReady && !groundSettings().hardDraw;
  const bool offsetCopy = !groundFrame.screenGamma.isZero() && tileBackTextures;
  for (int k : pendingUploads) {
    // The queue holds colour texture indices, two textures per tile, so texture 6 belongs to tile
    // 3.
    const int t = k / 2;
    if (!tiles || t < 0 || t >= groundTiles)
      continue;
    // Marked before the upload checks, so a tile also counts as shown when the software screen
    // draws it and nothing is uploaded.
    tiles[t].shown = true;
    TEXTURE *target = texture(k);
    if (!upload || !target)
      continue;
    // Pixels may come from the colour-offset copy, but they always go into the tile's own texture,
    // which is the one the pieces draw.
    TEXTURE *source = offsetCopy && tileBackTextures[t] ? tileBackTextures[t] : target;
    if (unsigned char *pixels = source->LockPixels(nullptr, nullptr))
      target->update(false, pixels, nullptr, nullptr, 0);
  }
  // The whole queue is dropped, including tiles whose pixels could not be locked; they are not
  // tried again unless queued anew.
  pendingUploads.clear();
}
