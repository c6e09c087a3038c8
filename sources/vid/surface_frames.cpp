// Frame records of frame-set images: mesh points, z range, load checks and the mesh depth pass.
#include "vid/surface_frames.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Reads frame tables as little-endian bytes: at dataOffset come 16-bit mesh indices, then packed
// 32-bit points, shadow entries, and last the pixel stream or compressed blocks. frameFault checks
// those ranges, while computeZRange and meshDepthToScratch read without bounds checks and depend
// on that result. The depth pass unpacks three points per triangle, moves them into tile space and
// lets fillTriangle interpolate depth along each row. Later triangles overwrite earlier ones.
std::uint16_t readU16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }

std::uint32_t readU32(const std::uint8_t *p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

MeshPoint unpackPoint(std::uint32_t packed) {
  // The shift trades range for precision: h10 = 136 with shift 2 gives 136 / 4 - 32 = 2, in steps
  // of a quarter.
  const unsigned h10 = (packed >> 20) & 0x3FF;
  const unsigned shift = packed >> 30;
  return {int(packed & 0x3FF), int((packed >> 10) & 0x3FF), float(h10) / float(1u << shift) - 32.0f};
}

std::uint32_t packPoint(int x, int y, unsigned h10, unsigned shift) {
  return (std::uint32_t(x) & 0x3FF) | ((std::uint32_t(y) & 0x3FF) << 10) | ((h10 & 0x3FF) << 20) | ((shift & 3) << 30);
}

void CADR_DATA::computeZRange(const std::uint8_t *data) {
  // The initial zMin doubles as the "not computed" mark, so the points are scanned only once per
  // record.
  if (zMin != -999999.0f)
    return;
  if (vertexCount == 0) {
    // Replacing the mark makes later calls return early; zMax keeps the value it had.
    zMin = 0.0012f;
    return;
  }
  zMax = 0.0f;
  // Unpacked heights reach at most 1023 - 32 = 991, so the first point always lowers this start
  // value.
  zMin = 999.0f;
  const std::uint8_t *points = data + dataOffset + 2u * indexCount;
  for (unsigned i = 0; i < vertexCount; ++i) {
    const float h = unpackPoint(readU32(points + 4 * i)).height;
    zMax = std::max(zMax, h);
    zMin = std::min(zMin, h);
  }
}

const char *frameFault(const CADR_DATA &frame, const std::uint8_t *data, std::size_t dataSize, int pixelStride,
                       std::size_t blockBytes) {
  if (frame.sizeY == 0)
    return nullptr;
  if (frame.sizeX < 0 || frame.sizeY < 0)
    return "negative frame size";
  // The offset is tested first so that the unsigned subtraction cannot wrap.
  if (frame.dataOffset > dataSize || frame.tableBytes() > dataSize - frame.dataOffset)
    return "mesh tables past the end of the data";
  const std::uint8_t *indices = data + frame.dataOffset;
  for (unsigned i = 0; i < frame.indexCount; ++i)
    if (readU16(indices + 2 * i) >= frame.vertexCount)
      return "mesh index past the point count";
  std::size_t at = frame.dataOffset + frame.tableBytes();
  if (pixelStride == 0)
    return blockBytes > dataSize - at ? "compressed blocks past the end of the data" : nullptr;
  for (;;) {
    // at never passes dataSize, because each advance is checked beforehand, so this difference
    // stays valid.
    if (dataSize - at < 2)
      return "pixel stream without its end";
    const unsigned skip = data[at], count = data[at + 1];
    at += 2;
    // Only a pair of two zeros ends the stream; a pair with a skip but no pixels is an ordinary
    // step.
    if (skip == 0 && count == 0)
      return nullptr;
    if (std::size_t(count) * unsigned(pixelStride) > dataSize - at)
      return "pixel run past the end of the data";
    at += std::size_t(count) * unsigned(pixelStride);
  }
}

namespace {

struct P {
  float x, y, z;
};

// Fills rows y with ceil(top) ≤ y < ceil(bottom) between edges a→b (left or right) and a→c.
void fillTriangle(P a, P b, P c, std::uint16_t *scratch, int pitch, int width, int height) {
  // Three swaps order the corners by y, making a→c the long edge that spans every filled row.
  if (a.y > b.y)
    std::swap(a, b);
  if (a.y > c.y)
    std::swap(a, c);
  if (b.y > c.y)
    std::swap(b, c);
  if (c.y == a.y)
    return;
  // Rounding both ends up gives a half-open range, so triangles sharing an edge do not both fill a
  // row there: y from 2.5 to 5 fills rows 3 and 4.
  const int yStart = std::max(0, int(std::ceil(a.y)));
  const int yEnd = std::min(height, int(std::ceil(c.y)));
  for (int y = yStart; y < yEnd; ++y) {
    const float fy = float(y);
    // Long edge a→c and the short edge of this half.
    const float tl = (fy - a.y) / (c.y - a.y);
    float x1 = a.x + (c.x - a.x) * tl, z1 = a.z + (c.z - a.z) * tl;
    float x2, z2;
    // With a flat top (a.y == b.y) no row is above b.y, so this division by b.y - a.y is never
    // reached with zero.
    if (fy < b.y) {
      const float t = (fy - a.y) / (b.y - a.y);
      x2 = a.x + (b.x - a.x) * t, z2 = a.z + (b.z - a.z) * t;
    } else {
      const float t = c.y == b.y ? 1.0f : (fy - b.y) / (c.y - b.y);
      x2 = b.x + (c.x - b.x) * t, z2 = b.z + (c.z - b.z) * t;
    }
    // The middle corner can lie on either side of the long edge; each depth has to move with its
    // x.
    if (x1 > x2) {
      std::swap(x1, x2);
      std::swap(z1, z2);
    }
    const int xStart = std::max(0, int(std::ceil(x1)));
    const int xEnd = std::min(width, int(std::ceil(x2)));
    const float dz = x2 > x1 ? (z2 - z1) / (x2 - x1) : 0.0f;
    std::uint16_t *row = scratch + std::ptrdiff_t(y) * pitch;
    for (int x = xStart; x < xEnd; ++x)
      row[x] = std::uint16_t(int(z1 + (float(x) - x1) * dz));
  }
}

} // namespace

void meshDepthToScratch(const CADR_DATA &frame, const std::uint8_t *data, std::uint16_t *scratch, int pitch, int width,
                        int tileHeight, int ox, int oy, int depth) {
  if (!data || frame.sizeY == 0 || frame.vertexCount == 0)
    return;
  const std::uint8_t *indices = data + frame.dataOffset;
  const std::uint8_t *points = indices + 2u * frame.indexCount;
  // Indices left over after the last full triple are ignored: 7 indices give two triangles.
  for (unsigned i = 0; i + 3 <= frame.indexCount; i += 3) {
    P v[3];
    for (int k = 0; k < 3; ++k) {
      const MeshPoint m = unpackPoint(readU32(points + 4u * readU16(indices + 2 * (i + k))));
      v[k] = {float(m.x + ox), float(m.y + oy), m.height + float(depth)};
    }
    // This only drops triangles wholly off one side; fillTriangle clips those that straddle a
    // border.
    const bool allLeft = v[0].x < 0 && v[1].x < 0 && v[2].x < 0;
    const bool allRight = v[0].x >= width && v[1].x >= width && v[2].x >= width;
    const float yMin = std::min({v[0].y, v[1].y, v[2].y});
    const float yMax = std::max({v[0].y, v[1].y, v[2].y});
    if (allLeft || allRight || yMax < 0 || yMin >= float(tileHeight))
      continue;
    fillTriangle(v[0], v[1], v[2], scratch, pitch, width, tileHeight);
  }
}
