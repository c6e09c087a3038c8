// The renderer object on the window framebuffer: initialisation, frames, immediate drawing, blits and particles.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstring>

#include "broken_shaders.h"
#include "graph/world_double.h"
#include "opengles/shader_program.h"
#include "opengles/texture.h"
#include "support/log_capture.h"

namespace graph_test {
namespace {

using test_support::HeadlessGl;
using test_support::Rgba;

class RendererTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!prepareContext())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(renderer.init());
    // init was called directly, so the context is marked ready by hand; preTact would otherwise
    // create the objects again, as it does when the context is lost.
    HeadlessGl::shared().context().rendererReady = true;
  }

  Rgba pixel(int x, int y) { return HeadlessGl::shared().pixel(x, y); }

  WorldDouble world;
  WorldScope scope{&world};
  OpenGLES renderer;
};

// A shader the driver refuses leaves the renderer unready, with its error record; the next
// initialisation with working shaders succeeds.
TEST(RendererInit, ShaderThatFailsToCompileFailsInitialisation) {
  if (!prepareContext())
    GTEST_SKIP() << "no headless GL context";
  test::LogCapture log;
  OpenGLES renderer;
  {
    BrokenShaders broken;
    EXPECT_FALSE(renderer.init());
  }
  EXPECT_TRUE(log.has("OpenGLES::init: shader programs are missing"));
  EXPECT_FALSE(log.has("Has GL extensions: ")) << "initialisation stops at the programs";
  // These programs live outside the renderer, so a failed init must leave their ids at 0, GL's
  // number for no program.
  EXPECT_EQ(opengles::modulatedProgram().program, 0);
  EXPECT_EQ(opengles::untexturedColorProgram().program, 0);
  ASSERT_TRUE(renderer.init());
  EXPECT_NE(opengles::modulatedProgram().program, 0);
}

TEST(RendererInit, SoftwareModeKeepsItsScreenAndLogsTheViewport) {
  if (!prepareContext())
    GTEST_SKIP() << "no headless GL context";
  test::LogCapture log;
  OpenGLES renderer;
  ASSERT_TRUE(renderer.init());
  EXPECT_TRUE(log.has("Software ZBuffer used!"));
  EXPECT_TRUE(log.has("Graph viewport (0, 0) - (960, 540)"));
  EXPECT_TRUE(log.has("Has GL extensions: "));
  EXPECT_NE(renderer.softwareScreen, nullptr);
  EXPECT_EQ(renderer.softwareZBufferWidth, 960);
  EXPECT_EQ(renderer.softwareZBufferHeight, 540);
  EXPECT_EQ(renderer.getScreenTargets()[OpenGLES::Framebuffer1], 0u);
  EXPECT_NE(renderer.getScreenTargets()[OpenGLES::ColorTexture1], 0u);
  EXPECT_EQ(renderer.graphicsLevel, 5);
  EXPECT_TRUE(renderer.IsSoftwareZBuffer());
  ASSERT_NE(renderer.getAlphaBuffer(), nullptr);
  EXPECT_EQ(renderer.getAlphaBuffer()->format, AS_A4R4G4B4);
  renderer.release();
  EXPECT_EQ(renderer.softwareScreen, nullptr);
  EXPECT_EQ(renderer.getAlphaBuffer(), nullptr);
}

TEST(RendererInit, SecondInitKeepsAScriptScale) {
  if (!prepareContext())
    GTEST_SKIP() << "no headless GL context";
  OpenGLES renderer;
  ASSERT_TRUE(renderer.init());
  renderer.SetScale({2.0f, 2.0f, 2.0f});
  renderer.release();
  ASSERT_TRUE(renderer.init());
  EXPECT_FLOAT_EQ(renderer.scale.x, 2.0f);
  // At scale 2 half of the 960 × 540 view is seen in each direction, and the shift centres it:
  // (960 − 480) / 2 = 240 and (540 − 270) / 2 = 135.
  EXPECT_FLOAT_EQ(renderer.shift.x, 240.0f);
  EXPECT_FLOAT_EQ(renderer.shift.y, 135.0f);
  // Scales this near to 1 are rounded to it, but the view still counts as scaled. A scale of
  // exactly 1 followed by a new init clears the flag.
  renderer.SetScale({1.005f, 0.995f, 1.0f});
  EXPECT_FLOAT_EQ(renderer.scale.x, 1.0f);
  EXPECT_FLOAT_EQ(renderer.scale.y, 1.0f);
  EXPECT_TRUE(renderer.frameFlags & GRAPH::ViewScaled);
  renderer.SetScale({1.0f, 1.0f, 1.0f});
  renderer.release();
  ASSERT_TRUE(renderer.init());
  EXPECT_FLOAT_EQ(renderer.shift.x, 0.0f);
  EXPECT_FALSE(renderer.frameFlags & GRAPH::ViewScaled);
}

TEST(RendererInit, GreyTableSteps) {
  if (!prepareContext())
    GTEST_SKIP() << "no headless GL context";
  OpenGLES renderer;
  ASSERT_TRUE(renderer.init());
  // The entries climb one low bit at a time: bit 0 of the index sets bit 0, bit 1 sets bit 11 and
  // bit 2 sets bit 6. Index 5 thus gives 0x0040 + 0x0001 = 0x0041.
  const std::uint16_t first[8] = {0x0000, 0x0001, 0x0800, 0x0801, 0x0040, 0x0041, 0x0840, 0x0841};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(renderer.greyTable[i], first[i]) << i;
  for (int i = 248; i < 252; ++i)
    EXPECT_EQ(renderer.greyTable[i], 0xFFDF) << i;
  for (int i = 252; i < 256; ++i)
    EXPECT_EQ(renderer.greyTable[i], 0xFFFF) << i;
}

TEST_F(RendererTest, FrameOpensOnceAndALostContextRebuildsTheObjects) {
  test::LogCapture log;
  ASSERT_TRUE(renderer.preTact());
  EXPECT_TRUE(renderer.frameFlags & GRAPH::FrameOpen);
  EXPECT_TRUE(renderer.softwareScreenLocked);
  // A second preTact in an open frame is accepted and still resets the stencil reference, so 7
  // becomes 0.
  renderer.stencilReference = 7;
  EXPECT_TRUE(renderer.preTact());
  EXPECT_EQ(renderer.stencilReference, 0);
  renderer.postTact(0);
  EXPECT_FALSE(renderer.frameFlags & GRAPH::FrameOpen);

  renderer.release();
  HeadlessGl::shared().context().rendererReady = false;
  ASSERT_TRUE(renderer.preTact());
  EXPECT_TRUE(log.has("OpenGLES: creating OpenGL objects."));
  EXPECT_TRUE(HeadlessGl::shared().context().rendererReady);
  renderer.postTact(0);
}

TEST_F(RendererTest, FrameRateIsLoggedEveryHundredTacts) {
  test::LogCapture log;
  struct Case {
    std::uint32_t tacts;
    bool logged;
  };
  // The rates are logged when the tact count divides by 100: 100 and 300 do, 250 does not. The log
  // is emptied after each case so that an old line cannot satisfy the next.
  for (const Case c : {Case{100, true}, Case{250, false}, Case{300, true}}) {
    world.tacts = c.tacts;
    renderer.postTact(0);
    EXPECT_EQ(log.has("Perfomance: Current FPS = 60"), c.logged) << c.tacts;
    EXPECT_EQ(log.has("Perfomance: Average FPS = "), c.logged) << c.tacts;
    log.clear();
  }
}

TEST_F(RendererTest, PresentationAlternatesTheSwapIntervalAndPausesForEffects6And7) {
  auto frame = [&] {
    ASSERT_TRUE(renderer.preTact());
    renderer.postTact(1);
  };
  frame();
  EXPECT_EQ(renderer.lastSwapInterval, 1);
  frame();
  EXPECT_EQ(renderer.lastSwapInterval, 0);
  // The interval went 1, 0 and would be 1 next; during performance testing it stays 0, so frames
  // do not wait for the display.
  renderer.performanceTesting = true;
  frame();
  EXPECT_EQ(renderer.lastSwapInterval, 0);
  frame();
  EXPECT_EQ(renderer.lastSwapInterval, 0);
  renderer.performanceTesting = false;

  const std::uint64_t presented = renderer.presentedFrames;
  // Under effect 6 postTact still closes the frame but presents nothing, so the count stands still
  // until effect 0.
  renderer.StartEffect(6, 0, 0, 0);
  frame();
  EXPECT_EQ(renderer.presentedFrames, presented);
  EXPECT_FALSE(renderer.frameFlags & GRAPH::FrameOpen);
  renderer.StartEffect(0, 0, 0, 0);
  frame();
  EXPECT_EQ(renderer.presentedFrames, presented + 1);
}

TEST_F(RendererTest, RenderStatesByEngineNumber) {
  test::LogCapture log;
  auto &state = opengles::renderState();
  EXPECT_EQ(renderer.setRenderState(4, 0), 1);
  EXPECT_TRUE(log.has("Unsupported state of render"));
  log.clear();
  EXPECT_EQ(renderer.setRenderState(2, 123), 1);
  EXPECT_EQ(renderer.setRenderState(-1, 0), 1);
  EXPECT_TRUE(log.has("Unsupported state of render"));
  EXPECT_EQ(renderer.setRenderState(1, 1), 0);
  EXPECT_EQ(state.blend, 1);
  EXPECT_EQ(renderer.setRenderState(1, 0), 0);
  EXPECT_EQ(state.blend, 0);
  EXPECT_EQ(renderer.setRenderState(8, 1), 0);
  EXPECT_EQ(state.dither, 1);
  EXPECT_TRUE(renderer.setBlending(4, 5));
  EXPECT_EQ(state.blendSrc, GL_SRC_ALPHA);
  EXPECT_EQ(state.blendDst, GL_ONE_MINUS_SRC_ALPHA);
  // Engine numbers 4 and 5 are translated to GL factors, while 0x302 and 0x303 already are GL's
  // values for the same two and pass through unchanged.
  EXPECT_TRUE(renderer.setBlending(0x302, 0x303));
  EXPECT_EQ(state.blendSrc, GL_SRC_ALPHA);
  EXPECT_EQ(state.blendDst, GL_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(renderer.setRenderState(3, 0x0901), 0);
  EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
  glDisable(GL_CULL_FACE);
  glFrontFace(GL_CCW);
}

TEST_F(RendererTest, FillRectBlendsItsColour) {
  struct Case {
    std::uint32_t colour;
    int red;
  };
  // Colours are alpha, red, green, blue from the high byte down. Red 255 at alpha 0x80 over black
  // gives 255 × 128 / 255 = 128; alpha 0 leaves the window black.
  for (const Case c : {Case{0x80FF0000u, 128}, Case{0x00FF0000u, 0}, Case{0xFFFF0000u, 255}}) {
    HeadlessGl::shared().clear(0, 0, 0, 1);
    renderer.fillRect(10, 10, 50, 40, c.colour);
    const Rgba inside = pixel(20, 20);
    EXPECT_NEAR(inside.r, c.red, 2) << std::hex << c.colour;
    EXPECT_EQ(inside.g, 0);
    EXPECT_EQ(pixel(60, 20), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(opengles::renderState().blend, 0);
  }
}

TEST_F(RendererTest, UnlockPutsTheSoftwareScreenOnTheWindow) {
  HeadlessGl::shared().clear(0, 0, 1, 1);
  renderer.Lock();
  renderer.clearScreen();
  const int pitch = renderer.softwarePitch;
  // The pitch counts pixels, not bytes. A screen pixel holds red in its low byte and alpha in its
  // high byte, the reverse colour order of fillRect.
  renderer.softwareScreen[20 * pitch + 30] = 0xFF0000FFu; // red, opaque
  renderer.UnLock(true);
  EXPECT_EQ(pixel(30, 20), (Rgba{255, 0, 0, 255}));
  // Opaque: the transparent cleared pixels replace what was there.
  EXPECT_EQ(pixel(31, 20).b, 0);

  HeadlessGl::shared().clear(0, 0, 1, 1);
  renderer.Lock();
  renderer.UnLock(false);
  // Blended: transparent pixels leave the window as it was.
  EXPECT_EQ(pixel(31, 20), (Rgba{0, 0, 255, 255}));
  EXPECT_FALSE(renderer.softwareScreenLocked);
}

TEST_F(RendererTest, UnlockOfAnUntouchedScreenLeavesWhatAQuadOfItWould) {
  // What the full-screen quad leaves where the screen is transparent black, next to a drawn pixel.
  HeadlessGl::shared().clear(0, 0, 1, 1);
  renderer.Lock();
  renderer.clearScreen();
  renderer.softwareScreen[20 * renderer.softwarePitch + 30] = 0xFF0000FFu;
  renderer.UnLock(true);
  // The drawn pixel at x 30 makes this frame go through the quad; its neighbour gives the value
  // that an empty frame has to match.
  const Rgba quadLeft = pixel(31, 20);

  GLfloat clearBefore[4] = {}, clearAfter[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearBefore);
  HeadlessGl::shared().clear(0, 0, 1, 1);
  renderer.Lock();
  renderer.clearScreen();
  renderer.UnLock(true);
  for (int x : {0, 31, 959})
    EXPECT_EQ(pixel(x, 20), quadLeft) << "opaque: the view is cleared as the quad would, x " << x;
  EXPECT_EQ(pixel(959, 539), quadLeft);
  // A clear needs its own clear colour, so UnLock has to put the previous one back.
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clearAfter);
  EXPECT_EQ(std::memcmp(clearBefore, clearAfter, sizeof(clearBefore)), 0) << "the clear colour is kept";
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

  HeadlessGl::shared().clear(0, 0, 1, 1);
  renderer.Lock();
  renderer.UnLock(false);
  EXPECT_EQ(pixel(31, 20), (Rgba{0, 0, 255, 255})) << "blended: the window stays as it was";
  EXPECT_FALSE(renderer.softwareScreenLocked);

  // A screen drawn into after the empty frames is put on the window again.
  renderer.Lock();
  renderer.softwareScreen[20 * renderer.softwarePitch + 30] = 0xFF0000FFu;
  renderer.UnLock(true);
  EXPECT_EQ(pixel(30, 20), (Rgba{255, 0, 0, 255}));
}

TEST_F(RendererTest, ClearZBufferResetsEveryCell) {
  // Any value other than 0x03FF would do. The cells checked are the first two and the last, where
  // a fill that starts late or stops early shows.
  std::fill_n(renderer.softwareZBuffer, 960 * 540, std::uint16_t(7));
  renderer.clearZBuffer();
  for (int i : {0, 1, 960 * 540 - 1})
    EXPECT_EQ(renderer.softwareZBuffer[i], 0x03FF);
}

class BlitTest : public RendererTest {
protected:
  void SetUp() override {
    RendererTest::SetUp();
    // The skip in the base SetUp returns from that function alone, so it has to be asked for here
    // before anything is built.
    if (IsSkipped())
      return;
    image = std::make_unique<TEXTURE>(8, 8, AS_RGBA, TEXTURE::MemoryOnly);
    auto *pixels = reinterpret_cast<std::uint32_t *>(image->memoryCopy.data());
    // From i = 16 the sum carries into green: index 63 is 0x80C8A12F. Each pixel still has a value
    // of its own, so a check tells which source pixel arrived.
    for (int i = 0; i < 64; ++i)
      pixels[i] = 0x80C8A0F0u + std::uint32_t(i); // a = 0x80, b = 0xC8, g = 0xA0, r = 0xF0 + i
    renderer.Lock();
  }
  std::uint32_t screen(int x, int y) { return renderer.softwareScreen[y * renderer.softwarePitch + x]; }
  void blit(int x, int y, const Gamma &colour) {
    const int destination[4] = {x, y, x + 8, y + 8};
    const int source[4] = {0, 0, 8, 8};
    renderer.blitSoftware(destination, source, image.get(), colour);
  }
  std::unique_ptr<TEXTURE> image;
};

TEST_F(BlitTest, ZeroOffsetCopiesBytesAlphaIncluded) {
  blit(100, 100, Gamma{});
  EXPECT_EQ(renderer.lastBlitSpan, OpenGLES::BlitSpan::Copy);
  EXPECT_EQ(screen(100, 100), 0x80C8A0F0u);
  EXPECT_EQ(screen(107, 107), 0x80C8A0F0u + 63);
}

TEST_F(BlitTest, RepeatedFactorsTakeTheShiftingSpans) {
  // A factor of 0 leaves its channel as it is: blue 0xC8 and green 0xA0 come through, and red
  // becomes 240 × 128 / 256 = 120 = 0x78. The first blit with new factors multiplies; the same
  // factors again take the shifting span.
  const Gamma redHalf(0x00800000u, 0u);
  blit(0, 0, redHalf);
  EXPECT_EQ(renderer.lastBlitSpan, OpenGLES::BlitSpan::Multiply);
  EXPECT_EQ(screen(0, 0), 0xFFC8A078u); // red 0xF0 × 128 / 256, alpha forced
  blit(0, 0, redHalf);
  EXPECT_EQ(renderer.lastBlitSpan, OpenGLES::BlitSpan::Shift);
  EXPECT_EQ(screen(0, 0), 0xFFC8A078u);

  // Half on the three channels has a span of its own on the repeat: 0xC8, 0xA0 and 0xF0 become
  // 0x64, 0x50 and 0x78. Pixel 2 has red 0xF2, which gives 0x79.
  const Gamma allHalf(0x00808080u, 0u);
  blit(0, 0, allHalf);
  EXPECT_EQ(renderer.lastBlitSpan, OpenGLES::BlitSpan::Multiply);
  blit(0, 0, allHalf);
  EXPECT_EQ(renderer.lastBlitSpan, OpenGLES::BlitSpan::Halve);
  EXPECT_EQ(screen(0, 0), 0xFF645078u);
  // The halving span keeps each channel's bit 1 (the per-channel shifting span would clear it).
  EXPECT_EQ(screen(2, 0), 0xFF645079u);
}

TEST_F(BlitTest, ClipsToTheViewportAndTheScreen) {
  renderer.viewport[0] = 10.0f;
  // Destination columns 6 to 9 fall left of the viewport, so x 10 takes source column 4: clipping
  // moves the source along with the destination.
  blit(6, 0, Gamma{});
  EXPECT_EQ(screen(10, 0), 0x80C8A0F0u + 4);
  EXPECT_EQ(screen(9, 0), 0u);
  renderer.viewport[0] = 0.0f;

  blit(-20, 0, Gamma{}); // wholly left of the viewport
  EXPECT_EQ(screen(0, 0), 0u);

  blit(956, 536, Gamma{}); // crosses the screen's right and bottom edges
  EXPECT_EQ(screen(959, 539), 0x80C8A0F0u + 3 * 8 + 3);

  TEXTURE small(4, 4, AS_RGBA, TEXTURE::MemoryOnly);
  const int destination[4] = {200, 200, 216, 216};
  const int source[4] = {0, 0, 16, 16};
  // The source is cut to the image's 4 columns, 200 to 203 on the screen, so x 204 stays
  // untouched.
  renderer.blitSoftware(destination, source, &small, Gamma{}); // larger than the image
  EXPECT_EQ(screen(204, 200), 0u);

  test::LogCapture log;
  TEXTURE rgb565(8, 8, AS_R5G6B5, TEXTURE::MemoryOnly);
  renderer.blitSoftware(destination, source, &rgb565, Gamma{});
  EXPECT_TRUE(log.has("not 32-bit"));
}

TEST_F(RendererTest, ParticlesFillEmptyAndFreezeWithTheWorld) {
  renderer.SetDrawFlags(0x800);
  for (int frame = 1; frame <= 3; ++frame) {
    renderer.drawParticles();
    EXPECT_EQ(renderer.particles.count, frame);
  }
  // One particle is added per draw up to 250, so the 251st draw adds none; by then 0x400 has
  // joined 0x800 in the flags.
  for (int frame = 4; frame <= 251; ++frame)
    renderer.drawParticles();
  EXPECT_EQ(renderer.particles.count, 250);
  EXPECT_EQ(renderer.drawFlags & 0xC00, 0xC00u);

  // Paused: nothing moves.
  world.paused = true;
  const ScreenParticleLayer before = renderer.particles;
  renderer.drawParticles();
  EXPECT_EQ(std::memcmp(&before.particles, &renderer.particles.particles, sizeof(before.particles)), 0);
  world.paused = false;

  // Falling: a live particle moves down by (tail z − head z) × dt × 200.
  const auto &p = renderer.particles.particles[0];
  // p refers into the renderer's own array, so the old y and the fall are copied before the draw
  // changes them.
  const float y = p.head.y;
  const float v = (p.tail.z - p.head.z) * float(world.frameTime) * 200.0f;
  renderer.drawParticles();
  if (renderer.particles.particles[0].head.y != y + v) { // respawned when it left the view
    EXPECT_LT(renderer.particles.particles[0].head.y, renderer.screenHeight);
  }

  // From the full state this takes one particle away per draw, 250 to 249; after −0x400 the next
  // draw empties the layer at once.
  renderer.SetDrawFlags(0x400);
  renderer.drawParticles();
  EXPECT_EQ(renderer.particles.count, 249);
  renderer.SetDrawFlags(-0x400);
  renderer.drawParticles();
  EXPECT_EQ(renderer.particles.count, 0);
}

TEST_F(RendererTest, FirstParticlesStartInTheTopBandAndDrawLines) {
  renderer.SetDrawFlags(0x800);
  renderer.SetDrawFlags(0xC00);
  HeadlessGl::shared().clear(0, 0, 0, 1);
  renderer.drawParticles();
  int inBand = 0;
  for (int i = 0; i < 250; ++i)
    inBand += renderer.particles.particles[i].head.y < 40.0f;
  EXPECT_GE(inBand, 49);
  bool drawn = false;
  for (int i = 0; i < 250 && !drawn; ++i) {
    const auto &head = renderer.particles.particles[i].head;
    // Blue on the cleared black window must come from a particle; the loop stops at the first head
    // that shows some.
    drawn = pixel(int(head.x), int(head.y)).b > 0;
  }
  EXPECT_TRUE(drawn);
}

} // namespace
} // namespace graph_test
