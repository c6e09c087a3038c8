// Frame-set spans and the run-length walk: depth rules, colour kinds, clipping and runs across rows.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "vid/surface_spans.h"
#include "vidwriter/frame_set_writer.h"

using reswriter::Bytes;

namespace {

constexpr int kTile = 8;

// The destination for one test: colour, its depth, and a second depth buffer that serves as the
// source for per-pixel spans. Colour and depth start at zero, so an untouched pixel reads as 0.
struct Tile {
  std::vector<std::uint8_t> colour = std::vector<std::uint8_t>(kTile * kTile * 4, 0);
  std::vector<std::uint16_t> depth = std::vector<std::uint16_t>(kTile * kTile, 0);
  std::vector<std::uint16_t> scratch = std::vector<std::uint16_t>(kTile * kTile, 0);

  // The target holds raw pointers into these vectors, so the Tile must outlive the draw and its
  // vectors must not be resized meanwhile. Flat spans get a null scratch pointer.
  TileTarget target(bool perPixel = false) {
    return {colour.data(), kTile, depth.data(), kTile, perPixel ? scratch.data() : nullptr, kTile, kTile, kTile};
  }
  std::array<std::uint8_t, 4> texel(int x, int y) const {
    const std::uint8_t *p = &colour[(y * kTile + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  std::uint16_t z(int x, int y) const { return depth[y * kTile + x]; }
};

// A palette whose entry i is (i, 2i, 3i, 255) except where a row overrides it.
std::vector<std::uint32_t> palette() {
  // Red equals the index, so the first byte of a drawn pixel tells which index it came from. The
  // other channels wrap: entry 200 has green 400 - 256 = 144 and blue 600 - 512 = 88.
  std::vector<std::uint32_t> p(256);
  for (unsigned i = 0; i < 256; ++i)
    p[i] = (i & 0xFF) | (((2 * i) & 0xFF) << 8) | (((3 * i) & 0xFF) << 16) | 0xFF000000u;
  return p;
}

// A w × h paletted frame where pixel k holds index k + 1, or is transparent where `hole` says.
Bytes indexFrame(int w, int h, bool (*hole)(int) = nullptr) {
  // Indices start at 1, so a red byte of 0 means nothing was drawn. The index is one byte, which
  // keeps frames to 255 pixels before it wraps to 0; the largest here has 100. An empty optional
  // stands for a transparent pixel.
  std::vector<std::optional<Bytes>> px;
  for (int k = 0; k < w * h; ++k)
    if (hole && hole(k))
      px.emplace_back();
    else
      px.emplace_back(Bytes{std::uint8_t(k + 1)});
  return vidwriter::runStream(px, 1);
}

// The context points into the stream and the palette without owning them. Passing palette()
// directly is still valid, because the temporary lives until the call has returned.
void drawPalette(Tile &tile, const Bytes &stream, const std::vector<std::uint32_t> &pal, int x0, int y0, int w, int h,
                 std::int32_t flatDepth = 100) {
  SpanContext ctx;
  ctx.stride = 1;
  ctx.flatDepth = flatDepth;
  ctx.palette = pal.data();
  // The walk stops here whatever the run lengths claim; the truncated stream test depends on it.
  ctx.end = stream.data() + stream.size();
  composeFrame(chooseSpan({SpanSource::Palette, false, true, false}), ctx, stream.data(),
               clipFrame(x0, y0, w, h, kTile, kTile), tile.target());
}

} // namespace

TEST(SurfaceSpans, AFramePartlyOutsideTheTileSkipsItsOutsideRowsAndColumns) {
  struct Row {
    const char *name;
    int x0, y0;
  };
  // At (-2, -1) the first row and two columns are skipped, so tile pixel (0, 0) shows frame pixel
  // (2, 1), index 1 × 4 + 2 + 1 = 7. Skipped pixels must still be stepped over in the stream, or
  // the later indices would shift.
  const Row rows[] = {{"inside", 1, 2}, {"left and top", -2, -1}, {"right and bottom", 6, 5}, {"all four", -1, -1}};
  const auto pal = palette();
  for (const Row &row : rows) {
    // A 10 × 10 frame at the all-four row hangs over every edge of the 8 × 8 tile.
    const int w = row.x0 == -1 && row.y0 == -1 ? 10 : 4;
    const int h = w == 10 ? 10 : 4;
    Tile tile;
    const Bytes stream = indexFrame(w, h);
    drawPalette(tile, stream, pal, row.x0, row.y0, w, h);
    // Goes over the whole tile and not just the frame, so a pixel spilled past an edge fails too.
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        const int fx = x - row.x0, fy = y - row.y0;
        const bool covered = fx >= 0 && fx < w && fy >= 0 && fy < h;
        const std::uint8_t index = covered ? std::uint8_t(fy * w + fx + 1) : 0;
        const auto t = tile.texel(x, y);
        EXPECT_EQ(t[0], covered ? index : 0) << row.name << " at " << x << "," << y;
        EXPECT_EQ(tile.z(x, y), covered ? 100 : 0) << row.name << " at " << x << "," << y;
      }
  }
}

TEST(SurfaceSpans, ARunAcrossARowEndLosesNoPixel) {
  // 3 × 3 frame: one transparent pixel, then a run of seven that wraps over two row ends, then one more gap.
  const Bytes stream = indexFrame(3, 3, [](int k) { return k == 0 || k == 8; });
  // A stream pair is the number of transparent pixels followed by the number of drawn ones.
  // Checking for 1 and 7 makes sure the writer produced one single run, without which no run would
  // cross a row end.
  ASSERT_EQ(stream[0], 1);
  ASSERT_EQ(stream[1], 7);
  Tile tile;
  drawPalette(tile, stream, palette(), 2, 3, 3, 3);
  for (int k = 0; k < 9; ++k) {
    // Rows end after pixels 2 and 5, both inside the run. Pixel 5 belongs at (4, 4) and pixel 6 at
    // (2, 5).
    const int x = 2 + k % 3, y = 3 + k / 3;
    EXPECT_EQ(tile.texel(x, y)[0], (k == 0 || k == 8) ? 0 : k + 1) << "pixel " << k;
  }
}

TEST(SurfaceSpans, ATruncatedStreamDrawsWhatItHoldsAndNoMore) {
  Bytes stream = indexFrame(4, 2);
  // The pair still announces eight pixels, so nothing but the end pointer can stop the walk after
  // the fifth. The cut must come before drawPalette, which takes the end from the stream's size.
  stream.resize(2 + 5); // the pair and five of its eight pixels
  Tile tile;
  drawPalette(tile, stream, palette(), 0, 0, 4, 2);
  for (int k = 0; k < 8; ++k)
    EXPECT_EQ(tile.texel(k % 4, k / 4)[0], k < 5 ? k + 1 : 0) << "pixel " << k;
}

TEST(SurfaceSpans, DepthRulesOfEveryKind) {
  struct Row {
    const char *name;
    SpanKind kind;
    std::uint16_t before; // destination depth
    std::uint16_t source; // scratch depth (per-pixel) or flat depth
    bool drawn;
    std::uint16_t after;
  };
  // A larger depth is nearer. Flat spans draw on equal depth too: 50 against 50 passes, 40 against
  // 50 does not. Whether a pixel is drawn and whether its depth is stored are separate: without
  // depth write, 80 over 50 draws but leaves 50.
  const Row rows[] = {
      {"flat, equal depth draws and writes", {SpanSource::Palette, false, true, false}, 50, 50, true, 50},
      {"flat, nearer draws and writes", {SpanSource::Palette, false, true, false}, 50, 80, true, 80},
      {"flat, farther is hidden", {SpanSource::Palette, false, true, false}, 50, 40, false, 50},
      {"flat without depth write", {SpanSource::Palette, false, false, false}, 50, 80, true, 50},
      {"per pixel, nearer", {SpanSource::Palette, true, true, false}, 50, 70, true, 70},
      {"per pixel, farther", {SpanSource::Palette, true, true, false}, 50, 30, false, 50},
      {"per pixel without depth write (layer 2)", {SpanSource::Palette, true, false, true}, 50, 70, true, 50},
      {"1555 per pixel", {SpanSource::A1R5G5B5, true, true, false}, 50, 70, true, 70},
      {"1555 flat without depth write", {SpanSource::A1R5G5B5, false, false, true}, 50, 70, true, 50},
  };
  const auto pal = palette();
  for (const Row &row : rows) {
    const bool argb = row.kind.source == SpanSource::A1R5G5B5;
    const int stride = argb ? 2 : 1;
    const Bytes stream = vidwriter::runStream({argb ? vidwriter::argb1555(1, 2, 3) : Bytes{7}}, stride);
    Tile tile;
    tile.depth[0] = row.before;
    // The source depth goes both here and into flatDepth, and the span kind decides which of the
    // two is read.
    tile.scratch[0] = row.source;
    SpanContext ctx;
    ctx.stride = stride;
    ctx.flatDepth = row.source;
    ctx.palette = pal.data();
    ctx.end = stream.data() + stream.size();
    composeFrame(chooseSpan(row.kind), ctx, stream.data(), clipFrame(0, 0, 1, 1, kTile, kTile),
                 tile.target(row.kind.perPixelDepth));
    // The tile's alpha starts at 0 and both pixel sources are opaque, so 255 here means that the
    // pixel was drawn.
    EXPECT_EQ(tile.texel(0, 0)[3], row.drawn ? 255 : 0) << row.name;
    EXPECT_EQ(tile.z(0, 0), row.after) << row.name;
  }
}

TEST(SurfaceSpans, ColourOfEveryKind) {
  struct Row {
    const char *name;
    SpanKind kind;
    Bytes pixel;
    std::uint32_t entry; // palette entry 9, bytes r, g, b, a from the low byte
    std::uint32_t negative, positive;
    std::array<std::uint8_t, 4> expected;
    std::uint16_t depthAfter;
  };
  const int e = 40;
  // With e = 40 this is (32640 + 5120) >> 8 = 37760 >> 8 = 147.
  const std::uint8_t half = std::uint8_t((255 * 128 + e * 128) >> 8);
  // The last flag of the kind turns on blending for palette pixels and the colour offset for 1555
  // pixels. Five-bit channels are multiplied by 8, so 31, 1, 2 becomes 248, 8, 16. In the offset
  // row red is 128, halved to 64 and raised to 74, and green is 248 + 240, held at 255.
  const Row rows[] = {
      {"opaque palette writes the entry unchanged",
       {SpanSource::Palette, false, true, false},
       {9},
       0x80302010u,
       0,
       0,
       {0x10, 0x20, 0x30, 0x80},
       100},
      {"palette alpha 128 over white",
       {SpanSource::Palette, false, true, true},
       {9},
       0x80000000u | e | (e << 8) | (e << 16),
       0,
       0,
       {half, half, half, 255},
       100},
      {"palette alpha 0 keeps white",
       {SpanSource::Palette, false, true, true},
       {9},
       0x00000000u,
       0,
       0,
       {255, 255, 255, 255},
       100},
      {"1555 plain",
       {SpanSource::A1R5G5B5, false, true, false},
       vidwriter::argb1555(31, 1, 2),
       0,
       0,
       0,
       {248, 8, 16, 255},
       100},
      {"1555 without alpha changes nothing",
       {SpanSource::A1R5G5B5, false, true, false},
       vidwriter::argb1555(31, 1, 2, false),
       0,
       0,
       0,
       {255, 255, 255, 7},
       5},
      // red halved by the negative byte then raised by 10; green raised past 255 saturates; blue unchanged.
      {"1555 with colour offset",
       {SpanSource::A1R5G5B5, false, true, true},
       vidwriter::argb1555(16, 31, 2),
       0,
       0x000080u,
       0x00F00Au,
       {74, 255, 16, 255},
       100},
  };
  for (const Row &row : rows) {
    std::vector<std::uint32_t> pal(256, 0);
    pal[9] = row.entry;
    const bool argb = row.kind.source == SpanSource::A1R5G5B5;
    const Bytes stream = vidwriter::runStream({row.pixel}, argb ? 2 : 1);
    Tile tile;
    for (int c = 0; c < 3; ++c)
      tile.colour[c] = 255;
    // An odd starting alpha separates two cases that both leave white: a palette pixel of alpha 0
    // still sets alpha to 255 and depth to 100, while a 1555 pixel without its alpha bit leaves
    // the 7 and the depth of 5.
    tile.colour[3] = 7;
    // Below the flat depth of 100, so the depth test passes in every row and colour alone is in
    // question.
    tile.depth[0] = 5;
    SpanContext ctx;
    ctx.stride = argb ? 2 : 1;
    ctx.flatDepth = 100;
    ctx.palette = pal.data();
    ctx.offsetNegative = row.negative;
    ctx.offsetPositive = row.positive;
    ctx.end = stream.data() + stream.size();
    composeFrame(chooseSpan(row.kind), ctx, stream.data(), clipFrame(0, 0, 1, 1, kTile, kTile), tile.target());
    EXPECT_EQ(tile.texel(0, 0), row.expected) << row.name;
    EXPECT_EQ(tile.z(0, 0), row.depthAfter) << row.name;
  }
}

TEST(SurfaceSpans, ClipRejectsFramesOutsideTheTile) {
  struct Row {
    const char *name;
    int x0, y0;
    bool visible;
  };
  // The frame is 4 × 4. At x = -4 it covers columns -4 to -1 and misses the tile; at -3 its last
  // column falls on column 0. On the far side 8 is the first position outside and 7 still shows
  // one row.
  const Row rows[] = {{"left", -4, 0, false},  {"one column in", -3, 0, true}, {"right", 8, 0, false},
                      {"above", 0, -4, false}, {"below", 0, 8, false},         {"last row", 0, 7, true}};
  for (const Row &row : rows)
    EXPECT_EQ(clipFrame(row.x0, row.y0, 4, 4, kTile, kTile).visible, row.visible) << row.name;
}

TEST(SurfaceSpans, OffsetPairSumsSpriteAndImageRedFirst) {
  struct Row {
    const char *name;
    Gamma sprite, image;
    std::uint32_t negative, positive;
  };
  // The two gammas are added per channel before the sum is split by sign, which is why 40 and -40
  // leave both words zero. Lowered channels are stored as magnitudes in the negative word. Red is
  // the low byte: 30 + 10 = 40 gives 0x28 there, and blue -20 gives 0x14 in the third byte. Red
  // 200 + 200 is held at 255, so it can't carry into green.
  const Row rows[] = {
      {"zero", Gamma(), Gamma(), 0, 0},
      {"red raised, blue lowered", Gamma(30, 0, -20), Gamma(10, 0, 0), 0x140000u, 0x000028u},
      {"opposite signs cancel", Gamma(0, 40, 0), Gamma(0, -40, 0), 0, 0},
      {"sum clamped to 255", Gamma(200, 0, 0), Gamma(200, 0, 0), 0, 0x0000FFu},
  };
  for (const Row &row : rows) {
    SpanContext ctx;
    spanOffsetPair(row.sprite, row.image, ctx);
    EXPECT_EQ(ctx.offsetNegative, row.negative) << row.name;
    EXPECT_EQ(ctx.offsetPositive, row.positive) << row.name;
  }
}
