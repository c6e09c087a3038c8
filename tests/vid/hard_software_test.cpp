// Letters atlas images: frame packing, atlases built from picture files or from pixels the creator
// fills, letter cells and widths, refused sources, and the twin through release and clones.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/log.h"
#include "iniwriter/ini_writer.h"
#include "opengles/gl_test.h"
#include "opengles/renderer_fixture.h"
#include "opengles/texture.h"
#include "picturewriter/picture_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/vid_version_world.h"
#include "vid/vid_hard_software.h"
#include "vid/vid_hardware.h"

namespace {

using Rgba = test_support::Rgba;

// Frames fill a row from left to right and then start the next one. In the first case 2048 / 30
// gives 68 frames a row, so the last of 100 is number 31 of the second row, at x = 930 and y = 40.
// Of 25 frames of 512 only 4 x 4 fit; the return value of 16 tells the caller how many are still
// to be placed.
TEST(PackFramesInGrid, RowsFillTheTextureWidth) {
  const struct {
    const char *name;
    int count, w, h, textureWidth, textureHeight;
    int placed, usedWidth, usedHeight;
    int lastX, lastY;
  } cases[] = {
      {"rows of 68", 100, 30, 40, 2048, 2048, 100, 2040, 80, 31 * 30, 40},
      {"sixteen of 512", 25, 512, 512, 2048, 2048, 16, 2048, 2048, 1536, 1536},
      {"one row", 3, 10, 10, 2048, 2048, 3, 30, 10, 20, 0},
      {"frame wider than the texture", 5, 3000, 10, 2048, 2048, 0, 0, 10, -1, -1},
      {"no frames", 0, 10, 10, 2048, 2048, 0, 0, 10, -1, -1},
      {"empty frame size", 4, 0, 10, 2048, 2048, 0, 0, 10, -1, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VID_TEXCOOR> records(1); // records are appended
    // Starting at -1 shows that both results are written even when no frame is placed; the height
    // is then still one frame high.
    int usedWidth = -1, usedHeight = -1;
    EXPECT_EQ(VID_BASE_SOFTWARE::packFramesInGrid(c.count, c.w, c.h, c.textureWidth, c.textureHeight, records,
                                                  usedWidth, usedHeight),
              c.placed);
    EXPECT_EQ(usedWidth, c.usedWidth);
    EXPECT_EQ(usedHeight, c.usedHeight);
    ASSERT_EQ(records.size(), std::size_t(c.placed) + 1);
    // With nothing placed, the last record is the one that was there before the call and says
    // nothing about packing.
    if (c.placed == 0)
      continue;
    const VID_TEXCOOR &last = records.back();
    EXPECT_EQ(last.srcX(), c.lastX);
    EXPECT_EQ(last.srcY(), c.lastY);
    EXPECT_EQ(last.width(), c.w);
    EXPECT_EQ(last.height(), c.h);
    EXPECT_EQ(last.texture(), 0);
    EXPECT_EQ(last.next(), 0);
  }
}

class HardSoftware : public gltest::RendererTest {
protected:
  void SetUp() override {
    if (!prepare(0))
      return;
    // With nearest filtering a magnified texel keeps its exact colour, while blending with its
    // neighbours would spoil the exact comparisons in these tests.
    opengles::renderState().useNearestFilters();
  }
  // The filters and the sprite batch are reached through global functions and outlast the fixture,
  // so they are put back before the base class takes its part down.
  void TearDown() override {
    opengles::renderState().restoreFilters();
    opengles::spriteBatch().clear();
    RendererTest::TearDown();
  }
  // Creates the folders on the way, so files written beside a picture later can rely on them. A
  // failed save ends only this helper; the calling test goes on with the failure recorded.
  void writePicture(const std::string &name, const picturewriter::Bytes &file) {
    const auto path = dir / name;
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(picturewriter::save(path.string(), file));
  }
  // The texture drawn 4 screen pixels a texel at the top-left corner, read back texel by texel.
  static std::vector<Rgba> texels(TEXTURE &texture) {
    gltest::HeadlessGl::shared().clear(0, 0, 0, 0);
    // Nothing in this helper flushes the sprite batch, so the texture has to be drawn at once for
    // the pixels to be there when they are read.
    texture.drawImmediately = true;
    const FLOAT_RECT rect{0, 0, float(texture.width * 4), float(texture.height * 4)};
    const FLOAT_RECT source{0, 0, float(texture.width), float(texture.height)};
    opengles::renderState().enableBlend();
    opengles::setBlending(2, 3);
    texture.Draw(0, 0, &rect, &source, 0);
    std::vector<Rgba> out;
    // Texel (x, y) covers four screen pixels each way and is read near its middle: texel (2, 1) at
    // pixel (10, 6). The result is in row order, so index y * width + x finds a texel.
    for (int y = 0; y < texture.height; ++y)
      for (int x = 0; x < texture.width; ++x)
        out.push_back(gltest::HeadlessGl::shared().pixel(x * 4 + 2, y * 4 + 2));
    return out;
  }
  // The name, frame count and class are set before the reload, because loading depends on them.
  // There is no stream to load from, so the pictures come from the named file.
  static std::unique_ptr<VID_HARD_SOFTWARE> image(const char *name, int frames, bool letters,
                                                  int spriteClass = image_class::Primitive) {
    auto v = std::make_unique<VID_HARD_SOFTWARE>(false, letters);
    v->fileName = name;
    v->noCadr = std::int16_t(frames);
    v->spriteClass = spriteClass;
    v->reload(nullptr);
    v->ensureData();
    return v;
  }

  test::TempDir dir{true};
};

TEST_F(HardSoftware, SequenceFramesGoSideBySideIntoOneAtlas) {
  test::VidVersionWorld world(20);
  // The pictures differ only in blue, 10, 20 and 30, while red and green hold the texel's own x
  // and y. Each atlas texel thus tells which frame and which place it came from.
  for (int n : {0, 1, 2})
    writePicture("vid/seq_0" + std::to_string(n) + ".png",
                 picturewriter::png(4, 2, 4, picturewriter::positions(4, 2, std::uint8_t(10 * n + 10))));
  // Only the first file is named; the other two frames are found by counting up the number in the
  // name. The backslash must lead to the same file that was written with a slash.
  auto v = image("vid\\seq_00.png", 3, false);
  ASSERT_TRUE(v->hasData());
  VID_HARDWARE *twin = v->hardwareTwin();
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->textureCount, 1);
  ASSERT_EQ(twin->texCoorCount, 3);
  for (int i = 0; i < 3; ++i) {
    // Frames 4 wide start at 0, 4 and 8, which gives the atlas its width of 12.
    EXPECT_EQ(twin->texCoor[i].srcX(), 4 * i);
    EXPECT_EQ(twin->texCoor[i].srcY(), 0);
    EXPECT_EQ(twin->texCoor[i].texture(), 0);
  }
  EXPECT_EQ(twin->fileName, STRING("unload_fix_dummy"));
  EXPECT_EQ(twin->imageFlags, 0x23);
  EXPECT_EQ(twin->options, (1u << 11) | (1u << 15));
  EXPECT_EQ(twin->options2, 1u << 15);
  EXPECT_TRUE(twin->stateBit(ImageState::ScaledOffsets));
  EXPECT_EQ(v->plainCopy, 1);
  EXPECT_FALSE(v->data) << "the atlas holds the pictures";
  // The size stays recorded although the pixels themselves have been given up.
  EXPECT_GT(v->dataSize, 0);
  EXPECT_EQ(v->layer, 15);
  TEXTURE *atlas = twin->texture(0);
  ASSERT_NE(atlas, nullptr);
  ASSERT_EQ(atlas->width, 12);
  ASSERT_EQ(atlas->height, 2);
  // For example, the texel at x = 5, y = 1 belongs to the second frame and must be red 1, green 1
  // and blue 20.
  const std::vector<Rgba> got = texels(*atlas);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 12; ++x)
      EXPECT_EQ(got[std::size_t(y * 12 + x)],
                (Rgba{std::uint8_t(x % 4), std::uint8_t(y), std::uint8_t(10 * (x / 4) + 10), 255}))
          << x << ", " << y;
}

TEST_F(HardSoftware, TextImagesDrawThePixelsTheCreatorFilled) {
  test::VidVersionWorld world(20);
  VID_HARD_SOFTWARE v(true, false);
  // The buffer belongs to the image and holds 3 x 1 pixels of four bytes. The 12 bytes copied
  // below fill it exactly, and they must be in place before Load builds the atlas from them.
  std::uint8_t *pixels = v.AllocateImage(3, 1);
  ASSERT_NE(pixels, nullptr);
  const std::uint8_t filled[] = {1, 2, 3, 255, 40, 50, 60, 255, 70, 80, 90, 255};
  std::memcpy(pixels, filled, sizeof filled);
  v.Load(nullptr);
  ASSERT_TRUE(v.hasData());
  TEXTURE *atlas = v.hardwareTwin()->texture(0);
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(texels(*atlas), (std::vector<Rgba>{{1, 2, 3, 255}, {40, 50, 60, 255}, {70, 80, 90, 255}}));
  EXPECT_EQ(v.hardwareTwin()->frameBox[0], 3);
  EXPECT_EQ(v.hardwareTwin()->frameBox[1], 1);
}

// The sheet has 16 letters a row, so letter 65 is in column 1 of row 4, at x = 32 and y = 128. Its
// cell stays there whatever its width.
TEST_F(HardSoftware, LetterCellsAndWidths) {
  writePicture("fonts/plain.png", picturewriter::letterSheet(32, 32));
  writePicture("fonts/narrow.png", picturewriter::letterSheet(32, 32));
  iniwriter::IniWriter ini;
  // The values are added to the cell width of 32: letter 65 becomes 28 wide and letter 66 becomes
  // 34. Letter 67 has no key and keeps 32.
  ini.section("width").key("065", "-4").key("win.066", "2");
  // The temporary stream closes at the end of this statement, so the file is complete before an
  // image looks for it. It shares its name with narrow.png only, which leaves plain.png without
  // widths.
  std::ofstream(dir / "fonts" / "narrow.ini") << ini.text();
  const struct {
    const char *name;
    const char *file;
    int version;
    float size;
    bool widths;
  } cases[] = {
      {"below 21 without widths", "fonts\\plain.png", 20, 31.0f, false},
      {"from 21", "fonts\\plain.png", 21, 32.0f, false},
      {"with widths", "fonts\\narrow.png", 20, 31.0f, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The version has to be in force before the image is made, since it decides whether the
    // letters measure 31 or 32.
    test::VidVersionWorld world(c.version);
    auto v = image(c.file, 1, true, 19);
    ASSERT_TRUE(v->hasData());
    VID_HARDWARE *twin = v->hardwareTwin();
    EXPECT_EQ(twin->frameBox[0], 32);
    EXPECT_EQ(twin->frameBox[1], 32);
    EXPECT_EQ(twin->noDir, 256);
    EXPECT_EQ(twin->size.x, c.size);
    EXPECT_EQ(twin->size.y, c.size);
    EXPECT_EQ(v->getSize2D().x, c.size);
    ASSERT_EQ(twin->texCoorCount, 256);
    EXPECT_EQ(twin->texCoor[65].srcX(), 32);
    EXPECT_EQ(twin->texCoor[65].srcY(), 128);
    EXPECT_EQ(twin->texCoor[65].width(), c.widths ? 28 : 32);
    EXPECT_EQ(twin->texCoor[66].width(), c.widths ? 34 : 32) << "the platform key wins";
    EXPECT_EQ(twin->texCoor[67].width(), 32);
    // With widths the letter's own width is returned, even for letter 67, which has no key.
    // Without them the caller's value of 7 comes back.
    EXPECT_EQ(v->frameValue(65, 7.0f, 1.0f), c.widths ? 28.0f : 7.0f);
    EXPECT_EQ(v->frameValue(67, 7.0f, 1.0f), c.widths ? 32.0f : 7.0f);
  }
}

TEST_F(HardSoftware, RefusedSourcesLeaveTheImageEmpty) {
  test::VidVersionWorld world(20);
  // The picture is one pixel wider than the 2048 of the packing cases, so not even a single frame
  // can be placed.
  writePicture("big.png", picturewriter::png(2049, 1, 1, std::vector<std::uint8_t>(2049)));
  writePicture("small.png", picturewriter::png(2, 2, 4, picturewriter::positions(2, 2, 0)));
  const struct {
    const char *name;
    const char *file;
    std::uint16_t flags;
    const char *error;
  } cases[] = {
      {"frame larger than an atlas", "big.png", 0, "VID_HARD_SOFTWARE: frame of 2049 x 1 does not fit"},
      {"paletted", "small.png", 0x0008, "VID_HARD_SOFTWARE: Texture is palletted! Not supported! "},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture log(core::LOG_DEBUG);
    // The image is built by hand because the flags have to be set before the reload, which the
    // helper above leaves no room for.
    auto v = std::make_unique<VID_HARD_SOFTWARE>(false, false);
    v->fileName = c.file;
    v->imageFlags = c.flags;
    v->reload(nullptr);
    v->ensureData();
    EXPECT_FALSE(v->hasData());
    EXPECT_TRUE(log.hasPrefix(c.error, core::LOG_ERROR)) << testing::PrintToString(log.lines());
  }
}

TEST_F(HardSoftware, ReleasedAtlasesAreRebuiltAndClonesShareTheTwin) {
  test::VidVersionWorld world(20);
  writePicture("one.png", picturewriter::png(2, 2, 4, picturewriter::positions(2, 2, 7)));
  auto v = image("one.png", 1, false);
  ASSERT_TRUE(v->hasData());
  // The clone points to the same twin as the original and needs no atlas of its own.
  std::unique_ptr<VID> copy(v->clone());
  auto *clone = dynamic_cast<VID_HARD_SOFTWARE *>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->getType(), VID::TYPE_HARD_SOFTWARE);
  EXPECT_EQ(clone->twin, v->twin);
  EXPECT_TRUE(clone->hasData());

  // A last use of 0 makes the image count as unused in the calls below. The first release only
  // lets go of the shared twin, as the clone still draws with it.
  v->lastUse = 0;
  EXPECT_TRUE(v->releaseIfUnused(1, 1));
  EXPECT_EQ(v->twin, nullptr) << "the clone keeps the twin";
  EXPECT_TRUE(clone->hasData());
  v->ensureData();
  EXPECT_EQ(v->twin, clone->twin) << "taken back from the clone";

  // With the clone gone the image is the twin's only holder, so the next release really ends the
  // atlas and the data has to come from the file again.
  copy.reset();
  EXPECT_TRUE(v->hasData());
  EXPECT_TRUE(v->releaseIfUnused(1, 1));
  EXPECT_EQ(v->twin, nullptr);
  v->ensureData();
  ASSERT_TRUE(v->hasData()) << "rebuilt from the file";
  // Index 3 of a 2 x 2 picture is texel (1, 1), whose red and green are its position and whose
  // blue is the 7 given to the writer.
  EXPECT_EQ(texels(*v->hardwareTwin()->texture(0))[3], (Rgba{1, 1, 7, 255}));
}

TEST_F(HardSoftware, GpuReleaseDropsTheAtlasesAndTheNextUseRebuildsThem) {
  test::VidVersionWorld world(20);
  writePicture("one.png", picturewriter::png(2, 2, 4, picturewriter::positions(2, 2, 7)));
  auto v = image("one.png", 1, false);
  ASSERT_TRUE(v->hasData());
  ASSERT_TRUE(v->isLoaded());
  // Unlike releaseIfUnused, this call takes no account of when the image was last used.
  v->releaseGpuData();
  EXPECT_EQ(v->twin, nullptr);
  EXPECT_FALSE(v->hasData());
  v->ensureData();
  ASSERT_TRUE(v->hasData()) << "rebuilt from the file";
  EXPECT_EQ(texels(*v->hardwareTwin()->texture(0))[3], (Rgba{1, 1, 7, 255}));

  // Pictures that could not be read again keep their atlases.
  v->positionInRes = 0;
  // Comparing the pointer shows that the twin was kept, where a check for data alone would also
  // pass for one that had been rebuilt.
  VID *const twin = v->twin;
  v->releaseGpuData();
  EXPECT_EQ(v->twin, twin);
  EXPECT_TRUE(v->hasData());
}

} // namespace
