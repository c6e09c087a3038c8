// Software frame-set images: PNG sequences drawn into atlases for a frame-set twin, the twin's
// fields, clones drawing through the shared twin, refused sources and the layer rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/log.h"
#include "graph/vid_texcoor.h"
#include "opengles/gl_test.h"
#include "opengles/renderer_fixture.h"
#include "opengles/texture.h"
#include "picturewriter/picture_writer.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "vid/vid_surface.h"
#include "vid/vid_surface_software.h"

namespace {

using Rgba = test_support::Rgba;

// Writes numbered PNG files, loads them through an image and reads the resulting atlas back from
// the headless screen. Filters and the sprite batch are state shared beyond one test, so the
// fixture puts them back afterwards.
class SurfaceSoftware : public gltest::RendererTest {
protected:
  void SetUp() override {
    if (!prepare(0))
      return;
    // The read-back in texels() enlarges the atlas four times; smoothing filters would mix
    // neighbouring texels and break the exact comparisons.
    opengles::renderState().useNearestFilters();
  }
  void TearDown() override {
    opengles::renderState().restoreFilters();
    // Done before the base class tears down, while the renderer set up for the test is still
    // there.
    opengles::spriteBatch().clear();
    RendererTest::TearDown();
  }
  // A sequence "vid/<stem>_NN.png" of frames w x h whose blue is 10 + the frame number.
  void writeSequence(const std::string &stem, int frames, unsigned w, unsigned h) {
    std::filesystem::create_directories(dir / "vid");
    for (int n = 0; n < frames; ++n) {
      const std::string name = picturewriter::sequenceName(stem + "_00.png", n);
      // Red holds the column and green the row, so a pixel names its frame and its place in it. A
      // failed assertion here leaves this helper but not the calling test.
      ASSERT_TRUE(
          picturewriter::save((dir / "vid" / name).string(),
                              picturewriter::png(w, h, 4, picturewriter::positions(w, h, std::uint8_t(10 + n)))));
    }
  }
  // The file name and frame count must be set before reload, and ensureData comes last because it
  // is what brings in the pictures. A refused source still returns an image, so callers check
  // hasData themselves.
  static std::unique_ptr<VID_SURFACE_SOFTWARE> image(const std::string &stem, int frames) {
    auto v = std::make_unique<VID_SURFACE_SOFTWARE>();
    v->fileName = STRING(("vid\\" + stem + "_00.png").c_str());
    v->noCadr = std::int16_t(frames);
    v->reload(nullptr);
    v->ensureData();
    return v;
  }
  // Draws the texture at four times its size from the screen's corner and samples inside each 4 ×
  // 4 block: texel (1, 0) is read at pixel (6, 2). The result runs row by row, so texel (x, y) is
  // at y × width + x.
  static std::vector<Rgba> texels(TEXTURE &texture, int width, int height) {
    gltest::HeadlessGl::shared().clear(0, 0, 0, 0);
    // The pixels are read back right after the draw, so it can't be left waiting in a batch.
    texture.drawImmediately = true;
    const FLOAT_RECT rect{0, 0, float(texture.width * 4), float(texture.height * 4)};
    const FLOAT_RECT source{0, 0, float(texture.width), float(texture.height)};
    opengles::renderState().enableBlend();
    opengles::setBlending(2, 3);
    texture.Draw(0, 0, &rect, &source, 0);
    std::vector<Rgba> out;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out.push_back(gltest::HeadlessGl::shared().pixel(x * 4 + 2, y * 4 + 2));
    return out;
  }

  test::TempDir dir{true};
};

// A 2048 × 2048 atlas holds 4 × 4 frames of 512, so 25 frames split into 16 and 9. The nine need
// three rows, which is why the second atlas is cut to a height of 3 × 512 = 1536 while its width
// stays 2048.
TEST_F(SurfaceSoftware, TwentyFiveLargeFramesFillTwoAtlases) {
  writeSequence("big", 25, 512, 512);
  auto v = image("big", 25);
  ASSERT_TRUE(v->hasData());
  VID_SURFACE *twin = v->surfaceTwin();
  ASSERT_NE(twin, nullptr);
  ASSERT_EQ(twin->frameCount(), 25);
  TEXTURE *first = twin->frame(0)->texture;
  TEXTURE *second = twin->frame(16)->texture;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->width, 2048);
  EXPECT_EQ(first->height, 2048);
  EXPECT_EQ(second->width, 2048);
  EXPECT_EQ(second->height, 1536);
  // Frames fill an atlas row by row, four to a row. Frame 5 is column 1, row 1: (512, 512). Frame
  // 24 is number 8 of the second atlas, so column 0, row 2: (0, 1024).
  const struct {
    int frame;
    int atlas;
    int x, y;
  } rows[] = {{0, 0, 0, 0}, {5, 0, 512, 512}, {15, 0, 1536, 1536}, {16, 1, 0, 0}, {20, 1, 0, 512}, {24, 1, 0, 1024}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.frame);
    const CADR_DATA *f = twin->frame(row.frame);
    EXPECT_EQ(f->texture, row.atlas ? second : first);
    EXPECT_EQ(f->atlasX, row.x);
    EXPECT_EQ(f->atlasY, row.y);
    EXPECT_EQ(f->sizeX, 512);
    EXPECT_EQ(f->sizeY, 512);
  }
}

TEST_F(SurfaceSoftware, TheTwinTakesTheFramesAsAtlasFrames) {
  writeSequence("walk", 3, 3, 2);
  auto v = std::make_unique<VID_SURFACE_SOFTWARE>();
  v->fileName = "vid\\walk_00.png";
  v->noCadr = 3;
  // These fields are set before reload and ensureData, so the checks below can compare what the
  // twin received with what the image held.
  v->options = imageBit(ImageOption::AnimatesParent) | imageBit(ImageOption::NoRandomStartFrame);
  v->options2 = 1u << 3;
  v->param5 = 44;
  v->state |= imageBit(ImageState::OffsetKeys);
  v->reload(nullptr);
  v->ensureData();
  ASSERT_TRUE(v->hasData());
  EXPECT_FALSE(v->data) << "the atlases hold the pictures";
  EXPECT_GT(v->dataSize, 0);
  EXPECT_EQ(v->getType(), VID::TYPE_SURFACE_SOFTWARE);
  EXPECT_TRUE(v->hasTransparency());
  VID_SURFACE *twin = v->surfaceTwin();
  EXPECT_EQ(twin->imageFlags, 0x43);
  EXPECT_EQ(twin->format, AS_RGBA);
  EXPECT_EQ(twin->meshType, 0);
  EXPECT_EQ(twin->fxType, 0);
  // The mask limits the check to these two bits; the other surface flags are left open.
  EXPECT_EQ(twin->surfaceFlags & (VID_SURFACE::allUploaded | VID_SURFACE::atlasFrames),
            VID_SURFACE::allUploaded | VID_SURFACE::atlasFrames);
  EXPECT_EQ(twin->options, v->options);
  EXPECT_EQ(twin->options2, v->options2);
  EXPECT_EQ(twin->param5, 44);
  EXPECT_TRUE(twin->stateBit(ImageState::OffsetKeys));
  // Unlike OffsetKeys, this bit is not set on the image by the test.
  EXPECT_TRUE(twin->stateBit(ImageState::ScaledOffsets));
  EXPECT_EQ(twin->frameBox[0], 3);
  EXPECT_EQ(twin->frameBox[1], 2);
  TEXTURE *atlas = twin->frame(0)->texture;
  ASSERT_NE(atlas, nullptr);
  // Three frames of 3 × 2 lie side by side, and the atlas is no larger than they need.
  EXPECT_EQ(atlas->width, 9);
  EXPECT_EQ(atlas->height, 2);
  const std::vector<Rgba> got = texels(*atlas, 9, 2);
  // The column picks the frame: x = 7 is column 7 % 3 = 1 of frame 7 / 3 = 2, so red is 1 and blue
  // is 10 + 2 = 12.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 9; ++x)
      EXPECT_EQ(got[std::size_t(y * 9 + x)],
                (Rgba{std::uint8_t(x % 3), std::uint8_t(y), std::uint8_t(10 + x / 3), 255}))
          << x << ", " << y;
}

TEST_F(SurfaceSoftware, ClonesDrawIntoTilesThroughTheSharedTwin) {
  writeSequence("tile", 2, 2, 2);
  auto v = image("tile", 2);
  ASSERT_TRUE(v->hasData());
  // clone() hands back a raw pointer that the caller owns.
  std::unique_ptr<VID> copy(v->clone());
  auto *clone = dynamic_cast<VID_SURFACE_SOFTWARE *>(copy.get());
  ASSERT_NE(clone, nullptr);
  // The same twin, not a copy, so state that a draw through one image leaves on the twin is seen
  // by the other.
  EXPECT_EQ(clone->twin, v->twin);
  // Set on the clone alone: the twin can show this scale afterwards only if the draw passed it on.
  clone->scale = VECTOR{2.0f, 3.0f, 1.0f};
  // A marker value that the draw has to replace, which shows that the twin itself was used.
  v->twin->lastUse = 0xFFFFFFFFu;
  TEXTURE colour(8, 8, AS_RGBA, TEXTURE::MemoryOnly);
  TEXTURE depth(8, 8, AS_D16, TEXTURE::MemoryOnly);
  VID_TEXCOOR tile;
  tile.values[VID_TEXCOOR::Width] = 8;
  tile.values[VID_TEXCOOR::Height] = 8;
  SpriteInfo info;
  info.position = VECTOR{4.0f, 4.0f, 0.0f};
  clone->DrawToVid(info, &tile, &colour, &depth);
  EXPECT_EQ(v->twin->scale.y, 3.0f) << "the twin draws with the clone's scale";
  EXPECT_NE(v->twin->lastUse.load(), 0xFFFFFFFFu) << "the twin drew";
  // Destroying the clone must not free the atlases that the first image still draws from.
  copy.reset();
  EXPECT_TRUE(v->hasData()) << "the clone leaves the twin to the image";
}

// Each refusal logs an error and leaves a twin that exists but has no frames, so code that asks
// for the twin gets a valid pointer and a count of 0.
TEST_F(SurfaceSoftware, RefusedSourcesKeepAnEmptyTwin) {
  writeSequence("pal", 1, 2, 2);
  writeSequence("huge", 1, 1, 2049);
  // The paletted case is refused for its image flag, as its PNG is written like the others. The
  // tall frame is 2049 high, one more than the atlas side of 2048.
  const struct {
    const char *name;
    const char *stem;
    std::uint16_t flags;
    const char *error;
  } cases[] = {
      {"paletted", "pal", 0x0008, "VID_SURFACE_SOFTWARE: Texture is palletted! Not supported! "},
      {"frame taller than an atlas", "huge", 0, "VID_SURFACE_SOFTWARE: frame of 1 x 2049 does not fit"},
      {"missing sequence", "none", 0, "Can't load image: vid\\none_00.png"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before loading starts, or the error would be logged before anyone listens.
    test::LogCapture log(core::LOG_DEBUG);
    auto v = std::make_unique<VID_SURFACE_SOFTWARE>();
    v->fileName = STRING((std::string("vid\\") + c.stem + "_00.png").c_str());
    v->noCadr = 1;
    v->imageFlags = c.flags;
    v->reload(nullptr);
    v->ensureData();
    EXPECT_FALSE(v->hasData());
    ASSERT_NE(v->surfaceTwin(), nullptr);
    EXPECT_EQ(v->surfaceTwin()->frameCount(), 0);
    EXPECT_TRUE(log.hasPrefix(c.error, core::LOG_ERROR)) << testing::PrintToString(log.lines());
  }
}

TEST(SurfaceSoftwareLayer, ByClassOptionsAndOptions2) {
  // The last row shows the order of precedence: class 10 alone gives layer 15, but bit 20 of
  // options2 moves it to 8. Likewise bit 30 of options moves class 6 from 12 to 9.
  const struct {
    const char *name;
    int spriteClass;
    std::uint32_t options, options2;
    int layer;
  } cases[] = {
      {"ground", 8, 0, 0, 2},
      {"class 23", 23, 0, 0, 10},
      {"interface", 10, 0, 0, 15},
      {"letters", 19, 0, 0, 15},
      {"options bit 30", 6, 1u << 30, 0, 9},
      {"other", 6, 0, 0, 12},
      {"options2 bit 20", 10, 0, 1u << 20, 8},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    VID_SURFACE_SOFTWARE v;
    v.spriteClass = c.spriteClass;
    v.options = c.options;
    v.options2 = c.options2;
    v.updateLayer();
    EXPECT_EQ(v.layer, c.layer);
    EXPECT_EQ(v.stateBit(ImageState::MultiFrame), c.spriteClass != image_class::BuiltTerrain);
  }
}

TEST(SurfaceSoftwareReload, TakesTheFrameBoxFromTheSize) {
  VID_SURFACE_SOFTWARE v;
  v.size = VECTOR{30.7f, 12.2f, 5.0f};
  v.reload(nullptr);
  // The fraction is dropped, not rounded: 30.7 gives 30.
  EXPECT_EQ(v.frameBox[0], 30);
  EXPECT_EQ(v.frameBox[1], 12);
  EXPECT_EQ(v.positionInRes, 1u);
  EXPECT_EQ(v.dataSize, 1);
  // The first two widths lie outside the range of an int, where a plain conversion from float is
  // undefined in C++, so the range has to be tested before converting. 16385 would convert without
  // trouble and is refused for its size.
  for (const VECTOR size : {VECTOR{-2.8e14f, 12.0f, 0.0f}, VECTOR{3e38f, 12.0f, 0.0f}, VECTOR{16385.0f, 12.0f, 0.0f}}) {
    // The same image is reused, so on the first pass the width still holds 30 and a 0 proves that
    // reload overwrote it. The height of 12 survives: each axis is judged by itself.
    v.size = size;
    v.reload(nullptr);
    EXPECT_EQ(v.frameBox[0], 0) << size.x << ": sizes no picture can have give an empty box";
    EXPECT_EQ(v.frameBox[1], 12);
  }
}

} // namespace
