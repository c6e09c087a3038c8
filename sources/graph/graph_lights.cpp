// Point lights: the software light texture of the older maps and the GPU light of engine version 20 on.
#include <algorithm>

#include "core/log.h"
#include "graph/graph.h"
#include "graph/light_owner.h"
#include "graph/render_world.h"
#include "opengles/helpers.h"
#include "opengles/render_state.h"
#include "opengles/texture.h"

namespace {

// Draws a point light by one of two paths. Before engine version 20 the light is worked out on the
// CPU: the software depth buffer is sampled into a texture cached on the light's owner, which is
// refilled only when the colour or a probed value has changed. From version 20 on, or without a
// world, DrawHardwareLight draws a quad using the screen texture, cut by a stencil mask when
// shadows are wanted.
constexpr float K = 0.0004883f;
constexpr int LightTextureSide = 256;

// The quad's corners in the order of the textured draw routines.
void quadCorners(opengles::Point3 points[4], float x1, float y1, float x2, float y2, float z) {
  points[0] = {x1, y1, z};
  points[1] = {x1, y2, z};
  points[2] = {x2, y2, z};
  points[3] = {x2, y1, z};
}

int halfSide(float radius) {
  // Rounding down to a multiple of 4 matches the sampling step, and the cap of 512 keeps texel
  // indices inside the 256-wide texture: a radius of 100 gives 150, then 148, and 400 gives 512.
  const int h = (int(radius) / 2) * 3;
  return std::min(512, h & ~3);
}

} // namespace

void GRAPH::DrawLightSource(const VECTOR &position, float radiusX, float radiusY, std::uint32_t colour,
                            LightOwner *owner, bool withShadows) {
  if ((colour & 0xFFFFFF) == 0)
    return;
  RenderWorld *w = world();
  const VECTOR2 screen = w ? w->worldToScreen(position) : VECTOR2{position.x, position.y - position.z};
  const float z = position.z;
  if (!w || w->engineVersion() >= 20) {
    DrawHardwareLight(screen.x, screen.y, position, z, std::min(radiusX, 1960.0f), std::min(radiusY, 1960.0f), colour,
                      owner, withShadows);
    return;
  }
  // The owner holds the texture between calls, so this path cannot draw a light without one.
  if (!owner)
    return;

  const float sx = screen.x;
  const int hx = halfSide(radiusX);
  const int hy = halfSide(radiusY);
  const int k = (int(radiusX) * int(radiusY)) / 500;
  const int zc = int(z);
  const int zt = zc * 2 / 3 + 8;
  const float yc = screen.y - (float(zt) - z);

  if (sx + float(hx) < viewport[0] || sx - float(hx) >= viewport[2] || yc + float(hy) < viewport[1] ||
      yc - float(hy) >= viewport[3]) {
    // A light out of view gives its texture back; the null makes the next visible call build a new
    // one.
    delete owner->lightTexture;
    owner->lightTexture = nullptr;
    return;
  }
  if (!owner->lightTexture)
    owner->lightTexture = new TEXTURE(LightTextureSide, LightTextureSide, AS_R5G6B5, 0);
  TEXTURE *texture = owner->lightTexture;
  int pitchBytes = 0;
  auto *texels = reinterpret_cast<std::uint16_t *>(texture->LockPixels(&pitchBytes, nullptr));
  if (!texels) {
    KLOG_ERROR << "Can't lock light buffer";
    return;
  }
  const int pitch = texture->format == AS_P8 ? pitchBytes : pitchBytes / 2;

  // The texel value for the sample at (dx, dy), or −1 when the sample lies outside the view or the depth buffer.
  auto sample = [&](int dx, int dy) -> int {
    const int x = int(sx) + dx;
    const int y = int(yc) + dy;
    auto inside = [&](int px, int py) {
      return float(px) >= viewport[0] && float(px) < viewport[2] && float(py) >= viewport[1] &&
             float(py) < viewport[3] && px >= 0 && py >= 0 && px < softwareZBufferWidth && py < softwareZBufferHeight;
    };
    if (!softwareZBuffer || !inside(x, y) || !inside(x + 3, y + 3))
      return -1;
    const int d1 = (softwareZBuffer[std::size_t(y) * std::size_t(softwareZBufferWidth) + std::size_t(x)] >> 3) - 128;
    const int d2 =
        (softwareZBuffer[std::size_t(y + 3) * std::size_t(softwareZBufferWidth) + std::size_t(x + 3)] >> 3) - 128;
    const int d = std::min(d1, d2);
    // Weighted squared distance between the light and the surface found in the depth buffer,
    // scaled down by the radii. With both radii 100, k is 20; dx 40, dy 0, d and zc 30 and zt 28
    // give 1636, then 409, then 20, so greyTable[236]. Small radii make k zero, hence the test
    // before dividing.
    int q = (dx * dx + (d - zc) * (d - zc) + 9 * (d - zt + dy) * (d - zt + dy)) >> 2;
    if (k != 0)
      q /= k;
    return greyTable[std::clamp(256 - q, 0, 255)];
  };
  // Texel rows and columns: (d + h) / 4 stays below 256 for d < h ≤ 512.
  auto texel = [&](int dx, int dy) -> std::uint16_t & {
    return texels[std::size_t((dy + hy) / 4) * std::size_t(pitch) + std::size_t((dx + hx) / 4)];
  };

  bool redraw = owner->lightColour != colour;
  if (redraw) {
    owner->lightColour = colour;
  } else {
    // Only every fourth texel each way is probed, which costs far less than a refill; steps of 16
    // land on texels that the fill below writes in steps of 4.
    for (int dy = -hy; dy < hy && !redraw; dy += 16)
      for (int dx = -hx; dx < hx && !redraw; dx += 16) {
        const int value = sample(dx, dy);
        redraw = value >= 0 && value != texel(dx, dy);
      }
  }
  if (redraw) {
    for (int dy = -hy; dy < hy; dy += 4)
      for (int dx = -hx; dx < hx; dx += 4) {
        const int value = sample(dx, dy);
        if (value >= 0)
          texel(dx, dy) = std::uint16_t(value);
      }
    // The pixels stay in memory: the next frame compares its samples with them.
    texture->update(false, nullptr, nullptr, nullptr, 0);
  } else if (!texture->created) {
    texture->update(false, nullptr, nullptr, nullptr, 0);
  }

  setRenderState(2, 0);
  setBlending(0, 2);
  opengles::Point3 points[4];
  quadCorners(points, sx - float(hx), yc - float(hy), sx + float(hx), yc + float(hy),
              (z + radiusX + 50.0f) * K + 0.000001f);
  // A half side of 148 fills columns 0 to 73, so the source runs from 1 to 73 and leaves out the
  // unused rest of the texture.
  const FLOAT_RECT source{1.0f, 1.0f, float(hx / 2 - 1), float(hy / 2 - 1)};
  opengles::drawLightQuad(unsigned(texture->glName), LightTextureSide, LightTextureSide, points, source,
                          Gamma(~colour, 0xFF000000u));
}

void GRAPH::DrawHardwareLight(float sx, float sy, const VECTOR &position, float z, float rx, float ry,
                              std::uint32_t colour, LightOwner *owner, bool withShadows) {
  const float ry2 = ry * 0.7f;
  if (sx + rx < viewport[0] || sx - rx >= viewport[2] || sy + ry2 < viewport[1] || sy - ry2 >= viewport[3])
    return;
  bool masked = false;
  if (withShadows) {
    if (owner && (owner->lightFlags() & 0x2000)) {
      // The override is meant for this light's mask alone, so it is dropped right after
      // DrawStencilMask; left on, it would carry over to the next light.
      lightPointOverride = true;
      lightPoint = owner->lightReferencePoint();
    }
    masked = DrawStencilMask(position, {rx, ry2}, true);
    lightPointOverride = false;
  }
  const float hx = rx * 0.89f;
  const float hy = ry2 * 0.95f;
  const float depth = (z + rx + 50.0f) * K + 0.000001f;
  const float falloff = (z / hy) * K + 0.02f;
  setRenderState(2, 0);
  setBlending(2, 2);
  const unsigned int *targets = getScreenTargets();
  if (!targets || targets[0] == 0) {
    // There is no return here, because the stencil test that goes with a mask still has to be
    // switched off below.
    KLOG_ERROR << "TEXTURE::DrawLightImidiately"
               << ": WARNING! failed to draw light - Off Screen Texture is empty!";
  } else {
    opengles::Point3 points[4];
    quadCorners(points, sx - hx, sy - hy, sx + hx, sy + hy, depth);
    opengles::drawScreenLight(targets[0], points, Gamma(~colour, 0xFF000000u), falloff, rawGamma);
  }
  if (masked)
    opengles::renderState().setStencilTest(false);
}
