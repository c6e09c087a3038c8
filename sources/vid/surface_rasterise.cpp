// Depth rasterising of flat frame-set frames.
#include "vid/surface_rasterise.h"

#include <algorithm>
#include <cmath>

// Draws turned sprites into tile buffers on the CPU. Both functions turn the corners to get a
// bounding box, clip it to the buffer, then map each pixel in it back through the inverse turn to
// pick a texel, which leaves no holes. The factor 0.7 squeezes the turn vertically, so a point
// moves on an ellipse. A larger stored depth wins over the sprite's; equal depths let the sprite
// through. writeFlatDepth touches depth alone, while rotatedFrameToTile blends colour and writes
// depth on request.
void writeFlatDepth(const std::uint8_t *texels, int texelPitch, int sizeX, int sizeY, int depth, std::uint16_t *buffer,
                    int pitch, float residualSteps, const FlatQuad &quad, int width, int height) {
  if (!texels || !buffer || sizeX <= 0 || sizeY <= 0)
    return;
  const float qw = quad.right - quad.left, qh = quad.bottom - quad.top;
  // The negated comparisons also reject NaN sizes, which a plain <= 0 would let through.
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
      // ux and uy are the unturned position measured from the quad's top left corner.
      const float ux = cx + dx * c + dy * s / 0.7f - quad.left;
      const float uy = cy + dy * c - dx * s * 0.7f - quad.top;
      if (ux < 0 || uy < 0 || ux >= qw || uy >= qh)
        continue;
      // A quad 64 wide over 32 texels maps ux = 10 to texel 5. The min guards against rounding up
      // to sizeX at the right edge.
      const int tx = std::min(sizeX - 1, int(ux / qw * float(sizeX)));
      const int ty = std::min(sizeY - 1, int(uy / qh * float(sizeY)));
      // Only fully opaque texels leave depth; translucent ones are skipped here.
      if (texels[std::ptrdiff_t(ty) * texelPitch + tx * 4 + 3] != 255)
        continue;
      std::uint16_t &b = buffer[std::ptrdiff_t(y) * pitch + x];
      if (int(b) <= depth)
        b = std::uint16_t(depth);
    }
}

void rotatedFrameToTile(const RotatedFrame &f, std::uint8_t *colour, int colourPitch, std::uint16_t *depth,
                        int depthPitch, int width, int height) {
  if (!f.texels || !colour || !depth || f.sizeX <= 0 || f.sizeY <= 0)
    return;
  const float r = f.residualSteps * kDirectionStepRadians;
  const float c = std::cos(r), s = std::sin(r);
  // Forward map of a point relative to the pivot; its determinant is scaleX × scaleY.
  const float m00 = f.scaleX * c, m01 = -f.scaleY * s / 0.7f;
  const float m10 = f.scaleX * s * 0.7f, m11 = f.scaleY * c;
  const float det = m00 * m11 - m01 * m10;
  // A scale near zero on either axis has no usable inverse; negative scales pass, as the absolute
  // value is tested.
  if (std::fabs(det) < 1e-6f)
    return;
  const float i00 = m11 / det, i01 = -m01 / det, i10 = -m10 / det, i11 = m00 / det;
  // Bounds of the turned texel rectangle (texel centres widened by half a texel).
  const float cornersX[2] = {f.left - 0.5f, f.left + float(f.sizeX) - 0.5f};
  const float cornersY[2] = {f.top - 0.5f, f.top + float(f.sizeY) - 0.5f};
  float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
  for (float cx : cornersX)
    for (float cy : cornersY) {
      const float x = f.pivotX + m00 * (cx - f.pivotX) + m01 * (cy - f.pivotY);
      const float y = f.pivotY + m10 * (cx - f.pivotX) + m11 * (cy - f.pivotY);
      // All four corners are compared because turning or mirroring can make any of them the
      // outermost.
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  // The end is exclusive and one column wider than the bounds; the texel range test drops the
  // surplus pixels.
  const int x0 = std::max(0, int(std::floor(minX))), x1 = std::min(width, int(std::ceil(maxX)) + 1);
  const int y0 = std::max(0, int(std::floor(minY))), y1 = std::min(height, int(std::ceil(maxY)) + 1);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const float dx = float(x) - f.pivotX, dy = float(y) - f.pivotY;
      const float u = f.pivotX + i00 * dx + i01 * dy - f.left;
      const float v = f.pivotY + i10 * dx + i11 * dy - f.top;
      // Texel centres sit on whole numbers, so u from 1.5 up to 2.5 picks texel 2. floor keeps u =
      // -0.6 at -1, where a plain cast would give texel 0.
      const int tx = int(std::floor(u + 0.5f)), ty = int(std::floor(v + 0.5f));
      if (tx < 0 || ty < 0 || tx >= f.sizeX || ty >= f.sizeY)
        continue;
      std::uint16_t &z = depth[std::ptrdiff_t(y) * depthPitch + x];
      if (int(z) > f.depth)
        continue;
      const std::uint8_t *t = f.texels + std::ptrdiff_t(ty) * f.texelPitch + tx * 4;
      const unsigned a = t[3];
      if (a == 0)
        continue; // nothing to see: neither colour nor depth
      std::uint8_t *d = colour + (std::ptrdiff_t(y) * colourPitch + x) * 4;
      // The weights add up to 256, so the shift divides exactly by their sum: 200 at alpha 128
      // over 100 gives 150.
      for (int k = 0; k < 3; ++k)
        d[k] = std::uint8_t((t[k] * a + d[k] * (256 - a)) >> 8);
      d[3] = 255;
      // Without writeDepth the old depth stays, so later sprites are tested as if this one were
      // absent.
      if (f.writeDepth)
        z = std::uint16_t(f.depth);
    }
}
