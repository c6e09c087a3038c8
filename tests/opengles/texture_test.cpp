// TEXTURE in every format, its pending and borrowed pixel memory, rectangle updates and drawing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "gl_counter.h"
#include "gl_test.h"
#include "opengles/texture.h"
#include "renderer_fixture.h"

namespace {

using gltest::near;
using gltest::Rgba;
using opengles::ColorKey;
using opengles::spriteBatch;
using test_support::GlCallLog;
using test_support::HeadlessGl;

// Checks a TEXTURE from pixel memory to screen: format names and sizes, uploads, locking, partial
// updates, and whether a draw goes to the sprite batch or straight to GL. Pixels come either from
// a caller's pointer or from a pending block that LockPixels hands out and a later update or
// CreateFromPendingData uploads. The upload tests then draw the texture enlarged with nearest
// filtering and read single texels back, so they check what GL really holds as well as which calls
// were made. The exit hook, the loader scratch and the sprite batch are shared by the whole
// process, so a test has to leave them reset for the next.
struct NameCase {
  AS_FORMAT format;
  const char *name;
  int bits;
};

class FormatTable : public ::testing::TestWithParam<NameCase> {};

// The names are compared exactly, and only some carry the AS_ prefix. The unsupported-format log
// message further down is built from the same names, so a renamed format changes that message too.
TEST_P(FormatTable, NameAndBits) {
  EXPECT_STREQ(GetFormatName(GetParam().format).c_str(), GetParam().name);
  EXPECT_EQ(GetFormatBits(GetParam().format), GetParam().bits);
}

// AS_A8 is "Unknown" with 0 bits here although it can be uploaded, as a later test shows, so a
// size of 0 from this table doesn't mean the format is unusable. The last two rows are cast from
// plain integers to reach the fallback.
INSTANTIATE_TEST_SUITE_P(Formats, FormatTable,
                         ::testing::Values(NameCase{AS_RGB, "AS_RGB", 24}, NameCase{AS_RGBA, "AS_RGBA", 32},
                                           NameCase{AS_R5G6B5, "R5G6B5", 16}, NameCase{AS_ARGB1555, "AS_ARGB1555", 16},
                                           NameCase{AS_A4R4G4B4, "A4R4G4B4", 16}, NameCase{AS_P8, "P8", 8},
                                           NameCase{AS_D16, "D16", 16}, NameCase{AS_DXT1, "DXT1", 4},
                                           NameCase{AS_DXT3, "DXT3", 8}, NameCase{AS_DXT5, "DXT5", 8},
                                           NameCase{AS_A8, "Unknown", 0}, NameCase{AS_FORMAT(22), "Unknown", 0},
                                           NameCase{AS_FORMAT(24), "Unknown", 0}));

class Textures : public gltest::RendererTest {
protected:
  void SetUp() override {
    if (!prepare(0))
      return;
    // With nearest filtering each enlarged texel is a flat block of colour; linear filtering would
    // mix neighbours and spoil the exact comparisons.
    opengles::renderState().useNearestFilters();
    opengles::setTextureExitRequest(&Textures::onExit);
    // The counter is static and outlives the fixture object, so each test has to start it from
    // zero.
    exits = 0;
  }
  void TearDown() override {
    opengles::renderState().restoreFilters();
    opengles::setTextureExitRequest(nullptr);
    spriteBatch().clear();
    RendererTest::TearDown();
  }
  // Counts the request instead of ending the process. It is static because the hook is registered
  // by plain address, with no object to call it on.
  static void onExit() { ++exits; }
  // Draws the texture 10 screen pixels per texel at the top-left corner and reads texel (x, y).
  static void drawBig(TEXTURE &texture) {
    // Draws at once instead of queuing, so the pixels can be read back without a flush.
    texture.drawImmediately = true;
    const FLOAT_RECT rect{0, 0, float(texture.width * 10), float(texture.height * 10)};
    const FLOAT_RECT source{0, 0, float(texture.width), float(texture.height)};
    opengles::renderState().enableBlend();
    opengles::setBlending(2, 3); // one, zero: the texel as it is
    texture.Draw(0, 0, &rect, &source, 0);
  }
  // Reads the middle of the 10 × 10 block, away from its edges: texel (1, 0) is read at pixel (15,
  // 5).
  static Rgba texel(int x, int y) { return HeadlessGl::shared().pixel(x * 10 + 5, y * 10 + 5); }

  static inline int exits = 0;
};

// Three pixels a row: row sizes of 9 and 6 bytes show any unpack alignment skew.
TEST_F(Textures, OddWidthsInEveryUploadFormat) {
  struct Case {
    AS_FORMAT format;
    std::vector<unsigned char> pixels; // 3 × 2
    Rgba expected[6];
  };
  // The 16-bit formats list the low byte first: 0x08, 0xA0 is the word 0xA008, with alpha 1, red
  // 8, green 0 and blue 8. Five bits widen as 8 × 255 / 31 ≈ 66, and four bits as 8 × 17 = 136.
  const Case cases[] = {
      {AS_RGB,
       {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0, 0, 255, 255, 255, 0, 255},
       {{255, 0, 0, 255},
        {0, 255, 0, 255},
        {0, 0, 255, 255},
        {255, 255, 0, 255},
        {0, 255, 255, 255},
        {255, 0, 255, 255}}},
      {AS_RGBA,
       {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
       {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 255}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}},
      // 5-6-5 in native 16-bit words: red 0xF800, green 0x07E0, blue 0x001F.
      {AS_R5G6B5,
       {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xE0, 0xFF},
       {{255, 0, 0, 255},
        {0, 255, 0, 255},
        {0, 0, 255, 255},
        {255, 255, 255, 255},
        {0, 0, 0, 255},
        {255, 255, 0, 255}}},
      // 4-4-4-4 as R, G, B, A nibbles from the top: 0xF00F red opaque, 0x0F0F green, 0x00FF blue.
      {AS_A4R4G4B4,
       {0x0F, 0xF0, 0x0F, 0x0F, 0xFF, 0x00, 0xFF, 0xFF, 0x08, 0x00, 0x08, 0xFF},
       {{255, 0, 0, 255},
        {0, 255, 0, 255},
        {0, 0, 255, 255},
        {255, 255, 255, 255},
        {0, 0, 0, 136},
        {255, 255, 0, 136}}},
      // 1-5-5-5 with alpha on top: 0xFC00 red opaque, 0x83E0 green, 0x801F blue, 0x7FFF white see-through.
      {AS_ARGB1555,
       {0x00, 0xFC, 0xE0, 0x83, 0x1F, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x08, 0xA0},
       {{255, 0, 0, 255},
        {0, 255, 0, 255},
        {0, 0, 255, 255},
        {255, 255, 255, 255},
        {255, 255, 255, 0},
        {66, 0, 66, 255}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(GetFormatName(c.format).c_str());
    // Wipes the previous format's picture, which could otherwise pass for this one if nothing were
    // drawn.
    HeadlessGl::shared().clear(0, 0, 0, 0);
    TEXTURE texture(3, 2, c.format, 0);
    // Create takes a pointer to writable pixels and the cases are const, hence the copy.
    std::vector<unsigned char> pixels = c.pixels;
    GlCallLog log;
    texture.Create(3, 2, c.format, 0, pixels.data());
    EXPECT_GT(texture.glName, 0);
    EXPECT_TRUE(texture.created);
    ASSERT_EQ(log.count("glTexImage2D"), 1);
    drawBig(texture);
    for (int i = 0; i < 6; ++i)
      EXPECT_TRUE(near(texel(i % 3, i / 3), c.expected[i])) << "texel " << i;
  }
}

TEST_F(Textures, AnA1R5G5B5UpdateGoesUpInGlBitOrder) {
  TEXTURE texture(1, 1, AS_ARGB1555, 0);
  // Both words have alpha in the top bit. GL's 5-5-5-1 layout wants it in the lowest, so each word
  // is rotated left by one: 0x801F, opaque blue, becomes 0x003F.
  std::uint16_t red = 0xFC00, blue = 0x801F;
  texture.Create(1, 1, AS_ARGB1555, 0, reinterpret_cast<unsigned char *>(&red));
  GlCallLog log;
  // Passing false updates the storage that already exists, and without a coverage list the whole
  // image goes up in a single call.
  texture.update(false, reinterpret_cast<unsigned char *>(&blue), nullptr, nullptr, 0);
  EXPECT_EQ(log.count("glTexSubImage2D"), 1);
  EXPECT_EQ(blue, 0x801F) << "the caller's pixels stay as they were";
  HeadlessGl::shared().clear(0, 0, 0, 0);
  drawBig(texture);
  EXPECT_TRUE(near(texel(0, 0), Rgba{0, 0, 255, 255}));
}

TEST_F(Textures, AlphaOnlyFormatUploadsOneBytePerPixel) {
  TEXTURE texture(3, 1, AS_A8, 0);
  int pitch = 0;
  unsigned char *pixels = texture.LockPixels(&pitch, nullptr);
  // One byte per pixel and no row padding, so three pixels make a pitch of 3.
  EXPECT_EQ(pitch, 3);
  pixels[0] = 255;
  pixels[1] = 128;
  pixels[2] = 0;
  GlCallLog log;
  texture.CreateFromPendingData(true);
  const auto uploads = log.of("glTexImage2D");
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].args[0], GL_ALPHA);
  EXPECT_EQ(texture.pendingData, nullptr);
  drawBig(texture);
  EXPECT_EQ(texel(0, 0).a, 255);
  EXPECT_EQ(texel(1, 0).a, 128);
}

TEST_F(Textures, UnsupportedFormatKeepsANameWithoutStorage) {
  // These formats have a name and a bit count in the table above but no upload path. The texture
  // still gets a GL name, so the name alone doesn't prove that there is an image behind it.
  for (AS_FORMAT format : {AS_P8, AS_D16, AS_DXT5}) {
    gltest::LogCapture log;
    GlCallLog calls;
    TEXTURE texture(2, 2, format, 0);
    unsigned char pixels[16] = {};
    texture.Create(2, 2, format, 0, pixels);
    EXPECT_GT(texture.glName, 0);
    EXPECT_EQ(calls.count("glTexImage2D"), 0);
    const std::string expected = std::string("unsupported texture format: ") + GetFormatName(format).c_str();
    EXPECT_EQ(log.count(expected + " in '"), 1) << expected;
  }
}

TEST_F(Textures, MissingPixelsAskTheApplicationToExit) {
  gltest::LogCapture log;
  TEXTURE texture(2, 2, AS_RGBA, 0);
  texture.Create(2, 2, AS_RGBA, 0, nullptr);
  EXPECT_EQ(log.count("tex_buffer doesn't exist in '"), 1);
  // Null pixels are logged and reported once through the exit hook, but Create carries on, so the
  // caller gets a texture marked as created.
  EXPECT_EQ(exits, 1);
  EXPECT_TRUE(texture.created) << "the texture is still made";
}

TEST_F(Textures, MemoryOnlyTextureNeverTouchesGl) {
  TEXTURE texture(4, 2, AS_RGBA, TEXTURE::MemoryOnly);
  ASSERT_EQ(texture.memoryCopy.size(), 32u);
  int pitch = 0;
  const PixelPoint at{1, 1};
  // The offset is y × pitch + x × 4: one row of 16 bytes plus one pixel of 4 gives 20. The pointer
  // leads into memoryCopy itself, so writes through it change the texture's own copy.
  EXPECT_EQ(texture.LockPixels(&pitch, &at), texture.memoryCopy.data() + 20);
  EXPECT_EQ(pitch, 16);
  GlCallLog log;
  unsigned char pixels[32] = {};
  texture.update(true, pixels, nullptr, nullptr, 0);
  texture.CreateFromPendingData(true);
  EXPECT_EQ(log.total(), 0);
  // -1 means that no GL name was ever made; neither the update nor the creation call changes that
  // for a memory-only texture.
  EXPECT_EQ(texture.glName, -1);
}

TEST_F(Textures, PendingPixelsCreateOnFirstUpdate) {
  TEXTURE texture(2, 1, AS_RGBA, 0);
  unsigned char *pixels = texture.LockPixels(nullptr, nullptr);
  const unsigned char red[8] = {255, 0, 0, 255, 255, 0, 0, 255};
  std::memcpy(pixels, red, 8);
  // No pixels are supplied, so the pending block is used. The upload finishes with that block, and
  // the pointer from LockPixels must not be used afterwards.
  texture.update(true, nullptr, nullptr, nullptr, 0);
  EXPECT_GT(texture.glName, 0);
  EXPECT_EQ(texture.pendingData, nullptr);
  drawBig(texture);
  EXPECT_EQ(texel(1, 0), (Rgba{255, 0, 0, 255}));
}

TEST_F(Textures, RecreationDeletesTheOldNameAndDrawsTheNewPixels) {
  TEXTURE texture(1, 1, AS_RGBA, 0);
  unsigned char red[4] = {255, 0, 0, 255};
  texture.Create(1, 1, AS_RGBA, 0, red);
  // Drawing first leaves the old name bound. Deleting a bound texture resets GL's binding to 0, so
  // if the new texture gets the same number, a binding cache that still trusted the old entry
  // would skip the bind and draw without the texture.
  drawBig(texture);
  texture.LockPixels(nullptr, nullptr);
  const unsigned char blue[4] = {0, 0, 255, 255};
  std::memcpy(texture.pendingData, blue, 4);
  GlCallLog log;
  texture.CreateFromPendingData(true);
  EXPECT_EQ(log.count("glDeleteTextures"), 1);
  drawBig(texture);
  EXPECT_EQ(texel(0, 0), (Rgba{0, 0, 255, 255})) << "the new name may reuse the old one";
}

TEST_F(Textures, SuppliedPixelsStandInForPendingOnes) {
  TEXTURE texture(1, 1, AS_RGBA, 0);
  unsigned char *pending = texture.LockPixels(nullptr, nullptr);
  // The update takes ownership and frees this block, so it has to come from malloc and the test
  // must not free it again. The pending block is never filled, so a green texel can only come from
  // the supplied one.
  auto *supplied = static_cast<unsigned char *>(std::malloc(4));
  const unsigned char green[4] = {0, 255, 0, 255};
  std::memcpy(supplied, green, 4);
  texture.update(true, supplied, nullptr, nullptr, 0); // frees the supplied block
  EXPECT_EQ(texture.pendingData, pending) << "the pending block is back";
  drawBig(texture);
  EXPECT_EQ(texel(0, 0), (Rgba{0, 255, 0, 255}));
}

TEST_F(Textures, ScratchIsBorrowedOnlyWhenTheImageFits) {
  std::vector<unsigned char> scratch(64);
  opengles::setLoaderScratch(scratch.data(), scratch.size());
  // A 4 × 4 RGBA image needs exactly the 64 scratch bytes and fits; 5 × 4 needs 80 and doesn't.
  // The third would fit with 16 bytes but lacks the BorrowScratch flag, so it gets memory of its
  // own.
  TEXTURE fits(4, 4, AS_RGBA, TEXTURE::BorrowScratch);
  TEXTURE tooBig(5, 4, AS_RGBA, TEXTURE::BorrowScratch);
  TEXTURE notAllowed(2, 2, AS_RGBA, 0);
  EXPECT_EQ(fits.LockPixels(nullptr, nullptr), scratch.data());
  EXPECT_TRUE(fits.pendingBorrowed);
  EXPECT_NE(tooBig.LockPixels(nullptr, nullptr), scratch.data());
  EXPECT_FALSE(tooBig.pendingBorrowed);
  EXPECT_NE(notAllowed.LockPixels(nullptr, nullptr), scratch.data());
  fits.update(true, nullptr, nullptr, nullptr, 0); // forgets, never frees, the borrowed block
  EXPECT_EQ(fits.pendingData, nullptr);
  // The scratch may be withdrawn only after the update above has given the borrowed block back;
  // with a borrower left, this call ends the process, as the next test shows.
  opengles::setLoaderScratch(nullptr, 0);
  TEXTURE later(2, 2, AS_RGBA, TEXTURE::BorrowScratch);
  EXPECT_NE(later.LockPixels(nullptr, nullptr), scratch.data());
}

TEST_F(Textures, EndingTheScratchWhileBorrowedIsABrokenInvariant) {
  // This style runs the test binary again for the dying child instead of only forking, which is
  // more reliable in a process that may have other threads. Whatever the child does to the scratch
  // is not seen by the parent.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::vector<unsigned char> scratch(64);
        opengles::setLoaderScratch(scratch.data(), scratch.size());
        TEXTURE texture(2, 2, AS_RGBA, TEXTURE::BorrowScratch);
        texture.LockPixels(nullptr, nullptr);
        opengles::setLoaderScratch(nullptr, 0);
      },
      "borrowers == 0");
}

struct RectCase {
  const char *name;
  bool active;
  // Each rectangle is left, right, top, bottom, with the right and bottom edges excluded: {2, 4,
  // 1, 3} covers 2 × 2 texels starting at (2, 1).
  std::vector<CoverageRect> rects;
  std::size_t scratchBytes;
  std::vector<std::vector<long long>> uploads; // x, y, w, h
};

// Takes its parameter through WithParamInterface because the fixture is already a test class;
// TestWithParam would bring in a second Test base.
class RectangleUpdate : public Textures, public ::testing::WithParamInterface<RectCase> {};

TEST_P(RectangleUpdate, UploadsInListOrderClipped) {
  const RectCase &c = GetParam();
  TEXTURE texture(4, 3, AS_RGBA, 0);
  std::vector<unsigned char> black(4 * 3 * 4, 0);
  // Sets every fourth byte, the alpha, so the starting image is opaque black.
  for (int i = 3; i < 48; i += 4)
    black[std::size_t(i)] = 255;
  texture.Create(4, 3, AS_RGBA, 0, black.data());
  std::vector<unsigned char> white(4 * 3 * 4, 255);
  RectangleCoverage coverage;
  coverage.partialWorthwhile = c.active;
  coverage.rects.assign(c.rects.begin(), c.rects.end());
  std::vector<unsigned char> scratch(c.scratchBytes);
  GlCallLog log;
  texture.update(false, white.data(), &coverage, scratch.data(), scratch.size());
  const auto uploads = log.of("glTexSubImage2D");
  ASSERT_EQ(uploads.size(), c.uploads.size());
  // The logged arguments begin with x, y, width and height, so comparing the first four checks
  // both the clipping and the order of the uploads.
  for (std::size_t i = 0; i < uploads.size(); ++i)
    EXPECT_EQ(std::vector<long long>(uploads[i].args.begin(), uploads[i].args.begin() + 4), c.uploads[i]) << i;
  drawBig(texture);
  // Texels inside an uploaded rectangle turned white; others stayed black.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) {
      // Coverage is worked out from the expected uploads, not from the input rectangles, so the
      // clipped and skipped parts must have stayed black.
      bool covered = false;
      for (const auto &u : c.uploads)
        covered |= x >= u[0] && x < u[0] + u[2] && y >= u[1] && y < u[1] + u[3];
      EXPECT_EQ(texel(x, y).r, covered ? 255 : 0) << x << "," << y;
    }
}

// An inactive or empty list uploads the whole image. Clipping turns {-2, 1, 2, 9} into one texel
// at (0, 2), and rectangles that are outside or have no width are dropped. The last case needs 3 ×
// 2 × 4 = 24 bytes against a scratch of 8, so it goes up row by row; one row is 12 bytes, so even
// that can't depend on fitting the scratch.
INSTANTIATE_TEST_SUITE_P(
    Cases, RectangleUpdate,
    ::testing::Values(RectCase{"Inactive", false, {{0, 1, 0, 1}}, 64, {{0, 0, 4, 3}}},
                      RectCase{"Empty", true, {}, 64, {{0, 0, 4, 3}}},
                      RectCase{"TwoInOrder", true, {{2, 4, 1, 3}, {0, 1, 0, 1}}, 64, {{2, 1, 2, 2}, {0, 0, 1, 1}}},
                      RectCase{"ClippedToTexture", true, {{-2, 1, 2, 9}}, 64, {{0, 2, 1, 1}}},
                      RectCase{"OutsideSkipped", true, {{5, 9, 0, 3}, {1, 1, 0, 3}, {0, 1, 0, 1}}, 64, {{0, 0, 1, 1}}},
                      RectCase{"LargerThanScratchGoesByRows", true, {{0, 3, 0, 2}}, 8, {{0, 0, 3, 1}, {0, 1, 3, 1}}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Textures, QuadsGoToTheBatchGroupOfTheirKey) {
  TEXTURE texture(8, 4, AS_RGBA, 0);
  unsigned char pixels[8 * 4 * 4] = {};
  texture.Create(8, 4, AS_RGBA, 0, pixels);
  const unsigned int name = unsigned(texture.glName);
  const FLOAT_RECT rect{10, 20, 30, 40};
  const FLOAT_RECT source{0, 0, 4, 2};
  texture.Draw(0.25f, 0.5f, &rect, &source, 0);
  const auto &quad = spriteBatch().quads[0].at(name);
  ASSERT_EQ(quad.size, 80u);
  // The vertices run top left, bottom left, bottom right, top right. The first Draw argument is
  // the z of the top pair and the second that of the bottom pair. Texel coordinates are divided by
  // the 8 × 4 size, so (4, 2) becomes (0.5, 0.5).
  const float expected[20] = {10, 20, 0.25f, 0,    0,    10, 40, 0.5f,  0,    0.5f,
                              30, 40, 0.5f,  0.5f, 0.5f, 30, 20, 0.25f, 0.5f, 0};
  EXPECT_EQ(std::memcmp(quad.data, expected, 80), 0);

  ColorKey diffuse;
  diffuse.diffuse.negative = 0x00400000;
  ColorKey specular = diffuse;
  specular.specular.positive = 0x00000010;
  // The mode picks the group and the key picks the container. Diffuse words alone go to the
  // vertex-coloured quads, 144 bytes or 36 per vertex; specular words need a group for the whole
  // key; a null key joins the plain quads.
  texture.DrawColored(0, 0, &rect, &source, &diffuse, 2, false);
  texture.DrawColored(0, 0, &rect, &source, &specular, 3, true);
  texture.DrawColored(0, 0, &rect, &source, nullptr, 4, true);
  texture.DrawColoredFlat(&rect, &source, &specular, 0, true);
  EXPECT_EQ(spriteBatch().vertexColoredQuads[1].at(name).size, 144u);
  EXPECT_EQ(spriteBatch().coloredQuads[2].at({name, specular}).size, 80u);
  EXPECT_EQ(spriteBatch().quads[3].at(name).size, 80u);
  const auto &flat = spriteBatch().coloredQuads[0].at({name, specular});
  const float *v = reinterpret_cast<const float *>(flat.data);
  // Floats 2 and 7 are the z of the top-left and bottom-left vertices. Flat drawing gives both the
  // same tiny depth.
  EXPECT_FLOAT_EQ(v[2], 0.000001f);
  EXPECT_FLOAT_EQ(v[7], 0.000001f);
}

TEST_F(Textures, ImmediateDrawsChooseTheirProgram) {
  TEXTURE texture(1, 1, AS_RGBA, 0);
  unsigned char grey[4] = {100, 100, 100, 255};
  texture.Create(1, 1, AS_RGBA, 0, grey);
  texture.drawImmediately = true;
  const FLOAT_RECT rect{0, 0, 10, 10};
  const FLOAT_RECT source{0, 0, 1, 1};
  ColorKey brighter;
  brighter.diffuse.positive = 0x00FF0000; // red × 2
  GlCallLog log;
  opengles::setBlending(2, 3);
  texture.DrawColored(0, 0, &rect, &source, &brighter, 0, false);
  EXPECT_EQ(log.count("glDrawElements"), 1);
  // Only a program change is logged, so this also relies on the modulated program not being
  // current beforehand. The positive diffuse word 0xFF doubles red, 100 to 200, and leaves the
  // other channels alone.
  EXPECT_EQ(log.of("glUseProgram").at(0).args[0], opengles::modulatedProgram().program) << "alpha and modulation";
  EXPECT_TRUE(near(HeadlessGl::shared().pixel(5, 5), {200, 100, 100, 255}));
  EXPECT_TRUE(spriteBatch().quads[0].empty());
}

} // namespace
