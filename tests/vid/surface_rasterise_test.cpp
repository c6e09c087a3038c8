// Flat frame depths into a software depth buffer: opaque texels only, nearer values kept, turns and edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vid/surface_rasterise.h"

namespace {

constexpr int W = 12, H = 10;

struct Buffer {
  // The background depth of 50 lies below the 300 the tests write, so an opaque texel wins against
  // it.
  std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(W * H, 50);
  int covered(std::uint16_t value) const { return int(std::count(depth.begin(), depth.end(), value)); }
};

// A 4 × 4 opaque frame with texel (1, 2) transparent.
std::vector<std::uint8_t> texels() {
  std::vector<std::uint8_t> t(4 * 4 * 4, 255);
  // Texels are four bytes with alpha last, so this clears byte (2 × 4 + 1) × 4 + 3 = 39.
  t[(2 * 4 + 1) * 4 + 3] = 0;
  return t;
}

} // namespace

TEST(SurfaceRasterise, FlatDepthCoversOpaqueTexelsNotBehindTheBuffer) {
  struct Row {
    const char *name;
    FlatQuad quad;
    float turn;
    // An exact count of entries that took the frame's depth, or -1 where a range is checked
    // instead. Doubling turns each texel into 2 × 2 pixels, so 15 becomes 60. Half off the top
    // left leaves texels 2 and 3 of each axis, which miss the transparent one: 4.
    int covered;
  };
  const Row rows[] = {
      {"unturned, one texel transparent", {2, 2, 6, 6}, 0, 15},
      {"doubled in size", {2, 2, 10, 10}, 0, 60},
      {"half off the top left", {-2, -2, 2, 2}, 0, 4},
      {"wholly outside", {20, 20, 24, 24}, 0, 0},
      // A quarter turn: 4 wide by 4 tall becomes about 5.7 wide by 2.8 tall.
      {"quarter turn", {4, 3, 8, 7}, 64, -1},
  };
  const auto tex = texels();
  for (const Row &row : rows) {
    Buffer b;
    b.depth[0 * W + 11] = 900; // nearer than the frame: kept
    writeFlatDepth(tex.data(), 16, 4, 4, 300, b.depth.data(), W, row.turn, row.quad, W, H);
    if (row.covered >= 0) {
      EXPECT_EQ(b.covered(300), row.covered) << row.name;
    } else {
      // The turned quad has an area of about 5.7 × 2.8 = 16 pixels. The range leaves room for the
      // transparent texel and for how pixels on the edges are rounded.
      EXPECT_GE(b.covered(300), 10) << row.name;
      EXPECT_LE(b.covered(300), 20) << row.name;
    }
    EXPECT_EQ(b.depth[0 * W + 11], 900) << row.name;
  }
}

TEST(SurfaceRasterise, TurnedOrScaledFramesIntoATile) {
  struct Row {
    const char *name;
    float turn, scaleX, scaleY;
    bool writeDepth;
    int drawn;       // tile pixels that took a texel
    int depthWrites; // entries that became the frame depth
  };
  const Row rows[] = {
      {"unturned, unscaled: one pixel per texel less the clear one", 0, 1, 1, true, 15, 15},
      {"doubled", 0, 2, 2, true, 60, 60},
      {"without depth write", 0, 1, 1, false, 15, 0},
      {"no scale draws nothing", 0, 0, 0, true, 0, 0},
      {"half turn keeps the area", 128, 1, 1, true, 15, 15},
  };
  auto tex = texels();
  // It still counts as drawn and still writes depth, which is why the unturned row expects 15 of
  // 16 and not 14.
  tex[(0 * 4 + 0) * 4 + 3] = 128; // a half-transparent texel
  for (const Row &row : rows) {
    std::vector<std::uint8_t> colour(W * H * 4, 0);
    std::vector<std::uint16_t> depth(W * H, 50);
    RotatedFrame f;
    f.texels = tex.data();
    // In bytes: four texels of four bytes.
    f.texelPitch = 16;
    f.sizeX = f.sizeY = 4;
    f.left = 4, f.top = 3;
    // The pivot is the midpoint of columns 4 to 7 and rows 3 to 6, so a half turn maps the frame
    // onto its own pixels, (4, 3) landing on (7, 6), and doubling still fits the 12 × 10 tile.
    f.pivotX = 5.5f, f.pivotY = 4.5f;
    f.residualSteps = row.turn;
    f.scaleX = row.scaleX, f.scaleY = row.scaleY;
    f.depth = 300;
    f.writeDepth = row.writeDepth;
    rotatedFrameToTile(f, colour.data(), W, depth.data(), W, W, H);
    // The tile starts with alpha 0 and a drawn pixel ends with alpha 255, even from the
    // half-transparent texel, so alpha tells drawn from untouched.
    int drawn = 0;
    for (int i = 0; i < W * H; ++i)
      drawn += colour[i * 4 + 3] == 255;
    EXPECT_EQ(drawn, row.drawn) << row.name;
    EXPECT_EQ(int(std::count(depth.begin(), depth.end(), 300)), row.depthWrites) << row.name;
  }
  // The half-transparent texel over black: each byte (255 × 128) >> 8.
  std::vector<std::uint8_t> colour(W * H * 4, 0);
  std::vector<std::uint16_t> depth(W * H, 0);
  RotatedFrame f;
  f.texels = tex.data(), f.texelPitch = 16, f.sizeX = f.sizeY = 4, f.left = 4, f.top = 3;
  // Turn, scale and depth writing keep their defaults here, so texel (0, 0) lands on pixel (4, 3).
  f.pivotX = 4, f.pivotY = 3, f.depth = 10;
  rotatedFrameToTile(f, colour.data(), W, depth.data(), W, W, H);
  // 255 × 128 = 32640, and shifting right by 8 gives 127. The alpha byte is not scaled this way:
  // it becomes 255.
  EXPECT_EQ(colour[(3 * W + 4) * 4 + 0], 127);
  EXPECT_EQ(colour[(3 * W + 4) * 4 + 3], 255);
}
