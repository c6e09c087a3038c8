// Tests of DXT1 and DXT3 block decoding against hand-worked texels.
#include "images/dxt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The texel (x, y) of a decoded picture as 0xRRGGBBAA.
std::uint32_t at(const Bytes &rgba, int width, int x, int y) {
  const std::uint8_t *p = &rgba[std::size_t((y * width + x) * 4)];
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// A colour block: two RGB565 end points, then the 2-bit indexes of the 16 texels (row by row).
Bytes colourBlock(std::uint16_t c0, std::uint16_t c1, const int (&indexes)[16]) {
  std::uint32_t bits = 0;
  for (int k = 0; k < 16; ++k)
    bits |= std::uint32_t(indexes[k]) << (2 * k);
  return {std::uint8_t(c0),   std::uint8_t(c0 >> 8),   std::uint8_t(c1),         std::uint8_t(c1 >> 8),
          std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
}

const int Ramp[16] = {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3};

} // namespace

TEST(Dxt, SizesRoundUpToWholeBlocks) {
  EXPECT_EQ(images::dxtBytes(4, 4, false), 8u);
  EXPECT_EQ(images::dxtBytes(5, 4, false), 16u);
  EXPECT_EQ(images::dxtBytes(8, 9, true), 96u);
  EXPECT_EQ(images::dxtBytes(0, 4, true), 0u);
}

TEST(Dxt, FourColourAndThreeColourBlocks) {
  struct Row {
    const char *name;
    std::uint16_t c0, c1;
    std::uint32_t texel[4];
  };
  const Row rows[] = {
      // White over black: thirds of 255.
      {"four colours", 0xFFFF, 0x0000, {0xFFFFFFFF, 0x000000FF, 0xAAAAAAFF, 0x555555FF}},
      // First not above second: half way, then transparent black.
      {"three colours", 0x0000, 0xF800, {0x000000FF, 0xFF0000FF, 0x7F0000FF, 0x00000000}},
  };
  for (const Row &row : rows) {
    Bytes rgba(4 * 4 * 4);
    images::decodeDxt(colourBlock(row.c0, row.c1, Ramp).data(), 4, 4, false, rgba.data());
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y)
        EXPECT_EQ(at(rgba, 4, x, y), row.texel[x]) << row.name << " " << x << "," << y;
  }
}

TEST(Dxt, ThreeTakesExplicitAlphaAndAlwaysFourColours) {
  Bytes block(8);
  for (int k = 0; k < 16; ++k)
    block[std::size_t(k / 2)] |= std::uint8_t((k & 15) << (4 * (k & 1)));
  const Bytes colour = colourBlock(0x0000, 0xFFFF, Ramp);
  block.insert(block.end(), colour.begin(), colour.end());
  Bytes rgba(4 * 4 * 4);
  images::decodeDxt(block.data(), 4, 4, true, rgba.data());
  EXPECT_EQ(at(rgba, 4, 0, 0), 0x00000000u);
  EXPECT_EQ(at(rgba, 4, 3, 0), 0xAAAAAA33u) << "index 3 is two thirds of the way, not transparent";
  EXPECT_EQ(at(rgba, 4, 1, 3), 0xFFFFFFDDu);
}

TEST(Dxt, PartialBlocksWriteOnlyThePicture) {
  // 5 × 2: two blocks across; texels outside the picture are never written.
  Bytes blocks = colourBlock(0xF800, 0x0000, Ramp);
  const Bytes second = colourBlock(0x001F, 0x0000, Ramp);
  blocks.insert(blocks.end(), second.begin(), second.end());
  Bytes rgba(5 * 2 * 4 + 4, 0x11);
  images::decodeDxt(blocks.data(), 5, 2, false, rgba.data());
  EXPECT_EQ(at(rgba, 5, 0, 1), 0xFF0000FFu);
  EXPECT_EQ(at(rgba, 5, 4, 1), 0x0000FFFFu);
  EXPECT_EQ(rgba.back(), 0x11) << "nothing past the picture";
}
