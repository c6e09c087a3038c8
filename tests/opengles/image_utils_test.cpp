// Picture files to pixels and textures, and the bilinear and cubic B-spline resizers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gl_counter.h"
#include "gl_test.h"
#include "images/image_fixtures.h"
#include "opengles/helpers.h"
#include "opengles/image_utils.h"
#include "renderer_fixture.h"

namespace {

using gltest::LogCapture;
using gltest::Rgba;
using namespace image_fixtures;
using test_support::GlCallLog;
using test_support::HeadlessGl;

// Writes small PNG and TGA files, reads them back through the image and texture loaders, and
// compares the bytes, log records and drawn pixels with known values. The parameterized cases
// share files that are written once for the suite, whereas the texture tests each write their own
// and draw it through the renderer with nearest filtering. Those tests depend on the shared render
// state, so the filters are put back after each one. The resize tests work on plain byte vectors
// of four channels per pixel and need no file or renderer.
struct LoadCase {
  const char *name;
  const char *file;
  bool written;
  bool loads;
};

class LoadImage : public ::testing::TestWithParam<LoadCase> {
protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(writePng(tempPath("red.png"), 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 255, 0, 0}));
    // The bytes equal those of red.png, so a refusal of this name comes from the capital letters
    // of its extension. On a file system that ignores case both names are one file, and the equal
    // content keeps either write harmless.
    ASSERT_TRUE(writePng(tempPath("red.PNG"), 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 255, 0, 0}));
    ASSERT_TRUE(writePng(tempPath("both.tga.png"), 2, 1, PNG_FORMAT_RGB, {255, 0, 0, 255, 0, 0}));
    writeTga(tempPath("red.tga"), 2, 1, 32, {255, 0, 0, 255, 255, 0, 0, 255}, false);
    // Valid TGA content under a name that also holds ".png". The loader is expected to take it for
    // a PNG and fail, which pins the order in which the extensions are tried.
    writeTga(tempPath("red.png.tga"), 2, 1, 32, {255, 0, 0, 255, 255, 0, 0, 255}, false);
    writeBytes(tempPath("red.bmp"), "BM");
  }
};

TEST_P(LoadImage, ByNameAndContent) {
  const LoadCase &c = GetParam();
  const std::string path = tempPath(c.file);
  LogCapture log;
  unsigned int width = 0, height = 0;
  int channels = 0;
  char *pixels = opengles::loadImage(path.c_str(), &width, &height, &channels);
  EXPECT_EQ(pixels != nullptr, c.loads);
  // The text up to " in '" is matched, so the path must be followed directly by the suffix. A
  // failure logs one such record and a success none.
  EXPECT_EQ(log.count("Can't read image: " + path + " in '"), c.loads ? 0 : 1);
  if (pixels) {
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(channels, 4);
    // With four channels, byte 4 is the red of the second pixel and byte 7 its alpha. The PNG
    // files were written as RGB, so their alpha of 255 is added while loading.
    EXPECT_EQ(static_cast<unsigned char>(pixels[4]), 255);
    EXPECT_EQ(static_cast<unsigned char>(pixels[7]), 255);
    // The caller owns the buffer and gives it back with free, not delete[].
    std::free(pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LoadImage,
                         ::testing::Values(LoadCase{"Png", "red.png", true, true},
                                           LoadCase{"Tga", "red.tga", true, true},
                                           LoadCase{"UpperCaseExtension", "red.PNG", true, false},
                                           LoadCase{"PngTestComesFirst", "both.tga.png", true, true},
                                           LoadCase{"PngNameWithTgaContent", "red.png.tga", true, false},
                                           LoadCase{"OtherExtension", "red.bmp", true, false},
                                           LoadCase{"Missing", "nothing.png", false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

class TextureFiles : public gltest::RendererTest {
protected:
  void SetUp() override {
    if (!prepare(1))
      return;
    // Nearest sampling turns each texel into a flat block when draw enlarges it, so a pixel read
    // inside a block has the exact texel colour. Linear filters would blend it with its
    // neighbours.
    opengles::renderState().useNearestFilters();
    opengles::setBlending(2, 3);
  }
  void TearDown() override {
    // The render state outlives the test, so nearest filters left here would reach later tests.
    opengles::renderState().restoreFilters();
    RendererTest::TearDown();
  }
  // Draws the whole texture ten times enlarged from the origin, so texel x covers the pixels 10x
  // to 10x + 9. Reading pixel (25, 5) therefore samples texel 2 of the first row.
  static void draw(const opengles::texture_info &info) {
    opengles::drawTexturedRect(info.texture, int(info.width), int(info.height), 0, 0,
                               FLOAT_RECT{0, 0, float(info.width * 10), float(info.height * 10)},
                               FLOAT_RECT{0, 0, float(info.width), float(info.height)}, opengles::ColorKey{}, false,
                               false, false);
  }
};

TEST_F(TextureFiles, EmptyPathGivesNothingAndLogsNothing) {
  LogCapture log;
  EXPECT_EQ(opengles::loadTextureFromFile(""), nullptr);
  EXPECT_TRUE(log.records().empty());
}

// A missing file still gives an object, with texture 0, unlike the null pointer for an empty path.
// Callers have to look at the texture name as well as the pointer. Both the image reader and the
// texture loader log the failure.
TEST_F(TextureFiles, MissingFileGivesTextureZero) {
  LogCapture log;
  const std::string path = tempPath("absent.png");
  const auto info = opengles::loadTextureFromFile(path.c_str());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->texture, 0u);
  EXPECT_EQ(log.count("Can't read image: " + path), 1);
  EXPECT_EQ(log.count("Can't load texture from file: " + path), 1);
}

TEST_F(TextureFiles, PngBecomesATexture) {
  const std::string path = tempPath("quad.png");
  ASSERT_TRUE(writePng(path, 3, 1, PNG_FORMAT_RGBA, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255}));
  auto info = opengles::loadTextureFromFile(path.c_str());
  ASSERT_NE(info->texture, 0u);
  EXPECT_EQ(info->width, 3u);
  EXPECT_FLOAT_EQ(info->halfWidth, 1.5f);
  EXPECT_FLOAT_EQ(info->halfHeight, 0.5f);
  draw(*info);
  EXPECT_EQ(HeadlessGl::shared().pixel(25, 5), (Rgba{0, 0, 255, 255}));
  // The name is copied first because reset drops the object that holds it.
  const GLuint name = info->texture;
  info.reset();
  EXPECT_FALSE(glIsTexture(name)) << "the last reference deletes the texture";
}

TEST_F(TextureFiles, TwentyFourBitTgaIsUploadedAsRgb) {
  const std::string path = tempPath("odd.tga");
  writeTga(path, 3, 1, 24, {255, 0, 0, 0, 255, 0, 0, 0, 255}, false);
  GlCallLog log;
  const auto info = opengles::loadTextureFromFile(path.c_str());
  ASSERT_NE(info->texture, 0u);
  const auto uploads = log.of("glTexImage2D");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].args[3], GL_RGB);
  draw(*info);
  // The texels are red, green and blue in that order. If red and blue were swapped on the way,
  // pixel 25 would come out red, while the green one at 15 would not show it.
  EXPECT_EQ(HeadlessGl::shared().pixel(15, 5), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(HeadlessGl::shared().pixel(25, 5), (Rgba{0, 0, 255, 255}));
}

std::vector<unsigned char> image(int w, int h, std::initializer_list<unsigned char> channelValues) {
  std::vector<unsigned char> out(channelValues);
  // An ASSERT needs a function that returns void, so a wrong count of values is reported with
  // EXPECT and the vector is returned all the same.
  EXPECT_EQ(out.size(), std::size_t(w * h * 4));
  return out;
}

TEST(Resize, BilinearSameSizeCopies) {
  std::vector<unsigned char> source(5 * 3 * 4);
  // Multiplying by 7 and wrapping at 256 gives 60 different byte values, so a shifted or blended
  // sample can't pass for a copy.
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> target(source.size());
  opengles::resizeBilinear(source.data(), 5, 3, target.data(), 5, 3);
  EXPECT_EQ(target, source);
}

TEST(Resize, BilinearEnlargesTwoByOne) {
  const auto source = image(2, 1, {10, 100, 0, 255, 21, 200, 255, 0});
  std::vector<unsigned char> target(4 * 4);
  opengles::resizeBilinear(source.data(), 2, 1, target.data(), 4, 1);
  // The step is 2 / 4 = 0.5, so the samples lie at 0, 0.5, 1 and 1.5. At 0.5 the first channel is
  // (10 + 21) / 2 = 15.5, cut to 15, and the last two are 127.5, cut to 127. At 1.5 there is no
  // pixel to the right, so the last one is repeated.
  EXPECT_EQ(target, (std::vector<unsigned char>{10, 100, 0, 255, 15, 150, 127, 127, 21, 200, 255, 0, 21, 200, 255, 0}));
}

TEST(Resize, BicubicKeepsAUniformImage) {
  std::vector<unsigned char> source(7 * 5 * 4);
  for (std::size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<unsigned char>(37 + i % 4 * 50);
  std::vector<unsigned char> target(3 * 2 * 4);
  opengles::resizeBicubic(source.data(), 7, 5, target.data(), 3, 2);
  // The channels hold 37, 87, 137 and 187. The filter weights have to add up to one, and the
  // conversion to bytes must not drop a value such as 37 to 36.
  for (std::size_t i = 0; i < target.size(); ++i)
    EXPECT_EQ(target[i], 37 + i % 4 * 50) << i;
}

TEST(Resize, BicubicSamplesAroundEvenPositions) {
  // A single bright pixel at (2, 2) of a 4 × 4 image lands in target pixel (1, 1) with the
  // B-spline's centre weight 4/6 × 4/6.
  std::vector<unsigned char> source(4 * 4 * 4, 0);
  // This is the red byte of pixel (2, 2), at index 40. The value 252 is a multiple of 9, so the
  // expected product has no fraction to round.
  source[(2 * 4 + 2) * 4] = 252;
  // Filling with 99 tells an untouched byte from a computed 0.
  std::vector<unsigned char> target(2 * 2 * 4, 99);
  opengles::resizeBicubic(source.data(), 4, 4, target.data(), 2, 2);
  EXPECT_EQ(target[(1 * 2 + 1) * 4], 112); // 252 × 4/9 = 112
  EXPECT_EQ(target[0], 0) << "position 0 sees only the pixel's far neighbours";
}

TEST(Resize, BicubicStaysInsideTheTarget) {
  // Sizes whose repeated additions drift: every write must stay inside the exact target buffer.
  const int sizes[][4] = {{1000, 3, 3, 1000}, {999, 7, 7, 999}, {3, 1000, 1000, 3}, {641, 97, 13, 3}, {5, 3, 3, 5}};
  // Each row holds source width, target width, source height and target height, so {1000, 3, 3,
  // 1000} shrinks 1000 × 3 to 3 × 1000.
  for (const auto &s : sizes) {
    std::vector<unsigned char> source(std::size_t(s[0] * s[2] * 4), 200);
    std::vector<unsigned char> target(std::size_t(s[1] * s[3] * 4), 0);
    opengles::resizeBicubic(source.data(), s[0], s[2], target.data(), s[1], s[3]);
    // The target starts at 0, so a loop that stops a row or column early leaves the last byte
    // unwritten and fails here.
    EXPECT_EQ(target.back(), 200) << s[0] << "→" << s[1];
  }
}

} // namespace
