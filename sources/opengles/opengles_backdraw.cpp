// Back-draw targets of the prerendered ground: per-tile framebuffers, their composite and depth carry.
#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/log.h"
#include "graph/render_world.h"
#include "opengles/helpers.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/texture.h"

namespace {

// Keeps one framebuffer per prerendered ground tile, keyed by VID_TEXCOOR::key(), and composites
// the tiles onto the screen framebuffer. initBackHardDrawBuffer registers a tile,
// beginBackHardDraw redirects drawing into it, and drawBackHardDrawBuffers carries its colour and
// depth to the screen. Depth travels either by a GL blit or by a CPU copy from the tile's depth
// copy into softwareZBuffer. backTargets and backDepthCopies use the same keys, so registering,
// rekeying and releasing must change both.
void dropGlErrors() {
  // The bound of 16 ends the loop even if glGetError never returns GL_NO_ERROR.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

} // namespace

// colorName points to a GL texture name, and depthCopy may be null. The texture stays the
// caller's: releaseBackHardDrawBuffers deletes only the framebuffer and the depth attachment made
// here.
void OpenGLES::initBackHardDrawBuffer(const VID_TEXCOOR &texCoord, void *colorName, TEXTURE *depthCopy, int width,
                                      int height) {
  if (!offscreenMode || !backHardDraw || !colorName || width <= 0 || height <= 0)
    return;
  auto &state = opengles::renderState();
  // One size serves all targets: it is the viewport in beginBackHardDraw and the texture size in
  // the composite.
  backWidth = width;
  backHeight = height;
  // A false result leaves the flag clear, so the next call tries to build again.
  if (!backProgramsBuilt)
    backProgramsBuilt = opengles::buildBackDrawPrograms(width, height);
  // In back-texture mode the software depth buffer becomes the depth copy's own memory, so depth
  // written there needs no later copy.
  if (backTexDrawAll && IsSoftwareZBuffer() && depthCopy) {
    int pitch = 0;
    auto *cells = reinterpret_cast<std::uint16_t *>(depthCopy->LockPixels(&pitch, nullptr));
    if (cells) {
      // The own store can go because softwareZBuffer is repointed just below; zBufferBorrowed_
      // tells the release to drop that pointer.
      softwareZBufferStore_.clear();
      softwareZBufferStore_.shrink_to_fit();
      softwareZBuffer = cells;
      // The pitch is in bytes and a cell has 16 bits, so a pitch of 2048 gives 1024 cells per row.
      // Using the pitch, not the picture's width, keeps row stepping right.
      softwareZBufferWidth = pitch / 2;
      softwareZBufferHeight = depthCopy->height;
      zBufferBorrowed_ = true;
    }
  }
  const unsigned int colorTexture = *static_cast<const unsigned int *>(colorName);
  // The caller left the tile's texture bound; binding it again costs nothing and survives a stale cache.
  glBindTexture(GL_TEXTURE_2D, colorTexture);
  // The bind above bypassed bindTexture, so the cache is set by hand; otherwise later binds would
  // compare with the wrong name.
  state.boundTexture = int(colorTexture);
  // Clamping stops linear filtering at a tile's border from mixing in texels of the opposite edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

  const int key = texCoord.key();
  if (backTargets.count(key)) {
    // The registered target keeps its objects; making new ones would only leak them.
    return;
  }
  BackHardDrawTarget target;
  target.colorTexture = colorTexture;
  target.depthAttachment = makeDepthAttachment(width, height);
  target.texCoord = texCoord;
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  // On success this framebuffer is still bound on return, so the caller must bind its own target
  // before drawing elsewhere.
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture, 0);
  attachDepth(target.depthAttachment, false);
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  // A failed tile is still registered, with framebuffer 0: beginBackHardDraw refuses it, while the
  // composite draws its colour and skips its depth.
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    KLOG_ERROR << "OpenGLES::initBackHardDrawBuffer"
               << ": WARNING! failed to make complete framebuffer object " << int(status);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    framebuffer = 0;
  } else {
    KLOG(core::LOG_DEBUG) << "OpenGLES::initBackHardDrawBuffer"
                          << ": Back hard draw frame buffer object created successfully!";
  }
  target.framebuffer = framebuffer;
  backTargets.emplace(key, target);
  backDepthCopies.emplace(key, depthCopy);
}

// On false the GL binding is untouched and the caller must not draw the tile. On true the tile's
// framebuffer stays bound until someone binds another, as drawBackHardDrawBuffers does.
bool OpenGLES::beginBackHardDraw(int key) {
  if (!backHardDraw)
    return false;
  auto it = backTargets.find(key);
  if (it == backTargets.end() || it->second.framebuffer == 0)
    return false;
  auto &state = opengles::renderState();
  glBindFramebuffer(GL_FRAMEBUFFER, it->second.framebuffer);
  state.setViewport(backWidth, backHeight);
  state.disableBlend();
  // With per-tile software depth, targetZBuffer is aimed at this tile's depth copy, with its pitch
  // counted in 16-bit cells.
  if (!backTexDrawAll && IsSoftwareZBuffer()) {
    auto copy = backDepthCopies.find(key);
    if (copy != backDepthCopies.end() && copy->second) {
      int pitch = 0;
      targetZBuffer = reinterpret_cast<std::uint16_t *>(copy->second->LockPixels(&pitch, nullptr));
      targetZBufferPitch = pitch / 2;
      targetZBufferHeight = copy->second->height;
    } else {
      // Without a copy the pointer must be cleared, or depth would go into the tile begun before.
      targetZBuffer = nullptr;
      targetZBufferPitch = 0;
      targetZBufferHeight = 0;
    }
  }
  return true;
}

// Binds through beginBackHardDraw, so the tile's framebuffer and viewport remain set afterwards.
void OpenGLES::clearBackHardDrawBuffer(int key) {
  if (!backHardDraw || !beginBackHardDraw(key))
    return;
  auto &state = opengles::renderState();
  // glClear obeys the depth mask: with writes off, the depth attachment would keep its old
  // contents.
  state.setDepthMask(true);
  state.setDepthTest(false);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  // Depth writes end up off whatever they were before the call.
  state.setDepthMask(false);
}

void OpenGLES::clearAllBackHardDrawBuffers() {
  std::vector<int> keys;
  for (const auto &entry : backTargets)
    keys.push_back(entry.first);
  for (int key : keys)
    clearBackHardDrawBuffer(key);
}

// Moves a tile's GL objects and depth copy to another map position without recreating them; the
// pixels stay as they were, so the caller has to redraw them. The new key must be free or equal to
// the old one, because emplace does not replace an entry.
void OpenGLES::rekeyBackHardDrawBuffer(const VID_TEXCOOR &texCoord, int oldKey) {
  const int newKey = texCoord.key();
  auto it = backTargets.find(oldKey);
  if (it != backTargets.end()) {
    // Copied before the erase, which destroys the entry that the iterator refers to.
    BackHardDrawTarget target = it->second;
    target.texCoord = texCoord;
    // A moved tile takes part in the composite again.
    target.excluded = false;
    backTargets.erase(it);
    backTargets.emplace(newKey, target);
  }
  auto copy = backDepthCopies.find(oldKey);
  if (copy != backDepthCopies.end()) {
    TEXTURE *texture = copy->second;
    backDepthCopies.erase(copy);
    backDepthCopies.emplace(newKey, texture);
  }
}

// The tile stays registered and can still be drawn into; only the composite skips it, until a
// rekey clears the flag.
void OpenGLES::excludeBackHardDrawBuffer(int key) {
  auto it = backTargets.find(key);
  if (it != backTargets.end())
    it->second.excluded = true;
}

void OpenGLES::releaseBackHardDrawBuffers() {
  // Borrowed memory belongs to the depth copy, so only the pointer is dropped.
  if (zBufferBorrowed_) {
    softwareZBuffer = nullptr;
    softwareZBufferWidth = softwareZBufferHeight = 0;
    zBufferBorrowed_ = false;
  }
  targetZBuffer = nullptr;
  targetZBufferPitch = targetZBufferHeight = 0;
  // GL deletes need a current context; without one, only the bookkeeping is cleared.
  if (!backTargets.empty() && eglGetCurrentContext() != EGL_NO_CONTEXT) {
    for (auto &entry : backTargets) {
      GLuint framebuffer = entry.second.framebuffer;
      if (framebuffer && glIsFramebuffer(framebuffer))
        glDeleteFramebuffers(1, &framebuffer);
      deleteDepthAttachment(entry.second.depthAttachment);
    }
  }
  backTargets.clear();
  backDepthCopies.clear();
}

void OpenGLES::drawBackHardDrawBuffers() {
  if (!offscreenMode)
    return;
  auto &state = opengles::renderState();
  RenderWorld *w = world();
  const VECTOR2 c = w ? w->camera() : VECTOR2{};
  // Inverse zoom, turning screen pixels into tile texels: a scale of 2 gives 0.5.
  const float s = 1.0f / scale.x;
  const float sy = 1.0f / scale.y;
  dropGlErrors();
  state.setViewport(int(viewport[2]), int(viewport[3]));
  state.disableBlend();
  glBindFramebuffer(GL_FRAMEBUFFER, screenTargets[Framebuffer1]);
  // glBlitFramebuffer belongs to GLES 3, hence the gles3Path condition.
  const bool hardwareDepth = offscreenMode && backHardDraw && state.gles3Path;

  Gamma tint;
  // Folds the two gamma halves into one signed value per channel. A non-zero negative part wins:
  // negative 0x20 gives -32 even if the positive part is set.
  for (int shift = 0; shift < 32; shift += 8) {
    const int sub = int((mapGamma.negative >> shift) & 0xFF);
    tint.setChannel(shift, sub ? -sub : int((mapGamma.positive >> shift) & 0xFF));
  }

  for (auto &entry : backTargets) {
    const BackHardDrawTarget &target = entry.second;
    if (target.colorTexture == 0 || target.excluded)
      continue;
    const VID_TEXCOOR &tc = target.texCoord;
    float x1, y1, x2, y2, p1, q1, p2, q2;
    // Here the texture covers the whole view and the zoom is about its centre: width 800 at scale
    // 2 samples from c.x + 200 to c.x + 600.
    if (backTexDrawAll) {
      x1 = viewport[0];
      y1 = viewport[1];
      x2 = viewport[2];
      y2 = viewport[3];
      p1 = c.x - viewport[2] * (s - 1.0f) * 0.5f;
      q1 = c.y - viewport[3] * (sy - 1.0f) * 0.5f;
      p2 = p1 + viewport[2] * s;
      q2 = q1 + viewport[3] * sy;
    } else {
      // y is scaled by the y scale so that a non-uniform zoom keeps the tiles in place.
      x1 = (float(tc.x()) - (shift.x + c.x)) * scale.x;
      // With shift.y + c.y = 100 and scale 0.5, a tile at y 300 lands at 100, and a height of 256
      // ends it at 228.
      y1 = (float(tc.y()) - (shift.y + c.y)) * scale.y;
      x2 = x1 + float(tc.width()) * scale.x;
      y2 = y1 + float(tc.height()) * scale.y;
      p1 = 0.0f;
      q1 = 0.0f;
      p2 = float(tc.width());
      q2 = float(tc.height());
    }
    if (viewport[0] > x2 || x1 >= viewport[2] || viewport[1] > y2 || y1 >= viewport[3])
      continue;
    // Each screen edge that is cut moves the matching texture edge by the same distance in texels:
    // 30 pixels cut at scale 2 move p1 by 15.
    if (x1 < viewport[0]) {
      p1 += (viewport[0] - x1) * s;
      x1 = viewport[0];
    }
    if (y1 < viewport[1]) {
      q1 += (viewport[1] - y1) * sy;
      y1 = viewport[1];
    }
    if (x2 > viewport[2]) {
      p2 -= (x2 - viewport[2]) * s;
      x2 = viewport[2];
    }
    if (y2 > viewport[3]) {
      q2 -= (y2 - viewport[3]) * sy;
      y2 = viewport[3];
    }
    const opengles::ColorKey key{tint, Gamma{}};
    opengles::drawTexturedRect(target.colorTexture, backWidth, backHeight, 0.000001f, 0.000001f,
                               FLOAT_RECT{x1, y1, x2, y2}, FLOAT_RECT{p1, q1, p2, q2}, key, false, !tint.isZero(),
                               false);
    dropGlErrors();
    // The colour is already drawn; a tile without a framebuffer skips both ways of carrying depth.
    if (target.framebuffer == 0)
      continue;
    if (hardwareDepth) {
      dropGlErrors();
      // Only the read binding moves, so the screen framebuffer remains the blit's destination.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
      // GL accepts only GL_NEAREST for depth and wants matching depth formats, which is why tiles
      // get their attachment from makeDepthAttachment.
      glBlitFramebuffer(int(p1), int(q1), int(p2), int(q2), int(x1), int(y1), int(x2), int(y2), GL_DEPTH_BUFFER_BIT,
                        GL_NEAREST);
      dropGlErrors();
      glBindFramebuffer(GL_READ_FRAMEBUFFER, screenTargets[Framebuffer1]);
    } else if (!backTexDrawAll) {
      auto copy = backDepthCopies.find(entry.first);
      if (copy != backDepthCopies.end() && copy->second) {
        // Software depth is placed without zoom: both rectangles have the tile's size, so
        // copyDepthRect takes its whole-row path.
        const int dx = tc.x() - int(shift.x + c.x);
        const int dy = tc.y() - int(shift.y + c.y);
        const int destination[4] = {dx, dy, dx + tc.width(), dy + tc.height()};
        const int source[4] = {0, 0, tc.width(), tc.height()};
        const float clipMin[2] = {viewport[0], viewport[1]};
        const float clipMax[2] = {viewport[2] - 2.0f * shift.x, viewport[3] - 2.0f * shift.y};
        copyDepthRect(destination, source, copy->second, clipMin, clipMax);
      }
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, screenTargets[Framebuffer1]);
}

void OpenGLES::copyDepthToZBuffer(const int destination[4], const int source[4], TEXTURE *depthCopy) {
  const float clipMin[2] = {viewport[0], viewport[1]};
  const float clipMax[2] = {viewport[2], viewport[3]};
  copyDepthRect(destination, source, depthCopy, clipMin, clipMax);
}

// Overwrites 16-bit depth cells without comparing depths. Rectangles are left, top, right, bottom,
// with right and bottom exclusive; an empty one copies nothing.
void OpenGLES::copyDepthRect(const int destination[4], const int source[4], TEXTURE *depthCopy, const float clipMin[2],
                             const float clipMax[2]) {
  if (!softwareZBuffer || !depthCopy)
    return;
  // 64-bit differences cannot overflow, even for extreme int coordinates.
  const std::int64_t dw = std::int64_t{destination[2]} - destination[0];
  const std::int64_t dh = std::int64_t{destination[3]} - destination[1];
  const std::int64_t sw = std::int64_t{source[2]} - source[0];
  const std::int64_t sh = std::int64_t{source[3]} - source[1];
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0)
    return;
  // The destination inside the clip and the depth buffer.
  auto lowClip = [](int edge, float clip) { return float(edge) < clip ? int(clip) : edge; };
  auto highClip = [](int edge, float clip) { return float(edge) > clip ? int(clip) : edge; };
  // Only the loop limits are clipped. Sampling still counts from the unclipped destination, so
  // cutting the left edge moves the source start by itself.
  const int x1 = std::max(lowClip(destination[0], clipMin[0]), 0);
  const int y1 = std::max(lowClip(destination[1], clipMin[1]), 0);
  const int x2 = std::min(highClip(destination[2], clipMax[0]), softwareZBufferWidth);
  const int y2 = std::min(highClip(destination[3], clipMax[1]), softwareZBufferHeight);
  if (x2 <= x1 || y2 <= y1)
    return;
  int pitchBytes = 0;
  const PixelPoint origin{0, 0};
  const auto *base = reinterpret_cast<const std::uint16_t *>(depthCopy->LockPixels(&pitchBytes, &origin));
  if (!base || pitchBytes <= 0)
    return;
  const int srcPitch = pitchBytes / 2;
  // A scaled piece samples its picture at the nearest texel; texels outside the picture are left out.
  auto sourceOf = [](int at, int start, std::int64_t from, std::int64_t count, std::int64_t span) {
    // Multiplying before dividing keeps the fraction: 100 texels spread over 200 cells give texel
    // 25 for offset 51.
    return from + (std::int64_t{at} - start) * count / span;
  };
  const bool unscaled = dw == sw && dh == sh;
  for (int y = y1; y < y2; ++y) {
    const std::int64_t sy = sourceOf(y, destination[1], source[1], sh, dh);
    if (sy < 0 || sy >= depthCopy->height)
      continue;
    const std::uint16_t *row = base + sy * srcPitch;
    std::uint16_t *out = softwareZBuffer + std::size_t(y) * std::size_t(softwareZBufferWidth);
    if (unscaled) {
      // Whole rows: only the columns that fall inside the picture.
      const std::int64_t first = std::max<std::int64_t>(x1, destination[0] - std::int64_t{source[0]});
      // Picture column 0 falls at destination[0] - source[0]. With 10 and 4 that is 6, so a
      // picture 20 wide ends at column 26.
      const std::int64_t last = std::min<std::int64_t>(x2, destination[0] - std::int64_t{source[0]} + depthCopy->width);
      if (last > first)
        std::memcpy(out + first, row + (first - destination[0] + source[0]), std::size_t(last - first) * 2);
      continue;
    }
    for (int x = x1; x < x2; ++x) {
      const std::int64_t sx = sourceOf(x, destination[0], source[0], sw, dw);
      if (sx >= 0 && sx < depthCopy->width)
        out[x] = row[sx];
    }
  }
}
