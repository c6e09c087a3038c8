// Screen effects and their timelines, draw flags, the colour offset, the light pulse, light records and both lights.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstring>

#include "core/byte_stream.h"
#include "graph/light_owner.h"
#include "graph/world_double.h"
#include "opengles/texture.h"
#include "support/log_capture.h"

namespace graph_test {
namespace {

using test_support::HeadlessGl;
using test_support::Rgba;

// Records the rectangles the effects fill.
class EffectRenderer : public OpenGLES {
public:
  // Holds the colours as the effects passed them, alpha in the top byte, in drawing order. Tests
  // clear it before a draw to see that pass alone.
  std::vector<std::uint32_t> fills;
  // The call still goes on to the real renderer, so the GL drawing path runs as well as being
  // recorded.
  void fillRect(float x1, float y1, float x2, float y2, std::uint32_t colour) override {
    fills.push_back(colour);
    OpenGLES::fillRect(x1, y1, x2, y2, colour);
  }
};

// Fixture for tests that need a GL context. The world is declared before the scope that points to
// it, and the renderer last, so destruction runs in reverse and the renderer goes while its world
// is still there.
class EffectsTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!prepareContext())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(renderer.init());
  }
  // The alpha of the last fill after drawing the effects at `elapsed` ms.
  int alphaAt(std::uint32_t start, std::uint32_t elapsed) {
    // Sets the clock absolutely, so one test can probe any moment in any order. A result of -1
    // means no fill took place, which differs from a fill with alpha 0: at the end of a ramp both
    // occur, one millisecond apart.
    world.clock = start + elapsed;
    renderer.fills.clear();
    renderer.DrawEffect(true);
    return renderer.fills.empty() ? -1 : int(renderer.fills.back() >> 24);
  }

  WorldDouble world;
  WorldScope scope{&world};
  EffectRenderer renderer;
};

// The expected values fit one alpha step per 4 ms: 512 / 4 = 128 on the way up, full black from
// about 1024 to 1280, then (2304 - 2000) / 4 = 76 on the way down. At 2303 a fill with alpha 0 is
// still made; at 2304 the effect is over and its start time is back to 0, the mark of an idle
// slot.
TEST_F(EffectsTest, FadeToBlackAndBackFollowsItsRamp) {
  world.clock = 5000;
  renderer.StartEffect(3, 0, 0, 0);
  EXPECT_EQ(renderer.effectDuration[3], 2304u);
  struct Point {
    std::uint32_t elapsed;
    int alpha;
  };
  for (const Point p : {Point{0, 0}, Point{512, 128}, Point{1023, 255}, Point{1100, 255}, Point{1280, 255},
                        Point{2000, 76}, Point{2303, 0}})
    EXPECT_EQ(alphaAt(5000, p.elapsed), p.alpha) << p.elapsed;
  EXPECT_EQ(alphaAt(5000, 2304), -1);
  EXPECT_EQ(renderer.effectStart[3], 0u);
}

// The two middle arguments are the first and last darkness in percent and the fourth is the
// duration in milliseconds. Halfway from 100 to 0 the alpha is 127, since 127.5 is cut down.
TEST_F(EffectsTest, DarknessRampBetweenPercentages) {
  world.clock = 100;
  renderer.StartEffect(13, 100, 0, 1000);
  EXPECT_EQ(alphaAt(100, 0), 255);
  EXPECT_EQ(alphaAt(100, 500), 127);
  renderer.StartEffect(13, 0, 0, 0);
}

// The slot is not freed when its 1280 ms have passed, so the screen stays black and the progress
// runs beyond 100.
TEST_F(EffectsTest, FadeOutStaysBlackUntilAnotherFadeStopsIt) {
  world.clock = 10;
  renderer.StartEffect(9, 0, 0, 0);
  EXPECT_EQ(renderer.effectDuration[9], 1280u);
  EXPECT_EQ(alphaAt(10, 512), 128);
  EXPECT_EQ(alphaAt(10, 1024), 255);
  EXPECT_EQ(alphaAt(10, 100000), 255);
  EXPECT_GT(renderer.GetEffectProgress(9), 100);
  // This call clears the running fade in slot 9 without occupying slot 10, so the next draw fills
  // nothing.
  renderer.StartEffect(10, 0, 0, 0xFFFFFFFFu);
  EXPECT_EQ(renderer.effectStart[9], 0u);
  EXPECT_EQ(renderer.effectStart[10], 0u);
  EXPECT_EQ(alphaAt(10, 2000), -1);
}

// With a duration argument of 0 the flash lasts 2304 ms, so 1152 is its middle. Its fills appear
// only when drawing with true, and the draw at 2304 is what ends it. Numbers 0 and 16 name no
// usable effect: their progress is -1, and starting them leaves the whole table idle.
TEST_F(EffectsTest, FlashProgressAndEnd) {
  world.clock = 1000;
  renderer.StartEffect(1, 0xFF0000, 0, 0);
  world.clock = 1000 + 1152;
  EXPECT_EQ(renderer.GetEffectProgress(1), 50);
  renderer.fills.clear();
  renderer.DrawEffect(true);
  EXPECT_EQ(renderer.fills.size(), 3u);
  EXPECT_EQ(renderer.fills[0] & 0xFFFFFF, 0xFFFFFFu);
  renderer.fills.clear();
  renderer.DrawEffect(false);
  EXPECT_TRUE(renderer.fills.empty());
  world.clock = 1000 + 2304;
  renderer.DrawEffect(true);
  EXPECT_EQ(renderer.GetEffectProgress(1), -1);
  EXPECT_EQ(renderer.GetEffectProgress(0), -1);
  EXPECT_EQ(renderer.GetEffectProgress(16), -1);
  renderer.StartEffect(16, 1, 1, 1);
  renderer.StartEffect(0, 0, 0, 0);
  for (int e = 0; e < GRAPH::EffectCount; ++e)
    EXPECT_EQ(renderer.effectStart[e], 0u) << e;
}

// A glide moves from the camera position to the given point, so 256 of 512 ms puts the centre at
// (100, 50). One millisecond late, it lands exactly on the target instead of overshooting. The
// zoom takes percentages: from 1.0 towards 300 and 200 it passes 2.0 and 1.5 halfway.
TEST_F(EffectsTest, GlideAndZoomMoveTheView) {
  world.clock = 100;
  world.cameraPos = {0.0f, 0.0f};
  renderer.StartEffect(2, 200, 100, 0);
  EXPECT_EQ(renderer.effectDuration[2], 512u);
  world.clock = 100 + 256;
  renderer.DrawEffect(false);
  ASSERT_EQ(world.viewCenters.size(), 1u);
  EXPECT_FLOAT_EQ(world.viewCenters[0].x, 100.0f);
  EXPECT_FLOAT_EQ(world.viewCenters[0].y, 50.0f);
  world.clock = 100 + 513;
  renderer.DrawEffect(false);
  EXPECT_FLOAT_EQ(world.viewCenters.back().x, 200.0f);
  EXPECT_EQ(renderer.effectStart[2], 0u);

  renderer.StartEffect(12, 300, 200, 1000);
  world.clock += 500;
  renderer.DrawEffect(false);
  EXPECT_FLOAT_EQ(renderer.scale.x, 2.0f);
  EXPECT_FLOAT_EQ(renderer.scale.y, 1.5f);
  world.clock += 500;
  renderer.DrawEffect(false);
  EXPECT_FLOAT_EQ(renderer.scale.x, 3.0f);
  EXPECT_FLOAT_EQ(renderer.scale.y, 2.0f);
  EXPECT_EQ(renderer.effectStart[12], 0u);
}

// The blend source is changed only by a draw while effect 5 is running; the draw at 150, exactly
// 100 ms after the start, frees the slot.
TEST_F(EffectsTest, BlendingEffectAndColourTransition) {
  world.clock = 50;
  renderer.StartEffect(5, 0, 0, 100);
  renderer.DrawEffect(false);
  EXPECT_EQ(opengles::renderState().blendSrc, GL_ONE_MINUS_SRC_ALPHA);
  world.clock = 150;
  renderer.DrawEffect(false);
  EXPECT_EQ(renderer.effectStart[5], 0u);

  // To a packed offset of +100 red (byte 0x80 | (127 − 50)).
  const int packed = int(0xFF00FFFFu | std::uint32_t(0x80 | 77) << 16);
  // The red byte is 0xCD, which unpacks to (127 - 77) * 2 = 100, and the 0xFF bytes unpack to 0.
  // The clock still stands at 150, so 650 is the halfway point and 1150 the end.
  renderer.StartEffect(11, packed, 0, 1000);
  world.clock = 650;
  renderer.DrawEffect(true);
  EXPECT_EQ(renderer.mapGamma.channel(16), 50);
  world.clock = 1150;
  renderer.DrawEffect(true);
  EXPECT_EQ(renderer.mapGamma.channel(16), 100);
  EXPECT_EQ(renderer.effectStart[11], 0u);
}

// Some flags push each other out: 0x800 replaces 0x400, 0x8000 replaces 0x4000, and 2 replaces 1,
// though 3 sets both low bits. With the top bit set, the value clears its other bits instead:
// 0x487 loses 0x80 and becomes 0x407.
TEST(DrawFlags, GroupsStayExclusive) {
  struct Case {
    std::uint32_t before;
    int value;
    std::uint32_t after;
  };
  const Case cases[] = {
      {0x400, 0x800, 0x800},
      {0x1, 2, 0x2},
      {0x0, 3, 0x3},
      {0x4000, 0x8000, 0x8000},
      {0x83, int(0x80000083u), 0x0},
      {0x487, int(0x80000080u), 0x407},
  };
  for (const Case &c : cases) {
    // Each row gets a fresh renderer, so no flags carry over. It is never initialised, because
    // changing the flags needs no GL context.
    struct Plain : OpenGLES {
    } graph;
    graph.drawFlags = c.before;
    graph.SetDrawFlags(c.value);
    EXPECT_EQ(graph.drawFlags, c.after) << std::hex << c.before << " " << c.value;
  }
}

// Under version 20 the channels at bits 16 and 0 trade places, and the applied copy has -100 eased
// to -95 while 50 is kept. Under version 10 the offset is applied as given.
TEST(ColourOffset, Version20ReordersAndWeakens) {
  WorldDouble world;
  world.version = 20;
  WorldScope scope(&world);
  OpenGLES graph;
  graph.SetGamma(Gamma(-100, 0, 50));
  EXPECT_EQ(graph.rawGamma, Gamma(50, 0, -100));
  EXPECT_EQ(graph.mapGamma, Gamma(50, 0, -95));
  world.version = 10;
  graph.SetGamma(Gamma(-100, 0, 50));
  EXPECT_EQ(graph.mapGamma, Gamma(-100, 0, 50));
}

// Packing halves the magnitude, so 5 comes back as 4 and -5 as -4. A byte of 0xFF means zero, as
// 0x00 does.
TEST(ColourOffset, PackedForm) {
  EXPECT_EQ(Gamma(0, 0, 0, 5).pack() & 0xFF, 0xFD);
  EXPECT_EQ(Gamma(int(0xFD)).channel(0), 4);
  EXPECT_EQ(Gamma(0, 0, 0, -5).pack() & 0xFF, 0x02);
  EXPECT_EQ(Gamma(int(0x02)).channel(0), -4);
  EXPECT_TRUE(Gamma(int(0xFFFFFFFF)).isZero());
  EXPECT_EQ(Gamma(300, -300, 0, 5), Gamma(255, -255, 0, 5));
  EXPECT_EQ(Gamma::lerp(Gamma{}, Gamma(0, 255, 0, 0), 0.5f).channel(16), 127);
}

// The pulse takes 4096 ms of world time, not of the effect clock: up to five times the length at
// 2048, then down again, so 3072 gives 20 + 80 / 2 = 60. The first call, made without flag 0x80,
// fixes the start at 1000. Past the end the length is restored, the flag is dropped and the saved
// length returns to -1.
TEST(LightPulse, SwellsToFiveTimesAndReturns) {
  WorldDouble world;
  WorldScope scope(&world);
  OpenGLES graph;
  graph.lightLength = 20.0f;
  world.time = 1000;
  graph.pulseLight(); // every software pass without the pulse notes its start
  graph.SetDrawFlags(0x80);
  graph.pulseLight();
  world.time = 1000 + 2048;
  graph.pulseLight();
  EXPECT_FLOAT_EQ(graph.lightLength, 100.0f);
  world.time = 1000 + 3072;
  graph.pulseLight();
  EXPECT_FLOAT_EQ(graph.lightLength, 60.0f);
  world.time = 1000 + 4097;
  graph.pulseLight();
  EXPECT_FLOAT_EQ(graph.lightLength, 20.0f);
  EXPECT_FALSE(graph.drawFlags & 0x80);
  EXPECT_FLOAT_EQ(graph.pulseSavedLength, -1.0f);
}

// Only the first four words are written (16 bytes); the float takes the fifth place and makes 20,
// and the optional tail adds 12. The angle and the last two tail values keep only their low byte,
// so 0x1040 loads as 0x40, which points the shadow along positive x. Without a tail those three
// fields are 0.
TEST(LightParameters, ReadsTwentyAndThirtyTwoByteRecords) {
  for (const bool tail : {false, true}) {
    ByteStream stream(64, 64);
    const std::uint32_t words[5] = {0x84, 0x00100000, 0x00000020, 0x1040, 0};
    stream.write(words, 16);
    const float length = 33.5f;
    stream.write(&length, 4);
    if (tail) {
      const std::uint32_t extra[3] = {7, 0x1FF, 0x2AB};
      stream.write(extra, 12);
    }
    stream.seek(0);
    OpenGLES graph;
    graph.LoadLightParameters(stream);
    EXPECT_EQ(graph.drawFlags, 0x84u);
    EXPECT_EQ(graph.mapGamma, Gamma(0x00100000u, 0x20u));
    EXPECT_EQ(graph.lightAngle, 0x40);
    EXPECT_FLOAT_EQ(graph.lightLength, 33.5f);
    EXPECT_NEAR(graph.shadowVector.x, 33.5f, 1e-4);
    EXPECT_NEAR(graph.shadowVector.y, 0.0f, 1e-4);
    EXPECT_EQ(graph.lightSettingsTail0, tail ? 7u : 0u);
    EXPECT_EQ(graph.lightSettingsTail1, tail ? 0xFF : 0);
    EXPECT_EQ(graph.lightSettingsTail2, tail ? 0xAB : 0);
  }
}

// Smallest owner a light can be cached on. The renderer creates the texture and stores it here
// between calls; whatever is left at the end is deleted by this destructor.
class Owner : public LightOwner {
public:
  ~Owner() override { delete lightTexture; }
  std::uint32_t lightFlags() const override { return 0; }
  VECTOR lightReferencePoint() const override { return {}; }
};

// Follows one cached texture through its life: created, reused, dropped when the light leaves the
// view. The background of 0.25 reads back as 64, so the pixel at 700, well outside a light 100
// wide around 480, must still be 64.
TEST_F(EffectsTest, SoftwareLightBrightensWhatIsBeneath) {
  world.cameraPos = {0.0f, 0.0f};
  renderer.clearZBuffer();
  HeadlessGl::shared().clear(0.25f, 0.25f, 0.25f, 1.0f);
  Owner owner;
  renderer.DrawLightSource({480.0f, 270.0f, 0.0f}, 100.0f, 100.0f, 0xFFFFFF, &owner, false);
  ASSERT_NE(owner.lightTexture, nullptr);
  const Rgba centre = HeadlessGl::shared().pixel(480, 262);
  EXPECT_GT(centre.r, 100);
  EXPECT_EQ(HeadlessGl::shared().pixel(700, 262).r, 64);
  // Unchanged colour and depth: the texture is reused as it is.
  renderer.DrawLightSource({480.0f, 270.0f, 0.0f}, 100.0f, 100.0f, 0xFFFFFF, &owner, false);
  EXPECT_EQ(owner.lightColour, 0xFFFFFFu);
  // Out of view: the cached texture goes.
  renderer.DrawLightSource({5000.0f, 270.0f, 0.0f}, 100.0f, 100.0f, 0xFFFFFF, &owner, false);
  EXPECT_EQ(owner.lightTexture, nullptr);
  // No colour: nothing at all.
  renderer.DrawLightSource({480.0f, 270.0f, 0.0f}, 100.0f, 100.0f, 0xFF000000u, &owner, false);
  EXPECT_EQ(owner.lightTexture, nullptr);
}

// The light is far larger than the 960 × 540 view. It is drawn twice because the first call has to
// create the texture and the second finds it already there.
TEST_F(EffectsTest, SoftwareLightOfTheLargestSizeStaysInsideItsTexture) {
  world.cameraPos = {0.0f, 0.0f};
  renderer.clearZBuffer();
  Owner owner;
  renderer.DrawLightSource({480.0f, 270.0f, 0.0f}, 2000.0f, 2000.0f, 0x808080, &owner, false);
  ASSERT_NE(owner.lightTexture, nullptr);
  renderer.DrawLightSource({480.0f, 270.0f, 0.0f}, 2000.0f, 2000.0f, 0x808080, &owner, false);
}

// This path is taken with world version 20 and works without an owner. The pixel at 900 lies 420
// from the centre, beyond the light's reach, and shows that the grey is not added everywhere.
TEST_F(EffectsTest, HardwareLightAddsToTheScreenCopy) {
  world.version = 20;
  world.cameraPos = {0.0f, 0.0f};
  // The first screen target holds grey; the light adds a copy of it, brightened, around the point.
  std::fill_n(renderer.softwareScreen, 960 * 540, 0xFF404040u);
  renderer.Lock();
  renderer.UnLock(true);
  renderer.DrawLightSource({480.0f, 270.0f, 0.0f}, 200.0f, 200.0f, 0xFFFFFF, nullptr, false);
  EXPECT_GT(HeadlessGl::shared().pixel(480, 270).r, 0x40);
  EXPECT_EQ(HeadlessGl::shared().pixel(900, 270).r, 0x40);

  test::LogCapture log;
  // This renderer is never initialised and so has no screen texture to copy from. Its viewport is
  // filled in by hand, and the light call must log the failure rather than draw.
  struct Bare : OpenGLES {
  } bare;
  bare.viewport[2] = 960;
  bare.viewport[3] = 540;
  bare.DrawLightSource({480.0f, 270.0f, 0.0f}, 200.0f, 200.0f, 0xFFFFFF, nullptr, false);
  EXPECT_TRUE(log.has("failed to draw light - Off Screen Texture is empty!"));
}

} // namespace
} // namespace graph_test
