// DXT1 and DXT3 block decoding.
#include "images/dxt.h"

#include <algorithm>
#include <cstring>

namespace images {

// Sizes block-compressed pictures and unpacks them to RGBA8. Both functions round each side up to
// whole 4-texel blocks, so the source must hold dxtBytes bytes for the same arguments. decodeDxt
// takes the blocks row by row, widens two RGB565 end colours with expand565, blends the rest of a
// four-entry palette with mix, and picks an entry for each texel by a 2-bit index. Nothing is kept
// between blocks.
std::size_t dxtBytes(int width, int height, bool dxt3) {
  const std::size_t blocks = std::size_t((std::max(width, 0) + 3) / 4) * std::size_t((std::max(height, 0) + 3) / 4);
  return blocks * (dxt3 ? 16 : 8);
}

namespace {

struct Rgba {
  std::uint8_t r, g, b, a;
};

// The top bits are repeated in the low ones so that full intensity stays full: 31 becomes 248 | 7
// = 255, and 0 stays 0.
Rgba expand565(std::uint16_t c) {
  const int r = c >> 11 & 0x1F, g = c >> 5 & 0x3F, b = c & 0x1F;
  return {std::uint8_t(r << 3 | r >> 2), std::uint8_t(g << 2 | g >> 4), std::uint8_t(b << 3 | b >> 2), 255};
}

Rgba mix(const Rgba &a, const Rgba &b, int wa, int wb) {
  const int d = wa + wb;
  return {std::uint8_t((wa * a.r + wb * b.r) / d), std::uint8_t((wa * a.g + wb * b.g) / d),
          std::uint8_t((wa * a.b + wb * b.b) / d), 255};
}

} // namespace

void decodeDxt(const std::uint8_t *blocks, int width, int height, bool dxt3, std::uint8_t *rgba) {
  const int bw = (width + 3) / 4, bh = (height + 3) / 4;
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      const std::uint8_t *block = blocks + (std::size_t(by) * std::size_t(bw) + std::size_t(bx)) * (dxt3 ? 16 : 8);
      const std::uint8_t *alpha = dxt3 ? block : nullptr;
      const std::uint8_t *colour = dxt3 ? block + 8 : block;
      const std::uint16_t c0 = std::uint16_t(colour[0] | colour[1] << 8);
      const std::uint16_t c1 = std::uint16_t(colour[2] | colour[3] << 8);
      Rgba palette[4] = {expand565(c0), expand565(c1), {}, {}};
      // Only DXT1 uses the order of the end colours to choose the palette; a DXT3 block has four
      // colours in either order.
      if (dxt3 || c0 > c1) {
        palette[2] = mix(palette[0], palette[1], 2, 1);
        palette[3] = mix(palette[0], palette[1], 1, 2);
      } else {
        palette[2] = mix(palette[0], palette[1], 1, 1);
        palette[3] = {0, 0, 0, 0};
      }
      std::uint32_t indexes;
      std::memcpy(&indexes, colour + 4, 4);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          const int px = bx * 4 + x, py = by * 4 + y;
          const int k = y * 4 + x;
          // Edge blocks can reach past the picture: at width 5 the second block's columns 5 to 7
          // are dropped, or they would land in the next row.
          if (px >= width || py >= height)
            continue;
          Rgba t = palette[(indexes >> (2 * k)) & 3];
          if (alpha) {
            // Two texels share an alpha byte, the even one in the low half; times 17 maps 0-15
            // onto 0-255.
            const int a = (alpha[k / 2] >> (4 * (k & 1))) & 0xF;
            t.a = std::uint8_t(a * 17);
          }
          std::uint8_t *out = rgba + (std::size_t(py) * std::size_t(width) + std::size_t(px)) * 4;
          out[0] = t.r;
          out[1] = t.g;
          out[2] = t.b;
          out[3] = t.a;
        }
    }
}

} // namespace images
