// Depth rasterising of flat frame-set frames.
#include "vid/surface_rasterise.h"

#include <algorithm>
#include <cmath>

void writeFlatDepth(const std::uint8_t *texels, int texelPitch, int sizeX, int sizeY, int depth, std::uint16_t *buffer,
                    int pitch, float residualSteps, const FlatQuad &quad, int width, int height) {
  if (!texels || !buffer || sizeX <= 0 || sizeY <= 0)
    return;
  const float qw = quad.right - quad.left, qh = quad.bottom - quad.top;
  if (!(qw > 0) || !(qh > 0))
    return;
  const float cx = (quad.left + quad.right) * 0.5f, cy = (quad.top + quad.bottom) * 0.5f;
  const float r = residualSteps * kDirectionStepRadians;
  const float c = std::cos(r), s = std::sin(r);
  // The turn maps (x, y) to (x c - y s / 0.7, y c + x s × 0.7); its determinant is 1, so its inverse
  // is (x' c + y' s / 0.7, y' c - x' s × 0.7).
  auto turn = [&](float x, float y, float &ox, float &oy) {
    ox = cx + (x - cx) * c - (y - cy) * s / 0.7f;
    oy = cy + (y - cy) * c + (x - cx) * s * 0.7f;
  };
  float xs[4], ys[4];
  turn(quad.left, quad.top, xs[0], ys[0]);
  turn(quad.right, quad.top, xs[1], ys[1]);
  turn(quad.right, quad.bottom, xs[2], ys[2]);
  turn(quad.left, quad.bottom, xs[3], ys[3]);
  const int x0 = std::max(0, int(std::floor(*std::min_element(xs, xs + 4))));
  const int x1 = std::min(width, int(std::ceil(*std::max_element(xs, xs + 4))));
  const int y0 = std::max(0, int(std::floor(*std::min_element(ys, ys + 4))));
  const int y1 = std::min(height, int(std::ceil(*std::max_element(ys, ys + 4))));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const float dx = float(x) - cx, dy = float(y) - cy;
      const float ux = cx + dx * c + dy * s / 0.7f - quad.left;
      const float uy = cy + dy * c - dx * s * 0.7f - quad.top;
      if (ux < 0 || uy < 0 || ux >= qw || uy >= qh)
        continue;
      const int tx = std::min(sizeX - 1, int(ux / qw * float(sizeX)));
      const int ty = std::min(sizeY - 1, int(uy / qh * float(sizeY)));
      if (texels[std::ptrdiff_t(ty) * texelPitch + tx * 4 + 3] != 255)
        continue;
      std::uint16_t &b = buffer[std::ptrdiff_t(y) * pitch + x];
      if (int(b) <= depth)
        b = std::uint16_t(depth);
    }
}
