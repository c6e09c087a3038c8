// Software frame drawing, read back from the screen: frame choice, clipping, depths, pixel modes, palette
// choice, drawing into ground-tile textures and the depth-faded texture image.
#include <gtest/gtest.h>

#include "graph/vid_texcoor.h"
#include "opengles/texture.h"
#include "software_fixtures.h"
#include "vid/sprite_info.h"

using namespace swtest;

namespace {

// Writes small frames to an in-memory file, loads them into software images and compares the
// pixels and depths they leave behind. Tests of frame choice, placement and gamma go through
// drawSprite, while those of clipping and pixel modes use the draw helper, which calls blitFrame
// at exact coordinates. Screen holds a colour and a depth array, and the expected colours come
// from rampPixel, so each palette index can be recognised. The last tests draw into tile textures
// and build depth-faded texels.
std::unique_ptr<VID_SOFTWARE> loaded(const VidFile &file, std::uint32_t options = 0) {
  auto image = std::make_unique<VID_SOFTWARE>();
  image->options = options;
  // With an 8 x 8 size, a sprite at (4, 4) has its frame's corner at (0, 0), which the tests below
  // rely on.
  image->size = VECTOR{8.0f, 8.0f, 0.0f};
  loadInto(*image, fileBytes(file));
  return image;
}

// Skips the sprite's placement and frame choice: the frame goes to x, y at the given depth with
// the palette for a neutral gamma.
void draw(VID_SOFTWARE &image, const SoftwareTarget &target, int frame, int x, int y, int depth) {
  // Room for 256 palette entries of four bytes, aligned for 32-bit access. It must live until
  // blitFrame returns, since the chosen palette may lie in it.
  alignas(4) std::uint8_t scratch[1024];
  image.blitFrame(frame, x, y, depth, target, image.choosePalette(scratch, nullptr, 0, Gamma()), 0);
}

} // namespace

TEST(SoftwareDraw, FramesPastTheEndDrawTheLastAndNegativeOnesTheFirst) {
  VidFile file;
  file.palette = rampPalette();
  // Frame f is filled with index f + 1, so the pixel tells which frame was drawn: frame 100 shows
  // index 40, the last one, and frame -3 shows index 1.
  for (int f = 0; f < 40; ++f)
    file.frames.push_back(FrameItem::of(solidFrame(0, 1, 0, 1, std::uint8_t(f + 1))));
  auto image = loaded(file);
  const struct {
    int frame;
    std::uint8_t index;
  } rows[] = {{0, 1}, {39, 40}, {40, 40}, {100, 40}, {-3, 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.frame);
    Screen screen(8, 8);
    SpriteFacts sprite = spriteAt(4.0f, 4.0f, 0.0f, row.frame);
    image->drawSprite(sprite, VECTOR2{}, Gamma(), screen.target(), 0);
    EXPECT_EQ(screen.at(0, 0), rampPixel(row.index));
  }
}

TEST(SoftwareDraw, ClippingSkipsRowsAndCutsSpans) {
  VidFile file;
  file.palette = rampPalette();
  Frame f;
  // One empty row above the spans, so row 0 appears one pixel below the y passed to draw.
  f.top = 1;
  // Row r: one span of 8 pixels, pixel x having index 10 r + x + 1.
  for (int r = 0; r < 6; ++r) {
    std::vector<std::uint8_t> values;
    // Rows are 10 apart and only 8 wide, so no two pixels share an index and a shifted row or
    // column cannot go unnoticed.
    for (int x = 0; x < 8; ++x)
      values.push_back(std::uint8_t(10 * r + x + 1));
    f.rows.push_back({Span::indexes(0, values)});
  }
  file.frames.push_back(FrameItem::of(f));
  auto image = loaded(file);

  const struct {
    const char *name;
    // Left and top are included in the clip, right and bottom are not.
    int left, top, right, bottom;
  } rows[] = {{"whole", 0, 0, 16, 16}, {"top", 0, 4, 16, 16},       {"bottom", 0, 0, 16, 5},  {"left", 5, 0, 16, 16},
              {"right", 0, 0, 7, 16},  {"both sides", 4, 0, 8, 16}, {"all sides", 3, 3, 7, 6}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    Screen screen(16, 16);
    draw(*image, screen.clipped(row.left, row.top, row.right, row.bottom), 0, 2, 1, 0);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // The frame is drawn at (2, 1) and its empty top row adds 1, hence 2 off both. Pixel (5,
        // 4) is row 2, column 3 and must show index 24.
        const int r = y - 2, c = x - 2; // frame row and column under (x, y)
        const bool inFrame = r >= 0 && r < 6 && c >= 0 && c < 8;
        const bool inClip = x >= row.left && x < row.right && y >= row.top && y < row.bottom;
        const std::uint32_t expected =
            inFrame && inClip ? rampPixel(std::uint32_t(10 * r + c + 1)) : Screen::Background;
        // Background is checked as well as drawn pixels, so writes outside the clip fail too.
        ASSERT_EQ(screen.at(x, y), expected) << x << "," << y;
      }
  }
}

TEST(SoftwareDraw, DepthOfRowsOnTopAndTallImages) {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 3, 0, 1, 5)));
  const struct {
    const char *name;
    std::uint32_t options;
    float height;
    float depthOfImage;
    // A height of 100 gives 8 * 100 = 800, and 0x400 is added to each row. On top adds 0x3FFF: for
    // height 2000, 16000 + 16383 + 1024 = 33407, which is held at 32767. A tall image adds 8 for
    // each row counted from the bottom, so three rows get 24, 16 and 8.
    int rows[3];
  } rows[] = {
      {"plain", 0, 100.0f, 0.0f, {800 + 0x400, 800 + 0x400, 800 + 0x400}},
      {"on top", 1u << 15, 100.0f, 0.0f, {800 + 0x3FFF + 0x400, 800 + 0x3FFF + 0x400, 800 + 0x3FFF + 0x400}},
      // 16000 lies below 0x3FFF, so it is raised too, and the row depth stops at 0x7FFF.
      {"on top, high", 1u << 15, 2000.0f, 0.0f, {0x7FFF, 0x7FFF, 0x7FFF}},
      {"high without option", 0, 2000.0f, 0.0f, {16000 + 0x400, 16000 + 0x400, 16000 + 0x400}},
      {"tall", 0, 100.0f, 40.0f, {800 + 0x400 + 24, 800 + 0x400 + 16, 800 + 0x400 + 8}},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    auto image = loaded(file, row.options);
    // Set after the load: the row depths follow the size at the time of drawing.
    image->size.z = row.depthOfImage;
    Screen screen(8, 8);
    // Height lifts a sprite up the screen, so it is added to y to keep the frame at the top left
    // corner.
    image->drawSprite(spriteAt(4.0f, 4.0f + row.height, row.height, 0), VECTOR2{}, Gamma(), screen.target(), 0);
    for (int y = 0; y < 3; ++y)
      EXPECT_EQ(screen.depthAt(0, y), row.rows[y]) << y;
  }
}

TEST(SoftwareDraw, TallImageRowsKeepTheirDepthUnderTheClipTop) {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 4, 0, 1, 5)));
  auto image = loaded(file);
  image->size.z = 40.0f;
  Screen screen(8, 8);
  // The clip removes rows 0 and 1. Rows 2 and 3 must still get 16 and 8; counting from the first
  // visible row instead would change their depth.
  draw(*image, screen.clipped(0, 2, 8, 8), 0, 0, 0, 0);
  // A clipped row leaves the depth buffer alone as well.
  EXPECT_EQ(screen.depthAt(0, 1), 0);
  EXPECT_EQ(screen.depthAt(0, 2), 0x400 + 16);
  EXPECT_EQ(screen.depthAt(0, 3), 0x400 + 8);
}

TEST(SoftwareDraw, PixelModesByHeadFlags) {
  using namespace vidwriter;
  // A larger depth is nearer. With one depth for the row, a tie draws (0x400 on 0x400); with a
  // depth for each pixel, a tie keeps the old pixel (100 on 100) and only a farther buffer (99) is
  // overwritten.
  const struct {
    const char *name;
    std::uint16_t flags;
    Span span;
    std::uint16_t depthBefore;
    std::uint32_t pixel;
    // Pixel depths are stored without the 0x400 that row depths carry: 100 stays 100 when drawn at
    // depth 0.
    std::uint16_t depthAfter;
  } rows[] = {
      {"without depth test nothing", Paletted, Span::indexes(0, {5}), 0, Screen::Background, 0},
      {"palette, equal depth draws", DepthTested | Paletted, Span::indexes(0, {5}), 0x400, rampPixel(5), 0x400},
      {"palette, nearer buffer keeps", DepthTested | Paletted, Span::indexes(0, {5}), 0x401, Screen::Background, 0x401},
      {"pixel depth, equal keeps", DepthTested | Paletted | PixelDepth, Span::depthIndexes(0, {100}, {5}), 100,
       Screen::Background, 100},
      {"pixel depth, farther buffer draws", DepthTested | Paletted | PixelDepth, Span::depthIndexes(0, {100}, {5}), 99,
       rampPixel(5), 100},
      {"alpha blends, depth kept", DepthTested | Paletted | Alpha, Span::indexes(0, {5}), 0x400,
       alphaBlendPixel(rampPixel(5), Screen::Background), 0x400},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    VidFile file;
    file.flags = row.flags;
    file.palette = rampPalette();
    Frame f;
    f.rows.push_back({row.span});
    file.frames.push_back(FrameItem::of(f));
    auto image = loaded(file);
    Screen screen(8, 8);
    // Only the first pixel's depth is prepared, as each frame here is a single pixel.
    screen.depth[0] = row.depthBefore;
    draw(*image, screen.target(), 0, 0, 0, 0);
    EXPECT_EQ(screen.at(0, 0), row.pixel);
    EXPECT_EQ(screen.depthAt(0, 0), row.depthAfter);
  }
}

TEST(SoftwareDraw, PaletteChoiceBySpriteAndScreenGamma) {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 1, 0, 1, 10)));
  // Raises red by 30. Red is the lowest byte of a pixel, so the expected colour is a plain
  // addition.
  const Gamma redder(0, 30, 0, 0);
  const struct {
    const char *name;
    std::uint32_t options;
    Gamma own;
    // Sprite and screen offsets add up, 30 + 30 = 60, unless option bit 11 shuts out the screen's.
    Gamma screenGamma;
    std::uint32_t pixel;
  } rows[] = {
      {"stored", 0, Gamma(), Gamma(), rampPixel(10)},
      {"screen gamma", 0, Gamma(), redder, rampPixel(10) + 30},
      {"screen gamma ignored", 1u << 11, Gamma(), redder, rampPixel(10)},
      {"own gamma", 0, redder, Gamma(), rampPixel(10) + 30},
      {"own and screen gamma", 0, redder, redder, rampPixel(10) + 60},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    auto image = loaded(file, row.options);
    SpriteFacts sprite = spriteAt(4.0f, 4.0f, 0.0f, 0);
    sprite.ownGamma = row.own;
    sprite.gamma = row.own;
    Screen screen(8, 8);
    image->drawSprite(sprite, VECTOR2{}, row.screenGamma, screen.target(), 0);
    EXPECT_EQ(screen.at(0, 0), row.pixel);
  }
}

TEST(SoftwareDraw, EmptyImageAndBoxOutsideTheClipDrawNothing) {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 8, 0, 8, 10)));
  auto image = loaded(file);
  // One screen for all three draws: the final count of 0 covers them together.
  Screen screen(8, 8);
  // Centred at x 30, the box starts at 26, beyond the 8-pixel screen.
  image->drawSprite(spriteAt(30.0f, 4.0f, 0.0f, 0), VECTOR2{}, Gamma(), screen.target(), 0);
  // The position alone would be visible; the offset of 20 moves the box out.
  image->drawSprite(spriteAt(4.0f, 4.0f, 0.0f, 0), VECTOR2{20.0f, 0.0f}, Gamma(), screen.target(), 0);
  // The same sprite without an offset would fill the screen, so only the empty state holds it
  // back.
  image->SetEmpty(true);
  image->drawSprite(spriteAt(4.0f, 4.0f, 0.0f, 0), VECTOR2{}, Gamma(), screen.target(), 0);
  EXPECT_EQ(screen.drawnCount(), 0);
}

TEST(SoftwareDraw, SixteenBitPalettesOfBuiltTerrain) {
  VidFile file;
  // All entries are equal, so the result does not depend on the index used by the frame.
  file.palette = std::vector<std::uint32_t>(256, 0xFF1E140Au);
  file.frames.push_back(FrameItem::of(solidFrame(0, 1, 0, 1, 3)));
  VID_SOFTWARE16 image;
  image.size = VECTOR{8.0f, 8.0f, 0.0f};
  loadInto(image, fileBytes(file));
  // 256 entries of two bytes.
  EXPECT_EQ(image.paletteBytes(), 512);
  ASSERT_TRUE(image.hasData());
  // What remains after the single frame is two 16-bit palettes of 512 bytes.
  EXPECT_EQ(image.data->frameData.size() - std::size_t(image.data->frameSizes[0]), 2u * 512);
  Screen screen(8, 8);
  draw(image, screen.target(), 0, 0, 0, 0);
  // 0xFF0A141E narrowed to RGB565 and widened again.
  EXPECT_EQ(screen.at(0, 0),
            widenRGB565(((0x0A141Eu >> 8) & 0xF800) | ((0x0A141Eu >> 5) & 0x7E0) | ((0x0A141Eu >> 3) & 0x1F)));
}

TEST(SoftwareDraw, DrawToVidWritesOnlyTheTileTextures) {
  VidFile file;
  file.palette = rampPalette();
  file.frames.push_back(FrameItem::of(solidFrame(0, 8, 0, 8, 10)));
  auto image = loaded(file);
  const struct {
    const char *name;
    // The tile starts at world x 100 and the image's left edge is x - 4 - 100: 4 for 108, -4 for
    // 100 and 12 for 116. In the last two cases only four of the eight columns fit, giving 4 * 8 =
    // 32 pixels.
    float x;
    int drawn;
    int firstColumn;
  } rows[] = {
      {"inside", 108.0f, 64, 4}, {"over the left edge", 100.0f, 32, 0}, {"over the right edge", 116.0f, 32, 12}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    TEXTURE colour(16, 16, AS_RGBA, TEXTURE::MemoryOnly);
    TEXTURE depth(16, 16, AS_D16, TEXTURE::MemoryOnly);
    VID_TEXCOOR tile;
    tile.values[4] = 16;
    tile.values[5] = 16;
    tile.values[6] = 100; // world position of the tile
    tile.values[7] = 200;
    SpriteInfo info;
    // The height of 10 is added to y and taken off again on screen, so the image is centred at 208
    // and fills tile rows 4 to 11.
    info.position = VECTOR{row.x, 208.0f + 10.0f, 10.0f};
    image->DrawToVid(info, &tile, &colour, &depth);
    const auto *pixels = reinterpret_cast<const std::uint32_t *>(colour.memoryCopy.data());
    const auto *depths = reinterpret_cast<const std::uint16_t *>(depth.memoryCopy.data());
    int drawn = 0;
    // One past the last column, so any drawn pixel lowers it.
    int first = 16;
    for (int i = 0; i < 256; ++i)
      if (pixels[i] != 0) {
        ++drawn;
        first = std::min(first, i % 16);
        EXPECT_EQ(pixels[i], rampPixel(10));
        // Height 10 gives 8 * 10 = 80 plus the usual 0x400, the same depth rule as on the screen.
        EXPECT_EQ(depths[i], 80 + 0x400);
      }
    EXPECT_EQ(drawn, row.drawn);
    EXPECT_EQ(first, row.firstColumn);
  }
}

TEST(SoftwareDraw, DepthFadedTexels) {
  const std::uint16_t c = 0x1234;
  const struct {
    const char *name;
    // Without alpha, z - b sets the top four bits: a lead of 128 gives 0xF, 64 gives 0x8 and 0
    // gives 0, while the lower twelve bits of the colour stay. A texel behind the buffer becomes 0
    // altogether.
    int z, b;
    bool alpha;
    std::uint16_t out;
  } rows[] = {
      {"behind", 99, 100, false, 0},
      {"behind, alpha", 99, 100, true, 0},
      {"in front", 228, 100, false, 0xF234},
      {"in front, alpha", 228, 100, true, c},
      {"fading", 164, 100, false, 0x8234},
      {"level", 100, 100, false, 0x0234},
      {"fading, alpha", 101, 100, true, std::uint16_t(((0x1234 >> 7) & 15) + 0x234)},
      {"fading, alpha, product past 16 bits", 164, 100, true, std::uint16_t(15 + 0x234)},
  };
  for (const auto &row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(depthFadedTexel(row.z, row.b, c, row.alpha), row.out);
  }
}

TEST(SoftwareDraw, DepthFadedImageFillsItsTextureFromTheDepthBuffer) {
  using namespace vidwriter;
  VidFile file;
  file.flags = DepthTested | Alpha | PixelDepth | Texture;
  file.width = 4;
  file.height = 2;
  Frame f;
  // Stored words are rotated on load: 0x2340 becomes 0x3402.
  f.rows.push_back({Span::depthWords(1, {0, 50, 200}, {0x2340, 0x2340, 0x2340})});
  file.frames.push_back(FrameItem::of(f));
  VID_HARDWARE_Z image;
  loadInto(image, fileBytes(file));
  ASSERT_TRUE(image.hasData());
  std::vector<std::uint16_t> depthBuffer(16, 100);
  // Filled with ones so that texels which must be cleared cannot pass by having been zero already.
  std::vector<std::uint16_t> texels(8, 0xFFFF);
  ASSERT_TRUE(image.fillDepthFaded(0, 0, 0, 50, depthBuffer.data(), 4, 4, 4, texels.data(), 4));
  EXPECT_EQ(texels[0], 0);                                       // no pixel
  EXPECT_EQ(texels[1], 0);                                       // 50 behind 100
  EXPECT_EQ(texels[2], depthFadedTexel(100, 100, 0x3402, true)); // level
  // The lead of 150 is beyond the full fade distance of 128, so the word comes through unchanged.
  EXPECT_EQ(texels[3], 0x3402);                                  // 250 in front
  // The frame holds one row but the texture has two; the missing row must be written as 0 rather
  // than keep old texels.
  EXPECT_EQ(texels[4], 0);                                       // second row cleared
  EXPECT_EQ(image.layer, 12);
}
