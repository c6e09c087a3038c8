// PNG images: frames from one file or a numbered sequence, scaled copies, drawing modes read back from
// a screen and from tile textures, and release after a time unused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "core/log.h"
#include "graph/vid_texcoor.h"
#include "images/spans.h"
#include "opengles/image_utils.h"
#include "opengles/texture.h"
#include "picturewriter/picture_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/sprite_info.h"
#include "vid/vid_software_png.h"

namespace {

using picturewriter::Bytes;

// A screen of 32-bit pixels and 16-bit depths.
struct Screen {
  int width, height;
  // Colour and depth start at 0 unless given. Opaque pixels have alpha 255 and are never 0, so
  // tests can take a nonzero word as drawn.
  std::vector<std::uint32_t> pixels;
  std::vector<std::uint16_t> depth;
  Screen(int w, int h, std::uint32_t colour = 0, std::uint16_t z = 0)
      : width(w), height(h), pixels(std::size_t(w) * h, colour), depth(std::size_t(w) * h, z) {}
  // Left and top keep the defaults of SoftwareTarget. A test that clips on those sides sets them
  // itself.
  SoftwareTarget target() {
    SoftwareTarget t;
    t.pixels = pixels.data();
    t.pitch = width;
    t.depth = depth.data();
    t.depthPitch = width;
    t.right = width;
    t.bottom = height;
    return t;
  }
  std::uint32_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
};

// The RGBA bytes R, G, B, A of a positions() pixel as the screen holds them.
constexpr std::uint32_t word(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  // Red sits in the low byte and alpha in the high one: word(200, 100, 50, 128) is 0x803264C8.
  return std::uint32_t(a) << 24 | std::uint32_t(b) << 16 | std::uint32_t(g) << 8 | r;
}

void writePicture(const std::filesystem::path &path, const Bytes &file) {
  std::filesystem::create_directories(path.parent_path());
  // A fatal assertion needs a function returning void. It leaves only this helper, so the calling
  // test runs on after a failed save.
  ASSERT_TRUE(picturewriter::save(path.string(), file));
}

// An image loading on first use, as the map makes them.
std::unique_ptr<VID_SOFTWARE_PNG> image(const char *name, int frames) {
  auto v = std::make_unique<VID_SOFTWARE_PNG>();
  v->fileName = name;
  v->noCadr = std::int16_t(frames);
  // No container is passed because the pictures are files of their own. ensureData then brings the
  // pixels in, so a test can look at them before anything is drawn.
  v->reload(nullptr);
  v->ensureData();
  return v;
}

SpriteFacts at(float x, float y, int frame = 0, float z = 0.0f) {
  SpriteFacts s;
  s.position = VECTOR{x, y, z};
  s.frame = frame;
  return s;
}

class PngImage : public testing::Test {
protected:
  // The tests write their pictures here and load them by names relative to this folder, written
  // with backslashes.
  test::TempDir dir{true};
};

// positions() gives each pixel its column as red, its row as green and the seed as blue. Giving
// every file of a sequence its own seed shows which file a frame came from.
TEST_F(PngImage, SingleFilesAndSequencesLoad) {
  writePicture(dir / "vid" / "one.png", picturewriter::png(3, 2, 4, picturewriter::positions(3, 2, 9)));
  writePicture(dir / "vid" / "frame_00.png", picturewriter::png(2, 2, 4, picturewriter::positions(2, 2, 0)));
  for (int n : {0, 1, 2})
    writePicture(dir / "vid" / ("run_0" + std::to_string(n) + ".png"),
                 picturewriter::png(2, 1, 4, picturewriter::positions(2, 1, std::uint8_t(10 + n))));
  writePicture(dir / "vid" / "gap_00.png", picturewriter::png(2, 1, 4, picturewriter::positions(2, 1, 10)));
  // This file exists, but frame 1 before it is missing, so the sequence has already ended and the
  // picture must not become frame 2.
  writePicture(dir / "vid" / "gap_02.png", picturewriter::png(2, 1, 4, picturewriter::positions(2, 1, 12)));
  writePicture(dir / "vid" / "odd_00.png", picturewriter::png(2, 1, 4, picturewriter::positions(2, 1, 10)));
  // A picture of another width costs only its own frame. Unlike a missing file, it does not end
  // the sequence, and frame 2 still loads.
  writePicture(dir / "vid" / "odd_01.png", picturewriter::png(3, 1, 4, picturewriter::positions(3, 1, 11)));
  writePicture(dir / "vid" / "odd_02.png", picturewriter::png(2, 1, 4, picturewriter::positions(2, 1, 12)));
  // The picture has no alpha channel, yet the pixels must come out with alpha 255 like the others.
  writePicture(dir / "vid" / "rgb.tga", picturewriter::tga(1, 1, 24, {7, 8, 9}, false));
  const struct {
    const char *name;
    const char *file;
    int frames;
    int width, height;
    // Blue of each frame's first pixel (the writer's seed); -1 for an empty frame.
    std::vector<int> seeds;
    const char *error;
  } cases[] = {
      {"single", "vid\\one.png", 1, 3, 2, {9}, nullptr},
      {"windows name of another case", "Vid\\FRAME_00.png", 1, 2, 2, {0}, nullptr},
      {"sequence", "vid\\run_00.png", 3, 2, 1, {10, 11, 12}, nullptr},
      {"missing file ends the sequence", "vid\\gap_00.png", 3, 2, 1, {10, -1, -1}, "Can't load image: vid\\gap_01.png"},
      {"frame of another size", "vid\\odd_00.png", 3, 2, 1, {10, -1, 12}, "Can't load image: vid\\odd_01.png (3 x 1"},
      {"24-bit tga", "vid\\rgb.tga", 1, 1, 1, {9}, nullptr},
      {"missing file", "vid\\none.png", 1, 0, 0, {}, "Can't load image: vid\\none.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log(core::LOG_DEBUG);
    auto v = image(c.file, c.frames);
    EXPECT_EQ(v->frameBox[0], c.width);
    EXPECT_EQ(v->frameBox[1], c.height);
    if (c.error)
      EXPECT_TRUE(log.hasPrefix(c.error, core::LOG_ERROR)) << testing::PrintToString(log.lines());
    else
      EXPECT_FALSE(log.hasPrefix("Can't load image: ")) << testing::PrintToString(log.lines());
    // The missing file has no seeds, so the loop does not run for it and its absent data is never
    // asked for.
    for (std::size_t f = 0; f < c.seeds.size(); ++f) {
      SCOPED_TRACE(f);
      ASSERT_TRUE(v->data);
      const std::uint8_t *pixels = v->framePixels(*v->data, int(f));
      if (c.seeds[f] < 0) {
        // A frame that did not load keeps its number and answers with a null pointer, so the
        // frames after it do not move up.
        EXPECT_EQ(pixels, nullptr);
        continue;
      }
      ASSERT_NE(pixels, nullptr);
      // Byte 2 is blue, which holds the seed of the file the frame was read from.
      EXPECT_EQ(pixels[2], c.seeds[f]);
      EXPECT_EQ(pixels[3], 255);
      EXPECT_EQ(v->size.x, float(c.width));
      EXPECT_EQ(v->size.y, float(c.height));
    }
  }
}

TEST_F(PngImage, NamesOutsideTheDataFolderAreRefused) {
  // The picture lies in the data folder itself, so a name that was trimmed down to x.png instead
  // of being refused would load and fail the test.
  writePicture(dir / "x.png", picturewriter::png(1, 1, 4, picturewriter::positions(1, 1, 0)));
  for (const char *name : {"..\\x.png", "vid\\..\\..\\x.png", "C:\\x.png", "/tmp/x.png", "\\x.png"}) {
    SCOPED_TRACE(name);
    test::LogCapture log(core::LOG_DEBUG);
    auto v = image(name, 1);
    EXPECT_FALSE(v->data);
    // The refusal leaves its mark in the state, and the log record repeats the name as it was
    // given.
    EXPECT_TRUE(v->stateBit(ImageState::Broken));
    EXPECT_TRUE(log.hasPrefix(std::string("Can't load image: ") + name, core::LOG_ERROR));
  }
}

// Frame numbers are clamped to the range that exists: with three frames, 7 draws frame 2 and -1
// draws frame 0.
TEST_F(PngImage, SpriteFramesPastTheEndDrawTheLastAndNegativeOnesTheFirst) {
  for (int n : {0, 1, 2})
    writePicture(dir / "vid" / ("f_0" + std::to_string(n) + ".png"),
                 picturewriter::png(1, 1, 4, picturewriter::positions(1, 1, std::uint8_t(n + 1))));
  auto v = image("vid\\f_00.png", 3);
  // A plain copy leaves out blending and the depth test, so the pixel on the screen is exactly the
  // stored one.
  v->plainCopy = 1;
  const struct {
    int frame;
    std::uint8_t seed;
  } rows[] = {{0, 1}, {1, 2}, {2, 3}, {7, 3}, {-1, 1}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.frame);
    Screen screen(4, 4);
    // Half of a one-pixel picture rounds down to 0, so the pixel lands at the sprite's own
    // position.
    v->drawPixels(at(1, 1, row.frame), VECTOR2{}, screen.target());
    EXPECT_EQ(screen.at(1, 1), word(0, 0, row.seed));
  }
}

// The size drawn follows the product of image scale and sprite scale: 8 by 6 at 2 × 1 needs a copy
// of 16 by 12, while 2 × 0.5 gives 1 and needs none.
TEST_F(PngImage, ScaledCopiesAreMadeOncePerSize) {
  const Bytes pixels = picturewriter::pattern(8, 6, 4);
  writePicture(dir / "vid" / "s.png", picturewriter::png(8, 6, 4, pixels));
  const struct {
    const char *name;
    float imageScale, spriteScale;
    int width, height;
    // Enlarging is expected to use the bilinear filter and shrinking the bicubic one. A null
    // filter marks the rows where no copy may be made.
    void (*filter)(const unsigned char *, int, int, unsigned char *, int, int);
  } cases[] = {
      {"unscaled", 1.0f, 1.0f, 0, 0, nullptr},
      {"scales that cancel", 2.0f, 0.5f, 0, 0, nullptr},
      {"twice", 2.0f, 1.0f, 16, 12, opengles::resizeBilinear},
      {"half", 1.0f, 0.5f, 4, 3, opengles::resizeBicubic},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto v = image("vid\\s.png", 1);
    v->scale = VECTOR{c.imageScale, c.imageScale, 1.0f};
    SpriteFacts sprite = at(20, 20);
    sprite.scale = VECTOR{c.spriteScale, c.spriteScale, 1.0f};
    Screen screen(40, 40);
    v->drawPixels(sprite, VECTOR2{}, screen.target());
    if (!c.filter) {
      // Room for the copies may exist already, so an entry without pixels counts as no copy too.
      EXPECT_TRUE(v->scaledFrames.empty() || v->scaledFrames[0].pixels.empty());
      continue;
    }
    ASSERT_EQ(v->scaledFrames.size(), 1u);
    const auto &copy = v->scaledFrames[0];
    EXPECT_EQ(copy.width, c.width);
    EXPECT_EQ(copy.height, c.height);
    std::vector<std::uint8_t> expected(std::size_t(c.width) * c.height * 4);
    // The expected pixels come from the same filter run on the source, so the copy has to match
    // byte for byte.
    c.filter(pixels.data(), 8, 6, expected.data(), c.width, c.height);
    EXPECT_EQ(copy.pixels, expected);
    // The address of the buffer is kept to tell reuse from rebuilding, since a rebuilt copy would
    // have equal contents.
    const std::uint8_t *first = copy.pixels.data();
    v->drawPixels(sprite, VECTOR2{}, screen.target());
    EXPECT_EQ(v->scaledFrames[0].pixels.data(), first) << "made again for the same size";
  }
}

TEST_F(PngImage, TransparencyIsSeenInAnyPixel) {
  Bytes translucent = picturewriter::positions(3, 3, 0);
  // This is the alpha of pixel 8, the last of nine, lowered by the smallest possible step. The
  // scan must reach the end of the picture and take anything below 255 as transparent.
  translucent[4 * 8 + 3] = 254;
  writePicture(dir / "opaque.png", picturewriter::png(3, 3, 4, picturewriter::positions(3, 3, 0)));
  writePicture(dir / "translucent.png", picturewriter::png(3, 3, 4, translucent));
  auto opaque = image("opaque.png", 1);
  auto clear = image("translucent.png", 1);
  EXPECT_FALSE(opaque->hasTransparency());
  EXPECT_EQ(opaque->hasAlpha, 0);
  EXPECT_TRUE(clear->hasTransparency());
  EXPECT_EQ(clear->hasAlpha, 1);
  // An image with no pixels yet answers true, so it is not treated as opaque before its contents
  // are known.
  EXPECT_TRUE(VID_SOFTWARE_PNG().hasTransparency()) << "without pixels";
}

// One half-transparent pixel drawn over a screen whose depth buffer is just below, and just above,
// the sprite's depth (height 0: 0x400).
TEST_F(PngImage, DrawingBlendsCopiesOrDepthTests) {
  writePicture(dir / "p.png", picturewriter::png(1, 1, 4, {200, 100, 50, 128}));
  const std::uint32_t source = word(200, 100, 50, 128);
  const std::uint32_t under = 0xFF102030u;
  const struct {
    const char *name;
    bool plainCopy, hasAlpha;
    // The first value is expected where the buffer holds something nearer than the sprite, the
    // second where it does not.
    std::uint32_t nearer, farther;
  } cases[] = {
      {"plain copy ignores depth", true, true, source, source},
      {"alpha blends where in front", false, true, under, alphaBlendPixel(source, under)},
      {"opaque copies where in front", false, false, under, source},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto v = image("p.png", 1);
    v->plainCopy = c.plainCopy;
    // Loading has already set this from the picture's alpha. It is overwritten here so that one
    // translucent picture can go through all three modes; the opaque mode then copies its alpha of
    // 128 unchanged.
    v->hasAlpha = c.hasAlpha;
    // Without height the picture counts as lying flat and has a single depth. An upright one would
    // step its depth by row, as the next test shows.
    v->size.z = 0.0f;
    // An equal depth lets the sprite through: it is drawn over 0x400 and hidden by 0x401.
    Screen behind(1, 1, under, 0x400), infront(1, 1, under, 0x401);
    v->drawPixels(at(0, 0), VECTOR2{}, behind.target());
    v->drawPixels(at(0, 0), VECTOR2{}, infront.target());
    EXPECT_EQ(behind.at(0, 0), c.farther);
    EXPECT_EQ(infront.at(0, 0), c.nearer);
    EXPECT_EQ(behind.depth[0], 0x400) << "the depth buffer is kept";
  }
}

// Deeper than high: the rows' depth falls by 8 a row from the top, 8 above the base at the bottom row.
TEST_F(PngImage, UprightPicturesStepTheirDepthByRow) {
  writePicture(dir / "u.png", picturewriter::png(1, 2, 4, picturewriter::positions(1, 2, 1)));
  auto v = image("u.png", 1);
  v->hasAlpha = 0;
  // The rule for upright pictures applies only when the height exceeds the picture's rows. This
  // guards the test against a changed default height, which would make the rows below meaningless.
  ASSERT_GT(v->size.z, v->size.y);
  const struct {
    std::uint16_t buffer;
    // The base is 0x400, which puts the bottom row at 0x408 and the top row at 0x410. A buffer of
    // 0x408 lets both through, 0x40F and 0x410 only the top, and 0x411 neither.
    bool top, bottom;
  } rows[] = {{0x410, true, false}, {0x40F, true, false}, {0x408, true, true}, {0x411, false, false}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.buffer);
    Screen screen(1, 2, 0, row.buffer);
    // Half of the two rows is 1, so standing at y = 1 puts the picture on rows 0 and 1.
    v->drawPixels(at(0, 1), VECTOR2{}, screen.target());
    EXPECT_EQ(screen.at(0, 0) != 0, row.top);
    EXPECT_EQ(screen.at(0, 1) != 0, row.bottom);
  }
}

TEST_F(PngImage, ClippedToTheScreen) {
  writePicture(dir / "c.png", picturewriter::png(4, 4, 4, picturewriter::positions(4, 4, 1)));
  auto v = image("c.png", 1);
  v->plainCopy = 1;
  Screen screen(6, 6);
  // The clip rectangle covers columns and rows 1 to 4, as right and bottom are exclusive. It meets
  // the box in columns and rows 1 and 2, which gives the 4 pixels counted below.
  SoftwareTarget t = screen.target();
  t.left = 1;
  t.top = 1;
  t.right = 5;
  t.bottom = 5;
  // Box from (-1, -1) to (3, 3).
  v->drawPixels(at(1, 1), VECTOR2{}, t);
  int drawn = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x)
      if (screen.at(x, y) != 0) {
        ++drawn;
        // The box starts at -1, so screen column 1 shows picture column 2. Clipping must move the
        // start inside the picture, not only shorten it.
        EXPECT_EQ(screen.at(x, y), word(std::uint8_t(x + 1), std::uint8_t(y + 1), 1)) << x << ", " << y;
      }
  EXPECT_EQ(drawn, 4);
}

// The frame's top left lands at texture (x - w/2 - dx - srcX, y - z - h/2 - dy - srcY), cut to the
// record's rectangle of the texture.
TEST_F(PngImage, DrawToVidWritesOnlyTheRecordsRectangle) {
  writePicture(dir / "t.png", picturewriter::png(4, 4, 4, picturewriter::positions(4, 4, 3)));
  const struct {
    const char *name;
    // This is where the picture's top left corner should land in the texture. The record covers
    // columns and rows 4 to 11.
    int left, top;
    // At left 2 the picture spans columns 2-5 and keeps 4 and 5, so 2 × 4 = 8 pixels remain. At
    // left 13 it still lies on the texture but outside the record, so nothing may be written.
    int drawn;
  } cases[] = {
      {"inside", 6, 5, 16}, {"over the left edge", 2, 5, 8}, {"over the bottom edge", 6, 10, 8}, {"outside", 13, 5, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto v = image("t.png", 1);
    v->plainCopy = 1;
    TEXTURE colour(16, 16, AS_RGBA, TEXTURE::MemoryOnly);
    TEXTURE depth(16, 16, AS_D16, TEXTURE::MemoryOnly);
    VID_TEXCOOR record;
    record.values[VID_TEXCOOR::SrcX] = 4;
    record.values[VID_TEXCOOR::SrcY] = 4;
    record.values[VID_TEXCOOR::Width] = 8;
    record.values[VID_TEXCOOR::Height] = 8;
    // The offsets are far larger than the texture, so leaving one out or using the wrong sign
    // moves the picture off it entirely.
    record.values[VID_TEXCOOR::Dx] = 100;
    record.values[VID_TEXCOOR::Dy] = 200;
    SpriteInfo info;
    // The position is the landing formula solved backwards. For the row at (6, 5), x is 6 + 2 +
    // 100 + 4 = 112 and y is 5 + 2 + 200 + 4 + 3 = 214, where the last 3 makes up for the height.
    info.position = VECTOR{float(c.left + 2 + 100 + 4), float(c.top + 2 + 200 + 4 + 3), 3.0f};
    v->DrawToVid(info, &record, &colour, &depth);
    // The texture is kept in memory only, so its texels can be read here as one word each, 16 to a
    // row.
    const auto *texels = reinterpret_cast<const std::uint32_t *>(colour.memoryCopy.data());
    int drawn = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (const std::uint32_t t = texels[y * 16 + x]) {
          ++drawn;
          // Reaching the texture's edge is not enough: no texel outside the record may change,
          // since that would spill onto its neighbours.
          EXPECT_TRUE(x >= 4 && x < 12 && y >= 4 && y < 12) << x << ", " << y;
          EXPECT_EQ(t, word(std::uint8_t(x - c.left), std::uint8_t(y - c.top), 3)) << x << ", " << y;
        }
    EXPECT_EQ(drawn, c.drawn);
  }
}

TEST_F(PngImage, AllocatedImagesDrawWhatTheCallerFilled) {
  VID_SOFTWARE_PNG v;
  v.plainCopy = 1;
  // The image hands out its own buffer, four bytes a pixel, and the caller fills it before
  // drawing.
  std::uint8_t *pixels = v.AllocateImage(2, 1);
  ASSERT_NE(pixels, nullptr);
  const std::uint8_t filled[] = {1, 2, 3, 255, 4, 5, 6, 255};
  std::memcpy(pixels, filled, sizeof filled);
  EXPECT_EQ(v.frameBox[0], 2);
  EXPECT_EQ(v.frameBox[1], 1);
  Screen screen(4, 4);
  // Half of the width is 1 and half of the height rounds down to 0, so the two pixels land in
  // columns 1 and 2 of row 1.
  v.drawPixels(at(2, 1), VECTOR2{}, screen.target());
  EXPECT_EQ(screen.at(1, 1), word(1, 2, 3));
  EXPECT_EQ(screen.at(2, 1), word(4, 5, 6));
  // A zero width, a negative height and a width of 16385 are refused with a null pointer. The
  // capture is made anew for each size, so every refusal has to log something itself.
  for (const auto &size : {std::pair{0, 4}, std::pair{4, -1}, std::pair{16385, 1}}) {
    test::LogCapture log(core::LOG_DEBUG);
    EXPECT_EQ(v.AllocateImage(size.first, size.second), nullptr);
    EXPECT_FALSE(log.records().empty());
  }
}

TEST_F(PngImage, UnusedPicturesAreReleasedAndReloadedOnTheNextDraw) {
  writePicture(dir / "r.png", picturewriter::png(2, 2, 4, picturewriter::positions(2, 2, 5)));
  const struct {
    const char *name;
    bool keep;
    std::uint32_t lastUse, time, now;
    // At 15000 exactly 5000 have passed since the last use, which is not yet longer than the
    // limit; 15001 is. In the third row only 1 has passed, but the last use lies before the time
    // asked, which is enough. The option to keep data outweighs both.
    bool released;
  } cases[] = {
      {"used lately", false, 10000, 10000, 15000, false},
      {"unused for longer than five seconds", false, 10000, 10000, 15001, true},
      {"unused since the time asked", false, 10000, 10001, 10001, true},
      {"kept by its options", true, 10000, 10001, 99999, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto v = image("r.png", 1);
    ASSERT_TRUE(v->data);
    if (c.keep)
      v->options2 |= imageBit(ImageOption2::KeepsData);
    // Loading and drawing may move the last use, so it is set right before the question is asked.
    v->lastUse = c.lastUse;
    EXPECT_EQ(v->releaseIfUnused(c.time, c.now), c.released);
    EXPECT_EQ(v->data == nullptr, c.released);
    Screen screen(4, 4);
    v->plainCopy = 1;
    // Drawing brings released pixels back by itself. The same pixel is expected whether or not the
    // data was dropped, so the caller does not have to know.
    v->drawPixels(at(1, 1), VECTOR2{}, screen.target());
    EXPECT_EQ(screen.at(0, 0), word(0, 0, 5));
  }
  VID_SOFTWARE_PNG unnamed;
  unnamed.AllocateImage(1, 1);
  // The largest times would release any picture that can be loaded again. This one has no file
  // name, and letting go of it would lose what the caller filled in.
  EXPECT_FALSE(unnamed.releaseIfUnused(0xFFFFFFFFu, 0xFFFFFFFFu)) << "nothing to reload from";
}

TEST_F(PngImage, ClonesShareThePixelsButNotTheScaledCopies) {
  writePicture(dir / "k.png", picturewriter::png(2, 2, 4, picturewriter::positions(2, 2, 5)));
  auto v = image("k.png", 1);
  v->plainCopy = 1;
  v->hasAlpha = 0;
  // The original gets a scaled copy before cloning, so the empty list in the clone shows that it
  // was left behind and not merely never made.
  v->scaleFrame(0, 4, 4);
  std::unique_ptr<VID> copy(v->clone());
  // clone() returns the base type, so the cast shows that the result really is a PNG image.
  auto *png = dynamic_cast<VID_SOFTWARE_PNG *>(copy.get());
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->getType(), VID::TYPE_SOFTWARE_PNG);
  // The pixel data is the same block for both, while the drawing mode and the alpha flag are
  // carried over as values.
  EXPECT_EQ(png->data, v->data);
  EXPECT_EQ(png->plainCopy, 1);
  EXPECT_EQ(png->hasAlpha, 0);
  EXPECT_TRUE(png->scaledFrames.empty());
}

} // namespace
