// Textured draw routines: colour-offset uniforms, program choice, blending bytes and screen quads.
#include <gtest/gtest.h>

#include "gl_counter.h"
#include "gl_test.h"
#include "opengles/helpers.h"
#include "renderer_fixture.h"

namespace {

using gltest::near;
using gltest::Rgba;
using opengles::ColorKey;
using opengles::Point3;
using test_support::GlCallLog;
using test_support::HeadlessGl;

// Draws through the textured routines into the headless context and checks the result in two ways:
// by pixels read back and by the GL calls a GlCallLog has recorded. The conversion and splitting
// of colour offsets are checked as plain arithmetic, without drawing. Tests that draw share a
// fixture that prepares the renderer and sets the blending bytes; a test that needs other blending
// sets it before its own draw. Two tables supply the parameterised cases, one for colours and one
// for the choice of program.
struct GammaCase {
  const char *name;
  Gamma gamma;
  opengles::Color4 diffuse;
  opengles::Color4 specular;
};

class GammaUniforms : public ::testing::TestWithParam<GammaCase> {};

TEST_P(GammaUniforms, Convert) {
  const GammaCase &c = GetParam();
  const opengles::Color4 d = opengles::diffuseColor(c.gamma);
  const opengles::Color4 s = opengles::specularColor(c.gamma);
  EXPECT_FLOAT_EQ(d.r, c.diffuse.r);
  EXPECT_FLOAT_EQ(d.g, c.diffuse.g);
  EXPECT_FLOAT_EQ(d.b, c.diffuse.b);
  EXPECT_FLOAT_EQ(d.a, c.diffuse.a);
  EXPECT_FLOAT_EQ(s.r, c.specular.r);
  EXPECT_FLOAT_EQ(s.g, c.specular.g);
  EXPECT_FLOAT_EQ(s.b, c.specular.b);
  // Specular alpha is expected to be zero in every row, so the alpha in the table's specular
  // column is not read.
  EXPECT_FLOAT_EQ(s.a, 0.0f);
}

// The first Gamma argument holds the amounts to subtract, the second those to add, one byte per
// channel. In Mixed, 0x80000033 takes 128 from alpha and 51 from blue, and 0x00006600 adds 102 to
// green. Diffuse becomes {1, 1.4, 0.8, about 0.498}, and specular repeats just the added part,
// green 0.4.
INSTANTIATE_TEST_SUITE_P(Table, GammaUniforms,
                         ::testing::Values(GammaCase{"Zero", Gamma(0, 0), {1, 1, 1, 1}, {0, 0, 0, 0}},
                                           GammaCase{"RedMinus255", Gamma(0x00FF0000, 0), {0, 1, 1, 1}, {0, 0, 0, 0}},
                                           GammaCase{"RedPlus255", Gamma(0, 0x00FF0000), {2, 1, 1, 1}, {1, 0, 0, 0}},
                                           GammaCase{"Mixed",
                                                     Gamma(0x80000033, 0x00006600),
                                                     {1, 1 + 102 / 255.0f, 1 - 51 / 255.0f, 1 - 128 / 255.0f},
                                                     {0, 102 / 255.0f, 0, 0}}),
                         [](const auto &info) { return std::string(info.param.name); });

// Channels are named by their bit shift: 16 is red, 8 green, 0 blue. The first argument is split
// by sign, so −40 goes to diffuse alone and +30 to specular alone.
TEST(SplitGamma, NegativeToDiffusePositiveToSpecular) {
  Gamma offset;
  offset.setChannel(16, -40);
  offset.setChannel(8, 30);
  const ColorKey key = opengles::splitGamma(offset, Gamma());
  EXPECT_EQ(key.diffuse.channel(16), -40);
  EXPECT_EQ(key.diffuse.channel(8), 0);
  EXPECT_EQ(key.specular.channel(8), 30);
  EXPECT_EQ(key.specular.channel(16), 0);

  Gamma base;
  base.setChannel(16, -230);
  base.setChannel(0, 20);
  const ColorKey clamped = opengles::splitGamma(offset, base);
  // Red is −40 from the offset plus −230 from the base, −270 in all, which stops at −255.
  EXPECT_EQ(clamped.diffuse.channel(16), -255) << "the sum is clamped";
  // The base goes to diffuse even when positive: its blue +20 is not moved to specular as the
  // offset's green +30 is.
  EXPECT_EQ(clamped.diffuse.channel(0), 20);
}

class DrawRoutines : public gltest::RendererTest {
protected:
  void SetUp() override {
    // The blending bytes are set only when the renderer was prepared.
    if (prepare(1))
      opengles::setBlending(2, 3);
  }
};

// `program` is a function pointer and not a program, so the table can be built before any GL
// program exists; the test calls it once the renderer is ready. `uniforms` is the number of
// glUniform4f calls expected.
struct MeshCase {
  const char *name;
  bool alpha;
  bool modulate;
  opengles::ShaderProgram &(*program)();
  int uniforms;
};

class MeshProgram : public DrawRoutines, public ::testing::WithParamInterface<MeshCase> {};

TEST_P(MeshProgram, ChosenByFlags) {
  const MeshCase &c = GetParam();
  const unsigned int tex = texture({100, 100, 100, 200});
  const Point3 points[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  ColorKey key;
  // The offset is not neutral, so the Plain row's zero uniforms show that its program is given no
  // colour, and not that there was none to give.
  key.diffuse.positive = 0x00FF0000;
  // Unsets the current program before the log starts. Otherwise the render state could still hold
  // the wanted program from an earlier draw and skip the glUseProgram call that is counted below.
  opengles::renderState().useProgram(0);
  GlCallLog log;
  opengles::drawTexturedMesh(tex, 4, 4, points, FLOAT_RECT{0, 0, 4, 4}, key, c.alpha, c.modulate);
  ASSERT_EQ(log.count("glUseProgram"), 1);
  EXPECT_EQ(log.of("glUseProgram")[0].args[0], c.program().program);
  EXPECT_EQ(log.count("glUniform4f"), c.uniforms);
  EXPECT_EQ(log.count("glDrawElements"), 1);
}

INSTANTIATE_TEST_SUITE_P(Flags, MeshProgram,
                         ::testing::Values(MeshCase{"AlphaModulate", true, true, opengles::modulatedProgram, 1},
                                           MeshCase{"AlphaOnly", true, false, opengles::alphaModulatedProgram, 1},
                                           MeshCase{"ModulateOnly", false, true, opengles::modulatedProgramB, 1},
                                           MeshCase{"Plain", false, false, opengles::plainProgram, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DrawRoutines, PixelCornersMapToTheScreenCorners) {
  const unsigned int red = texture({255, 0, 0, 255});
  const int w = HeadlessGl::shared().width(), h = HeadlessGl::shared().height();
  opengles::drawTexturedRect(red, 4, 4, 0, 0, FLOAT_RECT{0, 0, 2, 2}, FLOAT_RECT{0, 0, 4, 4}, ColorKey{}, false, false,
                             false);
  opengles::drawTexturedRect(red, 4, 4, 0, 0, FLOAT_RECT{float(w - 2), float(h - 2), float(w), float(h)},
                             FLOAT_RECT{0, 0, 4, 4}, ColorKey{}, false, false, false);
  EXPECT_EQ(HeadlessGl::shared().pixel(0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(HeadlessGl::shared().pixel(w - 1, h - 1), (Rgba{255, 0, 0, 255}));
  // The first rectangle covers pixels 0 and 1 on each axis, so (2, 2) is the first one diagonally
  // outside it and keeps the background.
  EXPECT_EQ(HeadlessGl::shared().pixel(2, 2), (Rgba{0, 0, 0, 255}));
}

TEST_F(DrawRoutines, SpecularUniformOnlyWithASpecularPart) {
  const unsigned int grey = texture({100, 100, 100, 255});
  const Point3 points[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  ColorKey key;
  key.diffuse.negative = 0x00000032; // blue −50
  {
    // The braces end this log before the next begins: both use one shared recorder, and a late
    // destructor would stop and empty the second log.
    GlCallLog log;
    opengles::drawTexturedMeshSpecular(grey, 4, 4, points, FLOAT_RECT{0, 0, 4, 4}, key);
    EXPECT_EQ(log.count("glUniform4f"), 1);
  }
  key.specular.positive = 0x00640000; // red +100
  GlCallLog log;
  opengles::drawTexturedMeshSpecular(grey, 4, 4, points, FLOAT_RECT{0, 0, 4, 4}, key);
  EXPECT_EQ(log.count("glUniform4f"), 2);
  // The texel is 100 in each colour channel. Red gains the specular 100 and gives 200, green stays
  // 100, and blue is 100 × (1 − 50/255), about 80.
  EXPECT_TRUE(near(HeadlessGl::shared().pixel(5, 5), {200, 100, 80, 255}));
}

TEST_F(DrawRoutines, LightQuadDropsTransparentTexels) {
  const unsigned int clear = texture({255, 255, 255, 0});
  const unsigned int lit = texture({100, 100, 100, 255});
  const Point3 left[4] = {{0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}};
  const Point3 right[4] = {{20, 0, 0}, {20, 10, 0}, {30, 10, 0}, {30, 0, 0}};
  Gamma tint;
  tint.positive = 0x00FF0000;
  opengles::drawLightQuad(clear, 4, 4, left, FLOAT_RECT{0, 0, 4, 4}, tint);
  opengles::drawLightQuad(lit, 4, 4, right, FLOAT_RECT{0, 0, 4, 4}, tint);
  // The texel is white but its alpha is 0, so the background must remain untouched.
  EXPECT_EQ(HeadlessGl::shared().pixel(5, 5), (Rgba{0, 0, 0, 255}));
  // The tint adds 255 to red, which doubles that channel: 100 × (1 + 255/255) = 200.
  EXPECT_TRUE(near(HeadlessGl::shared().pixel(25, 5), {200, 100, 100, 255}));
}

TEST_F(DrawRoutines, ScreenQuadFlip) {
  // Two rows: red on top, blue below.
  const unsigned char pixels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
  // The helper makes textures of one colour, so it only sets up the name, size and filters here;
  // the two rows are uploaded over it. Binding goes through the render state to keep its record
  // equal to the driver's.
  GLuint tex = texture({0, 0, 0, 0}, 1, 2);
  opengles::renderState().bindTexture(int(tex));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  HeadlessGl &gl = HeadlessGl::shared();
  opengles::drawScreenQuad(tex, false, true);
  EXPECT_EQ(gl.pixel(10, 10), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(gl.pixel(10, gl.height() - 10), (Rgba{0, 0, 255, 255}));
  opengles::drawScreenQuad(tex, true, false);
  EXPECT_EQ(gl.pixel(10, 10), (Rgba{0, 0, 255, 255})) << "flipped: first row at the bottom";
  EXPECT_EQ(gl.pixel(10, gl.height() - 10), (Rgba{255, 0, 0, 255}));
}

TEST_F(DrawRoutines, BlendBytesOfBatchedDraws) {
  const unsigned int half = texture({255, 255, 255, 128});
  float quad[20];
  gltest::quadFloats(quad, 0, 0, 10, 10);
  const unsigned int elements = opengles::spriteBatch().quadIndexBuffer;
  // Blending is switched on before the log starts, so BlendOff has something to switch off and
  // exactly one glDisable is recorded.
  opengles::renderState().enableBlend();
  {
    GlCallLog log;
    opengles::drawTexturedElements(half, quad, elements, 4, opengles::BlendOff, true, false, false);
    EXPECT_EQ(log.count("glDisable"), 1);
    EXPECT_EQ(HeadlessGl::shared().pixel(5, 5), (Rgba{255, 255, 255, 128})) << "no blending";
  }
  GlCallLog log;
  opengles::drawTexturedElements(half, quad, elements, 4, 3, true, false, false);
  EXPECT_EQ(log.count("glEnable") + log.count("glDisable") + log.count("glBlendFunc"), 0)
      << "byte 3 keeps the blending of the previous draw";
}

TEST_F(DrawRoutines, ScreenLightBrightensTheCentreOnly) {
  const unsigned int white = texture({255, 255, 255, 255});
  opengles::setBlending(4, 5);
  const Point3 points[4] = {{100, 100, 0}, {100, 300, 0}, {300, 300, 0}, {300, 100, 0}};
  opengles::drawScreenLight(white, points, Gamma(), 0.0f, Gamma());
  EXPECT_EQ(HeadlessGl::shared().pixel(200, 200), (Rgba{255, 255, 255, 255}));
  // This point lies inside the quad and its texels are white, so the black comes from the
  // routine's own darkening towards the edge and not from missing the quad.
  EXPECT_EQ(HeadlessGl::shared().pixel(101, 101), (Rgba{0, 0, 0, 255}));
}

} // namespace
