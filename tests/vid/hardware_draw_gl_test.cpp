// Hardware image drawing read back from the headless GL context: the frame on screen, and depth order
// against a quad at the depth the frame-set images give the same height.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <vector>

#include "graph/world_double.h"
#include "opengles/gl_test.h"
#include "opengles/opengles.h"
#include "opengles/renderer_fixture.h"
#include "opengles/texture.h"
#include "hardware_screen_fixture.h"
#include "vid/vid_hardware.h"
#include "vid/vid_world.h"

namespace {

// Makes an 8 × 8 texture of one opaque colour: 64 pixels of four bytes, 256 in all. The caller
// takes ownership; one result goes into the image's texture array, the other into a unique_ptr.
TEXTURE *solid(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  auto *t = new TEXTURE(8, 8, AS_RGBA, 0);
  std::vector<unsigned char> pixels;
  for (int i = 0; i < 64; ++i)
    pixels.insert(pixels.end(), {r, g, b, 255});
  t->Create(8, 8, AS_RGBA, 0, pixels.data());
  // The tests read pixels back straight after drawing and make no flush call of their own.
  t->drawImmediately = true;
  return t;
}

class HardwareDrawGl : public vid_test::HardwareScreenTest {
protected:
  void SetUp() override {
    HardwareScreenTest::SetUp();
    // A skip or fatal failure in the base SetUp leaves only that function, so without this check
    // textures would be created with no usable context.
    if (IsSkipped() || HasFatalFailure())
      return;
    image.frameBox[0] = image.frameBox[1] = 8;
    image.size = VECTOR{8.0f, 8.0f, 8.0f};
    image.imageFlags = 0x0003;
    image.textureCount = image.textureCapacity = 1;
    image.textures = new TEXTURE *[1] { solid(255, 0, 0) };
    image.texCoorCount = 1;
    image.texCoor = new VID_TEXCOOR[1]();
    image.texCoor[0].values[VID_TEXCOOR::Width] = image.texCoor[0].values[VID_TEXCOOR::Height] = 8;
    world.facts.image = &image;
  }
  void TearDown() override {
    // The context is shared between tests, so the depth state the ordering test turns on is put
    // back here.
    opengles::renderState().setDepthTest(false);
    opengles::renderState().setDepthMask(false);
    HardwareScreenTest::TearDown();
  }
  // The hardware sprite at height z, its screen point at (100, 100).
  void drawHardware(float z) {
    // Adding z to y cancels the lift that height gives on screen: at z = 10 the sprite stands at y
    // = 110 and still appears at 100.
    world.facts.position = VECTOR{100.0f, 100.0f + z, z};
    static int token;
    image.Draw(reinterpret_cast<SPRITE *>(&token));
  }
  // A frame-set sprite's quad over the same place: its depth is -(height x 0.0004883 + 0.000001).
  void drawFrameSet(TEXTURE &blue, float z) {
    // The quad is 16 pixels wide, so it leaves a 4-pixel border around the hardware frame at
    // 96..104.
    const FLOAT_RECT rect{92, 92, 108, 108}, source{0, 0, 8, 8};
    // Higher means more negative and so nearer: height 10 gives -0.004884, height 5 about
    // -0.002443.
    const float depth = -(z * 0.0004883f + 0.000001f);
    blue.Draw(depth, depth, &rect, &source, 0);
  }
  test_support::Rgba at(int x, int y) { return test_support::HeadlessGl::shared().pixel(x, y); }

  VID_HARDWARE image;
};

TEST_F(HardwareDrawGl, TheFrameLandsOnItsPixels) {
  for (int version : {10, 20}) {
    test_support::HeadlessGl::shared().clear(0, 0, 0, 1);
    world.version = version;
    drawHardware(0.0f);
    // Pixels 96 and 103 are the first and last covered, 95 and 104 the first ones outside, so a
    // shift of one pixel either way fails.
    EXPECT_TRUE(gltest::near(at(96, 96), {255, 0, 0, 255})) << version;
    EXPECT_TRUE(gltest::near(at(103, 103), {255, 0, 0, 255})) << version;
    EXPECT_TRUE(gltest::near(at(95, 100), {0, 0, 0, 255})) << version;
    EXPECT_TRUE(gltest::near(at(104, 100), {0, 0, 0, 255})) << version;
  }
}

TEST_F(HardwareDrawGl, HardwareAndFrameSetSpritesOrderByHeight) {
  std::unique_ptr<TEXTURE> blue(solid(0, 0, 255));
  struct Row {
    const char *name;
    float hardware, frameSet;
    bool hardwareFirst;
    bool red;
  } rows[] = {{"hardware higher, drawn first", 10, 5, true, true},
              {"hardware higher, drawn last", 10, 5, false, true},
              {"frame set higher, drawn first", 5, 10, false, false},
              {"frame set higher, drawn last", 5, 10, true, false}};
  for (const Row &row : rows) {
    test_support::HeadlessGl::shared().clear(0, 0, 0, 1);
    // glClear obeys the depth mask, so the mask has to be on before the depth buffer is cleared.
    opengles::renderState().setDepthMask(true);
    glClearDepthf(1.0f);
    glClear(GL_DEPTH_BUFFER_BIT);
    opengles::renderState().setDepthTest(true);
    // Both drawing orders matter: without a working depth test the last quad would win, which the
    // first and third rows would expose.
    if (row.hardwareFirst) {
      drawHardware(row.hardware);
      drawFrameSet(*blue, row.frameSet);
    } else {
      drawFrameSet(*blue, row.frameSet);
      drawHardware(row.hardware);
    }
    EXPECT_TRUE(
        gltest::near(at(100, 100), row.red ? test_support::Rgba{255, 0, 0, 255} : test_support::Rgba{0, 0, 255, 255}))
        << row.name;
    EXPECT_TRUE(gltest::near(at(93, 93), {0, 0, 255, 255})) << "outside the hardware frame: " << row.name;
  }
}

} // namespace
