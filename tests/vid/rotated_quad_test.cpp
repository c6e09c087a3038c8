// Turned frame quads drawn on the headless GL context: rotation, foreshortening from version 20, culling.
#include <gtest/gtest.h>

#include "opengles/gl_test.h"
#include "opengles/opengles.h"
#include "opengles/renderer_fixture.h"
#include "opengles/texture.h"
#include "vid/vid.h"
#include "vid/vid_world.h"

namespace {

// Draws a solid red picture through VID::drawRotatedQuad and reads single pixels back to see where
// the quad landed. The fixture prepares the renderer, a large viewport and the picture; each test
// then changes the version, options or viewport before it calls draw. VersionWorld, registered as
// the current world, supplies the version that switches foreshortening on.
class VersionWorld : public VidWorld {
public:
  VersionWorld() { VidWorld::setCurrent(this); }
  ~VersionWorld() override { VidWorld::setCurrent(nullptr); }
  int engineVersion() const override { return version; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *) const override { return {}; }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
  // Below 20, so quads keep their proportions unless a test raises it.
  int version = 10;
};

class RotatedQuad : public gltest::RendererTest {
protected:
  void SetUp() override {
    if (!test_support::HeadlessGl::shared().valid())
      GTEST_SKIP() << "no headless GL context";
    ASSERT_TRUE(prepare(1.0f));
    renderer.viewport[0] = 0;
    renderer.viewport[1] = 0;
    // Large enough to hold the whole quad; the culling test shrinks it.
    renderer.viewport[2] = 960;
    renderer.viewport[3] = 540;
    picture.glName = int(texture({255, 0, 0, 255}));
    picture.drawImmediately = true;
    image.imageFlags = 2;
  }

  // A 40 × 20 frame centred on (120, 110), turned a quarter.
  void draw(ANGLE angle) {
    image.drawRotatedQuad(angle, &picture, 0.0f, FLOAT_RECT{0, 0, 4, 4}, VECTOR2{120, 110},
                          FLOAT_RECT{100, 100, 140, 120}, Gamma());
  }
  bool red(int x, int y) { return test_support::HeadlessGl::shared().pixel(x, y).r > 200; }

  OpenGLES renderer;
  VersionWorld world;
  TEXTURE picture{4, 4, AS_FORMAT(21), 0};
  VID image;
};

// Turned about (120, 110), the 40 x 20 frame covers x 110 to 130 and y 90 to 130, so (104, 110)
// and (133, 110) fall outside.
TEST_F(RotatedQuad, QuarterTurnSwapsTheSides) {
  draw(ANGLE(64));
  EXPECT_TRUE(red(120, 93)) << "the turned quad reaches 20 above the centre";
  EXPECT_TRUE(red(120, 127));
  EXPECT_FALSE(red(104, 110)) << "the unturned corner stays empty";
  EXPECT_FALSE(red(133, 110));
}

TEST_F(RotatedQuad, NoTurnKeepsTheRectangle) {
  draw(ANGLE(0));
  EXPECT_TRUE(red(102, 102));
  EXPECT_TRUE(red(138, 118));
  // Above the rectangle's top at y 100.
  EXPECT_FALSE(red(120, 95));
}

// The height becomes 40 * 0.7 = 28, covering y 96 to 124, and the width 20 / 0.7 = 28.6, covering
// x 105.7 to 134.3. That moves y 93 out of the quad and x 133 into it.
TEST_F(RotatedQuad, Version20Foreshortens) {
  world.version = 20;
  draw(ANGLE(64));
  EXPECT_FALSE(red(120, 93)) << "y shrinks to 0.7 of the width";
  EXPECT_TRUE(red(120, 98));
  EXPECT_TRUE(red(133, 110)) << "x grows by 1 / 0.7 of the height";
}

TEST_F(RotatedQuad, FreeRotatingChangingImagesAreNotForeshortened) {
  world.version = 20;
  // With both options set, version 20 gives the same pixels as the plain quarter turn.
  image.options |= imageBit(ImageOption::FreeRotation) | imageBit(ImageOption::AnimatesParent);
  draw(ANGLE(64));
  EXPECT_TRUE(red(120, 93));
  EXPECT_FALSE(red(133, 110));
}

TEST_F(RotatedQuad, CulledOutsideTheVisibleRectangle) {
  // The quad starts at x 110, well outside a 50 x 50 view, so even its centre stays undrawn.
  renderer.viewport[2] = 50;
  renderer.viewport[3] = 50;
  draw(ANGLE(64));
  EXPECT_FALSE(red(120, 110));
}

} // namespace
