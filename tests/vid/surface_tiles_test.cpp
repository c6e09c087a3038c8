// Frame-set frames composed into ground tiles: formats, depth, clipping, blending and layers.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graph/vid_texcoor.h"
#include "opengles/texture.h"
#include "support/log_capture.h"
#include "surface_fixtures.h"

namespace {

using namespace surface_test;

// Draws small frame-set images with DrawToVid into a 16 × 16 tile held in memory and reads the
// texels back. A test builds a FrameSetFile, wraps it in a SurfaceFile, loads that into a
// VID_SURFACE and then draws it at the place given by at(). TileRig carries the size record and
// the colour and depth textures that go into the same draw. The checks rely on both textures
// starting at zero: a non-zero alpha marks a drawn texel, and depth 0 an untouched one.
constexpr int Side = 16;

struct TileRig {
  TileRig() {
    record.values[VID_TEXCOOR::Width] = Side;
    record.values[VID_TEXCOOR::Height] = Side;
  }
  std::uint8_t *rgba(int x, int y) { return colour.memoryCopy.data() + (y * Side + x) * 4; }
  std::uint16_t depthAt(int x, int y) const {
    std::uint16_t v;
    // Copied out with memcpy because the texture memory is a byte buffer, which should not be read
    // through a 16-bit pointer.
    std::memcpy(&v, depth.memoryCopy.data() + (y * Side + x) * 2, 2);
    return v;
  }
  // Goes by alpha alone, so it suits tiles that started empty; one filled with 255 beforehand
  // would count as 256 drawn texels.
  int drawnCount() const {
    int n = 0;
    for (int i = 0; i < Side * Side; ++i)
      n += colour.memoryCopy[std::size_t(i) * 4 + 3] != 0;
    return n;
  }
  VID_TEXCOOR record;
  TEXTURE colour{Side, Side, AS_RGBA, TEXTURE::MemoryOnly};
  TEXTURE depth{Side, Side, AS_D16, TEXTURE::MemoryOnly};
};

// A sprite whose image area's top-left lands on tile pixel (x, y) for a frame box of 8 × 8.
SpriteInfo at(VID_SURFACE &image, int x, int y, float z = 0.0f, int frame = 0) {
  SpriteInfo info;
  info.vid = &image;
  info.ext = std::make_shared<SpriteInfo::DR2ExtensionData>();
  // Adds half the box on both axes, and z once more to y so that height does not move the sprite
  // on the tile: (2, 3) with z = 10 gives position (6, 17, 10).
  info.position = VECTOR{float(x + 4), float(y + 4) + z, z};
  info.frame = std::int16_t(frame);
  return info;
}

FrameSetFile paletted(const std::vector<std::uint32_t> &palette, std::int16_t w, std::int16_t h, const Pixels &pixels) {
  FrameSetFile f;
  f.flags = SurfaceKind | IsPaletteType;
  f.format = AS_P8;
  f.palette = palette;
  // The final 1 is the pixel size in bytes, a bare palette index; the 1555 frames further down
  // pass 2.
  f.frames = {flatFrame(w, h, pixels, 1)};
  return f;
}

// A 3 × 2 frame of indexes 1..6 in one run that crosses the row end.
FrameSetFile sixPixels() {
  return paletted(greyPalette(), 3, 2, {px({1}), px({2}), px({3}), px({4}), px({5}), px({6})});
}

TEST(SurfaceTiles, ARunAcrossARowEndLosesNoPixel) {
  SurfaceFile file(sixPixels());
  VID_SURFACE image;
  file.load(image);
  TileRig tile;
  image.DrawToVid(at(image, 2, 3), &tile.record, &tile.colour, &tile.depth);
  for (int k = 0; k < 6; ++k) {
    // Stream index to tile pixel: k = 4 gives x = 2 + 1 and y = 3 + 1, where palette index 5 must
    // show.
    const int x = 2 + k % 3, y = 3 + k / 3;
    EXPECT_EQ(tile.rgba(x, y)[0], k + 1) << k;
    EXPECT_EQ(tile.depthAt(x, y), 1124) << k;
  }
  EXPECT_EQ(tile.drawnCount(), 6);
}

TEST(SurfaceTiles, AFrameHalfOutsideSkipsItsOutsideRowsAndColumns) {
  struct Row {
    const char *name;
    int x, y;
    std::vector<int> drawn; // stream indexes that land inside
  };
  // With x = -1 the first column falls outside, which drops stream indexes 0 and 3; with x = 14
  // the third column lands on 16 and drops 2 and 5.
  const Row rows[] = {{"left", -1, 0, {1, 2, 4, 5}},
                      {"top", 0, -1, {3, 4, 5}},
                      {"right", Side - 2, 0, {0, 1, 3, 4}},
                      {"bottom", 0, Side - 1, {0, 1, 2}},
                      {"wholly out", -3, 0, {}}};
  for (const Row &row : rows) {
    SurfaceFile file(sixPixels());
    VID_SURFACE image;
    file.load(image);
    TileRig tile;
    image.DrawToVid(at(image, row.x, row.y), &tile.record, &tile.colour, &tile.depth);
    // The total catches clipped pixels that wrap instead of vanishing: x = -1 in row 1 would
    // otherwise land on texel (15, 0), which the loop below does not look at.
    EXPECT_EQ(tile.drawnCount(), int(row.drawn.size())) << row.name;
    for (int k : row.drawn)
      EXPECT_EQ(tile.rgba(row.x + k % 3, row.y + k / 3)[0], k + 1) << row.name << " " << k;
  }
}

TEST(SurfaceTiles, PalettedFramesIntoAnotherFormatDrawAndLogNothing) {
  SurfaceFile file(sixPixels());
  VID_SURFACE image;
  file.load(image);
  TileRig tile;
  TEXTURE wide(Side, Side, AS_ARGB1555, TEXTURE::MemoryOnly);
  test::LogCapture log(core::LOG_DEBUG);
  image.DrawToVid(at(image, 2, 3), &tile.record, &wide, &tile.depth);
  EXPECT_TRUE(log.records().empty());
  for (std::uint8_t b : wide.memoryCopy)
    ASSERT_EQ(b, 0);
  EXPECT_EQ(tile.depthAt(2, 3), 0);
}

TEST(SurfaceTiles, OnTopDepthIsRaisedOnlyAfterAFlatDepthBelowIt) {
  SurfaceFile file(sixPixels());
  VID_SURFACE image;
  file.load(image);
  image.options |= imageBit(ImageOption::AlwaysTop);
  struct Row {
    std::int32_t previous;
    int expected;
  };
  // The raise is 16383, giving 17507, and it applies while the previous flat depth is below 16383.
  // The last row feeds the raised value back in and gets the plain 1124.
  const Row rows[] = {{0, 1124 + 16383}, {16382, 1124 + 16383}, {16383, 1124}, {17507, 1124}};
  for (const Row &row : rows) {
    TileRig tile;
    // Set anew for each row because the draw stores its own depth here, as the last check of the
    // loop shows.
    image.flatDepth = row.previous;
    image.DrawToVid(at(image, 0, 0), &tile.record, &tile.colour, &tile.depth);
    EXPECT_EQ(tile.depthAt(0, 0), row.expected) << row.previous;
    EXPECT_EQ(image.flatDepth.load(), row.expected) << row.previous;
  }
}

TEST(SurfaceTiles, TranslucentPaletteEntriesBlendOverTheTile) {
  std::vector<std::uint32_t> palette = greyPalette();
  palette[1] = 0x80000000u | 0x40 << 16 | 0x80 << 8 | 0xC0; // alpha 128
  SurfaceFile file(paletted(palette, 1, 1, {px({1})}));
  VID_SURFACE image;
  file.load(image);
  TileRig tile;
  // An opaque white background makes the tile's share of the blend visible in all three colour
  // channels.
  std::fill(tile.colour.memoryCopy.begin(), tile.colour.memoryCopy.end(), 255);
  image.DrawToVid(at(image, 1, 1), &tile.record, &tile.colour, &tile.depth);
  const std::uint8_t *p = tile.rgba(1, 1);
  // Both sides weigh 128 of 256, and the shift drops the fraction: (32640 + 8192) >> 8 = 159. Bits
  // 16 to 23 of the palette entry end up in the tile's first byte.
  EXPECT_EQ(p[0], (255 * 128 + 0x40 * 128) >> 8);
  EXPECT_EQ(p[1], (255 * 128 + 0x80 * 128) >> 8);
  EXPECT_EQ(p[2], (255 * 128 + 0xC0 * 128) >> 8);
}

TEST(SurfaceTiles, A1R5G5B5PixelsWithoutAlphaChangeNothing) {
  FrameSetFile f;
  f.format = AS_ARGB1555;
  // Both pixels are present in the run; the first differs by its cleared alpha bit, which must
  // hold back its colour and its depth alike.
  f.frames = {flatFrame(2, 1, {vidwriter::argb1555(31, 0, 0, false), vidwriter::argb1555(0, 31, 0)}, 2)};
  SurfaceFile file(f);
  VID_SURFACE image;
  file.load(image);
  TileRig tile;
  image.DrawToVid(at(image, 0, 0), &tile.record, &tile.colour, &tile.depth);
  EXPECT_EQ(tile.rgba(0, 0)[3], 0);
  EXPECT_EQ(tile.depthAt(0, 0), 0);
  // Five bits widen by a shift of three, so 31 becomes 248, not 255.
  EXPECT_EQ(tile.rgba(1, 0)[1], 0xF8);
}

TEST(SurfaceTiles, LayerTwoWritesNoDepth) {
  struct Row {
    int layer;
    std::uint16_t depth;
  };
  for (const Row &row : {Row{2, 0}, Row{8, 1124}}) {
    SurfaceFile file(sixPixels());
    VID_SURFACE image;
    file.load(image);
    image.layer = std::uint8_t(row.layer);
    TileRig tile;
    image.DrawToVid(at(image, 0, 0), &tile.record, &tile.colour, &tile.depth);
    EXPECT_EQ(tile.rgba(0, 0)[0], 1) << row.layer;
    EXPECT_EQ(tile.depthAt(0, 0), row.depth) << row.layer;
  }
}

TEST(SurfaceTiles, MeshFramesTakeTheirDepthFromTheMesh) {
  FrameSetFile f;
  f.format = AS_ARGB1555;
  f.meshType = 3;
  Pixels pixels(16, vidwriter::argb1555(31, 0, 0));
  FrameSetFrame frame = flatFrame(4, 4, pixels, 2, 2, 2);
  // All four corners share one height, so the two triangles give the same depth wherever they are
  // sampled, and the check does not depend on interpolation.
  frame.points = {vidwriter::meshPoint(0, 0, 132), vidwriter::meshPoint(8, 0, 132), vidwriter::meshPoint(8, 8, 132),
                  vidwriter::meshPoint(0, 8, 132)};
  frame.indices = {0, 1, 2, 0, 2, 3};
  f.frames = {frame};
  SurfaceFile file(f);
  VID_SURFACE image;
  file.load(image);
  TileRig tile;
  image.DrawToVid(at(image, 0, 0), &tile.record, &tile.colour, &tile.depth);
  EXPECT_EQ(tile.rgba(3, 3)[0], 0xF8);
  EXPECT_EQ(tile.depthAt(3, 3), 1124 + 100) << "height 132 - 32 above the sprite";
}

} // namespace
