// Touch overlays: joysticks, knob, button, aim image, attack frame and pointing sprite from generated images.
#include <gtest/gtest.h>

#include <filesystem>

#include "graph/world_double.h"
#include "images/image_fixtures.h"
#include "input/game_input.h"
#include "input/touch_control.h"
#include "opengles/touch_overlays.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace graph_test {
namespace {

using test_support::HeadlessGl;
using test_support::Rgba;

// Gameplay with a hero, so that active joysticks are visible.
struct Playing : input::GameWorld {
  bool isGameplayActive() const override { return true; }
  bool localHero(Hero &out) const override {
    out = Hero();
    return true;
  }
  bool view(View &) const override { return false; }
  VECTOR2 windowSize() const override { return {}; }
  std::uint32_t tactMilliseconds() const override { return 0; }
  bool isPointerEnabled() const override { return false; }
  void movePointer(float, float) override {}
  bool isPointOverMenu(float, float) override { return false; }
  void setAimModes(const input::AimModes &) override {}
};

// Answers the overlays' questions from plain public fields, so a test changes a field and the next
// draw sees it. At the start touch play is on, the input type is 1, actions 4 and 5 are off, and
// there is no joystick until the fixture makes one.
class SourceDouble : public opengles::OverlaySource {
public:
  SourceDouble() {
    input.setGameWorld(&playing);
    control.gameInput = &input;
  }
  // Both joysticks were built with a pointer to control, so they go while control, input and
  // playing still exist. Members die in reverse order of declaration, so keep control above them
  // too.
  ~SourceDouble() override {
    move.reset();
    shoot.reset();
  }
  Playing playing;
  input::GameInput input;
  input::TouchControl control;
  bool touch = true;
  std::unique_ptr<input::TouchJoystick> move;
  std::unique_ptr<input::TouchJoystick> shoot;
  bool hideIdle = false;
  int type = 1;
  bool action4 = false;
  bool action5 = false;
  VECTOR2 pointing{10.0f, 20.0f};
  VECTOR2 aim{300.0f, 300.0f};
  bool manual = false;
  bool autoAim = false;
  VECTOR2 target{500.0f, 100.0f};
  std::vector<VECTOR> pointingSprites;

  bool touchPlay() const override { return touch; }
  input::TouchJoystick *moveJoystick() override { return move.get(); }
  input::TouchJoystick *shootJoystick() override { return shoot.get(); }
  bool hideIdleJoysticks() const override { return hideIdle; }
  int inputType() const override { return type; }
  bool actionActive(int action) const override { return action == 4 ? action4 : action == 5 && action5; }
  bool hasMap() const override { return true; }
  VECTOR2 pointingPosition() const override { return pointing; }
  VECTOR2 aimingPosition() const override { return aim; }
  // Screen y grows downwards, so a negative shift is up: an aim at y 300 puts the touch aim image
  // at 204.
  float touchAimYShift() const override { return -96.0f; }
  float menuScale() override { return 0.5f; }
  bool aimWhenManual() const override { return manual; }
  bool autoAimEnabled() const override { return autoAim; }
  VECTOR2 autoAimTarget() const override { return target; }
  VECTOR2 pointToScreen(const VECTOR2 &point) const override { return point; }
  void placePointingSprite(const VECTOR &point) override { pointingSprites.push_back(point); }
};

void writeSolid(const std::string &name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 16; ++i)
    pixels.insert(pixels.end(), {r, g, b, 255});
  // A fatal assertion leaves just this helper; SetUp would carry on to the next image.
  ASSERT_TRUE(image_fixtures::writePng("vid/" + name, 4, 4, PNG_FORMAT_RGBA, pixels));
}

class OverlaysTest : public ::testing::Test {
protected:
  void SetUp() override {
    if (!prepareContext())
      GTEST_SKIP() << "no headless GL context";
    std::filesystem::create_directories("vid");
    writeSolid("move_back.png", 0, 255, 0);
    writeSolid("move_joy.png", 255, 0, 0);
    writeSolid("shoot_back.png", 0, 255, 0);
    writeSolid("shoot_joy.png", 255, 0, 0);
    writeSolid("shoot_but.png", 0, 0, 255);
    writeSolid("touch_aim.png", 255, 255, 255);
    writeSolid("attack_frame.png", 255, 255, 0);
    ASSERT_TRUE(renderer.init());
    opengles::TouchOverlays::setSource(&source);
    source.move = stick(200, 200);
    // Draws do not clear the window. Opaque black here is what later checks read as nothing drawn.
    HeadlessGl::shared().clear(0, 0, 0, 1);
    opengles::setBlending(4, 5);
  }
  // The source is a member of the fixture and dies with it, so the overlays must let go of its
  // address first.
  void TearDown() override { opengles::TouchOverlays::setSource(nullptr); }

  std::unique_ptr<input::TouchJoystick> stick(float x, float y) {
    auto j = std::make_unique<input::TouchJoystick>(&source.control, VECTOR2{x, y}, 50.0f);
    j->active = true;
    return j;
  }
  Rgba pixel(int x, int y) { return HeadlessGl::shared().pixel(x, y); }
  void draw() { renderer.overlayImages.drawAll(); }

  test::TempDir dir{true};
  WorldDouble world;
  WorldScope scope{&world};
  OpenGLES renderer;
  SourceDouble source;
};

TEST_F(OverlaysTest, MoveJoystickDrawsBaseAndKnob) {
  draw();
  // With radius 50 the base reaches 50 pixels from the centre and the knob 0.7 × 50 = 35. So x
  // 240, 40 out, shows the base, x 220, 20 out, shows the knob lying over it, and x 260 is past
  // both.
  EXPECT_EQ(pixel(240, 200), (Rgba{0, 255, 0, 255})) << "base, half size = radius";
  EXPECT_EQ(pixel(220, 200), (Rgba{255, 0, 0, 255})) << "knob, half size = 0.7 radius";
  EXPECT_EQ(pixel(260, 200), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(source.move->alpha, 255);
}

TEST_F(OverlaysTest, KnobStopsSixtyFourUnitsOut) {
  // The stick point is 100 units from the centre at 200, but the knob's centre stops at 264. Its
  // half size of 35 then covers 229 to 299, so 234 and 294 are red and 304 is black; an unlimited
  // knob would start at 265 and miss 234.
  source.move->stick.x = 300.0f; // twice the radius to the right
  draw();
  EXPECT_EQ(pixel(264 + 30, 200), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(264 - 30, 200), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixel(264 + 40, 200), (Rgba{0, 0, 0, 255}));
}

TEST_F(OverlaysTest, ShootButtonDrawsOnlyTheButton) {
  source.move->active = false;
  source.shoot = stick(600, 300);
  source.shoot->buttonMode = true;
  draw();
  EXPECT_EQ(pixel(600, 300), (Rgba{0, 0, 255, 255}));
  // The radius is 50, so a base would have coloured this point 40 pixels from the centre.
  EXPECT_EQ(pixel(640, 300), (Rgba{0, 0, 0, 255})) << "no base for a button";
}

TEST_F(OverlaysTest, JoystickControlHidesTouchJoysticks) {
  source.touch = false;
  draw();
  EXPECT_EQ(pixel(200, 200), (Rgba{0, 0, 0, 255}));
}

TEST_F(OverlaysTest, FadesGovernVisibility) {
  source.hideIdle = true;
  source.move->hideWhenIdle = true;
  source.move->alpha = 0;
  draw();
  EXPECT_EQ(pixel(240, 200), (Rgba{0, 0, 0, 255})) << "idle and faded out";

  // Each draw adds fadeStep to alpha, 100 + 28 = 128, before the base is blended. Green over the
  // still black window gives 255 × 128 / 255 = 128.
  source.move->alpha = 100;
  source.move->fadeStep = 28;
  draw();
  EXPECT_EQ(source.move->alpha, 128);
  EXPECT_NEAR(pixel(240, 200).g, 128, 3) << "half faded: half opaque";

  // 128 + 200 would be 328; alpha stops at 255 and the step is set to zero, which ends the fade.
  source.move->fadeStep = 200;
  draw();
  EXPECT_EQ(source.move->alpha, 255);
  EXPECT_EQ(source.move->fadeStep, 0);

  source.move->hideWhenIdle = false;
  source.move->alpha = 0;
  source.move->capture(input::PointerId{3, 0});
  draw();
  EXPECT_EQ(source.move->alpha, 255) << "a joystick that does not fade is drawn in full";
}

TEST_F(OverlaysTest, AimImageOrAttackFrame) {
  source.move->active = false;
  world.cameraPos = {0.0f, 0.0f};
  draw();
  EXPECT_EQ(pixel(300, 300 - 96), (Rgba{255, 255, 255, 255})) << "touch aim, shifted up";
  EXPECT_EQ(pixel(300 + 30, 300 - 96), (Rgba{255, 255, 255, 255})) << "half size 0.5 × 64";

  HeadlessGl::shared().clear(0, 0, 0, 1);
  // With auto-aim on, the frame takes the place of the aim image and sits on the aim position
  // itself, without the upward shift.
  source.autoAim = true;
  draw();
  EXPECT_EQ(pixel(300, 300), (Rgba{255, 255, 0, 255})) << "attack frame";
  EXPECT_EQ(pixel(300 + 20, 300), (Rgba{0, 0, 0, 255})) << "half size 16";

  HeadlessGl::shared().clear(0, 0, 0, 1);
  source.manual = true;
  source.autoAim = false;
  draw();
  EXPECT_EQ(pixel(500, 100), (Rgba{255, 255, 0, 255})) << "attack frame at the auto-aim target";

  HeadlessGl::shared().clear(0, 0, 0, 1);
  source.manual = false;
  // An image centred at x -1 with half size 32 would still cover pixel (0, 204), so black there
  // shows that the aim position itself decides.
  source.aim = {-1.0f, 300.0f};
  draw();
  EXPECT_EQ(pixel(0, 300 - 96), (Rgba{0, 0, 0, 255})) << "outside the screen: nothing";

  source.type = 0;
  source.aim = {300.0f, 300.0f};
  HeadlessGl::shared().clear(0, 0, 0, 1);
  draw();
  EXPECT_EQ(pixel(300, 204), (Rgba{0, 0, 0, 255})) << "type 0 without action 4";
}

TEST_F(OverlaysTest, PointingSpriteFollowsThePointer) {
  source.type = 2;
  source.action5 = true;
  draw();
  draw();
  ASSERT_EQ(source.pointingSprites.size(), 2u);
  // The pointer is at (10, 20): the sprite gets y 20 + 5 and z 5, so y − z is again 20. One
  // placement is made per draw.
  EXPECT_FLOAT_EQ(source.pointingSprites[0].x, 10.0f);
  EXPECT_FLOAT_EQ(source.pointingSprites[0].y, 25.0f);
  EXPECT_FLOAT_EQ(source.pointingSprites[0].z, 5.0f);
}

TEST_F(OverlaysTest, MissingImageIsReportedOnce) {
  // init has already run, yet deleting the file still matters: the image is read when first drawn.
  // The failure is then remembered, hence one report for three draws.
  std::filesystem::remove("vid/move_back.png");
  test::LogCapture log;
  for (int frame = 0; frame < 3; ++frame)
    draw();
  EXPECT_EQ(log.count("Can't load texture from file: "), 1);
  EXPECT_EQ(pixel(220, 200), (Rgba{255, 0, 0, 255})) << "the knob still draws";
  renderer.release(); // a resource reload tries again
  ASSERT_TRUE(renderer.init());
  writeSolid("move_back.png", 0, 255, 0);
  HeadlessGl::shared().clear(0, 0, 0, 1);
  opengles::setBlending(4, 5);
  draw();
  EXPECT_EQ(pixel(240, 200), (Rgba{0, 255, 0, 255}));
}

TEST_F(OverlaysTest, HardwarePassDrawsThemOnRequestOnly) {
  renderer.DrawHardwarePass(true);
  EXPECT_EQ(pixel(240, 200), (Rgba{0, 0, 0, 255}));
  renderer.RequestJoysticksDraw();
  renderer.DrawHardwarePass(true);
  EXPECT_EQ(pixel(240, 200), (Rgba{0, 255, 0, 255}));
}

} // namespace
} // namespace graph_test
