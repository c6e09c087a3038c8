// The game input's touch steps: stick vectors, fire from the shoot joystick, and the touch built-ins.
#include <gtest/gtest.h>

#include "input/action_states.h"
#include "support/int_store.h"
#include "support/log_capture.h"
#include "touch_rig.h"

namespace {

using input::ActionStates;
using touch_test::TouchRig;

// Checks how the game input turns touches on the on-screen move and shoot joysticks into vectors
// and the Fire action. Tests put settings in the store, call start to build the rig and note where
// both sticks rest, then place touches relative to those home points and run a frame. What the
// frame did is read back from the game input and from the joysticks themselves.
class TouchSteps : public ::testing::Test {
protected:
  // Kept out of SetUp so that a test can fill the store before the rig starts.
  void start() {
    rig.start();
    moveHome = rig.move().home;
    shootHome = rig.shoot().home;
  }
  bool fire() { return rig.gameInput.actionStates().isActive(ActionStates::Fire); }

  // Declared before the rig, so it is built first and destroyed last.
  test::IntStore store;
  TouchRig rig;
  VECTOR2 moveHome, shootHome;
};

TEST_F(TouchSteps, MoveStickGivesTheMoveVector) {
  start();
  ASSERT_TRUE(rig.begin(1, moveHome.x, moveHome.y));
  // Full travel is 82.5, so the offsets give 41.25 / 82.5 = 0.5 and -82.5 / 82.5 = -1. The vector
  // is about 1.12 long: it is not cut to unit length.
  ASSERT_TRUE(rig.moveTo(1, moveHome.x + 41.25f, moveHome.y - 82.5f));
  rig.frame();
  EXPECT_TRUE(rig.gameInput.isMoving());
  EXPECT_FLOAT_EQ(rig.gameInput.moveVector().x, 0.5f);
  EXPECT_FLOAT_EQ(rig.gameInput.moveVector().y, -1.0f);
  std::uint8_t direction = 0;
  EXPECT_TRUE(rig.gameInput.getMoveDirection(&direction));
  EXPECT_NEAR(direction, 19, 1) << "up and a little right";
}

TEST_F(TouchSteps, MoveStickOffBySettingOrOutsideGameplay) {
  store.values["temp.move.joystic.enabled"] = 0;
  start();
  rig.frame();
  EXPECT_FALSE(rig.gameInput.isMoving());
  EXPECT_FALSE(rig.move().active);
  // Changed after start, yet the next frame follows it, so the setting is not fixed at start.
  store.values["temp.move.joystic.enabled"] = 1;
  rig.frame();
  EXPECT_TRUE(rig.move().active);
  // Moves the stick directly, without a touch: 40 / 82.5 is about 0.48, hence the 0.4 bound below.
  rig.move().stick.x += 40.0f;
  rig.game.gameplay = false;
  rig.frame();
  EXPECT_FLOAT_EQ(rig.gameInput.moveVector().x, 0.0f) << "no gameplay, no forced move";
  store.values["temp.force.move.like.in.game"] = 1;
  rig.frame();
  EXPECT_GT(rig.gameInput.moveVector().x, 0.4f);
}

TEST_F(TouchSteps, DeflectedShootStickFiresAndReleasingStops) {
  start();
  ASSERT_TRUE(rig.begin(2, shootHome.x, shootHome.y));
  ASSERT_TRUE(rig.moveTo(2, shootHome.x - 82.5f, shootHome.y));
  rig.frame();
  EXPECT_FLOAT_EQ(rig.gameInput.aimVector().x, -1.0f);
  EXPECT_TRUE(fire());
  rig.endFrame();
  ASSERT_TRUE(rig.end(2, shootHome.x - 82.5f, shootHome.y));
  // Fire is raised by hand after the touch ended, so the check proves that the frame clears it and
  // not merely that nothing raised it.
  rig.gameInput.actionStates().setState(ActionStates::Fire, true);
  rig.frame();
  EXPECT_FALSE(fire()) << "none holds: the touch step lets go of Fire";
}

TEST_F(TouchSteps, SmallDeflectionDoesNotFire) {
  start();
  // About 0.06 of full travel: in stick mode a touch alone is not enough to fire.
  ASSERT_TRUE(rig.begin(2, shootHome.x + 5.0f, shootHome.y));
  rig.frame();
  EXPECT_FALSE(fire());
}

TEST_F(TouchSteps, TouchedButtonFires) {
  store.values["aim.enabled"] = 1;
  // Together these two settings put the shoot control in button mode, where the touch itself fires
  // and its offset is ignored for aiming.
  store.values["scrambled.aim.when_manual"] = 0;
  start();
  ASSERT_TRUE(rig.shoot().buttonMode);
  rig.frame();
  EXPECT_FALSE(fire());
  ASSERT_TRUE(rig.begin(2, shootHome.x + 10.0f, shootHome.y));
  rig.frame();
  EXPECT_TRUE(fire());
  EXPECT_FLOAT_EQ(rig.gameInput.aimVector().x, 0.0f) << "a button gives no aim";
}

TEST_F(TouchSteps, HybridHoldWithoutDeflectionFires) {
  store.values["TypeInput"] = 5;
  start();
  ASSERT_TRUE(rig.shoot().hybridReturn);
  // Exactly on home, so there is no deflection and Fire can only come from the hold.
  ASSERT_TRUE(rig.begin(2, shootHome.x, shootHome.y));
  rig.frame();
  EXPECT_TRUE(fire());
}

TEST_F(TouchSteps, ShootStickOffByInputType) {
  store.values["TypeInput"] = 0;
  start();
  rig.frame();
  EXPECT_FALSE(rig.shoot().active);
  EXPECT_FALSE(rig.gameInput.isAiming());
}

TEST_F(TouchSteps, ShownFlagAndRelease) {
  start();
  rig.frame();
  EXPECT_TRUE(rig.move().isVisible());
  rig.gameInput.setEnabled(false, false);
  EXPECT_FALSE(rig.move().isVisible());
  EXPECT_FALSE(rig.shoot().active);
  rig.gameInput.setEnabled(true, true);
  ASSERT_TRUE(rig.begin(1, moveHome.x, moveHome.y));
  ASSERT_TRUE(rig.moveTo(1, moveHome.x + 20.0f, moveHome.y));
  // No end event was sent for pointer 1; the release itself must drop it and bring the stick home.
  rig.gameInput.releaseTouchJoysticks();
  EXPECT_FALSE(rig.move().holdsPointer());
  EXPECT_FLOAT_EQ(rig.move().stick.x, moveHome.x);
}

TEST_F(TouchSteps, ResetReturnsSticksAndHidesIdle) {
  start();
  rig.move().stick.x += 30.0f;
  rig.gameInput.resetTouchJoysticks();
  EXPECT_FLOAT_EQ(rig.move().stick.x, moveHome.x);
  EXPECT_TRUE(rig.move().hideWhenIdle);
  EXPECT_EQ(rig.move().alpha, 0);
}

TEST_F(TouchSteps, ResetNeedsALockedPad) {
  store.values["lock.vpad"] = 0;
  start();
  EXPECT_TRUE(rig.move().floating);
  rig.move().stick.x += 30.0f;
  // A floating pad is left alone by the reset, so the stick keeps its offset of 30.
  rig.gameInput.resetTouchJoysticks();
  EXPECT_FLOAT_EQ(rig.move().stick.x, moveHome.x + 30.0f);
}

TEST(TouchInit, NoTouchControlLogsAndCreatesNothing) {
  test::IntStore store;
  test::LogCapture log(core::LOG_DEBUG);
  input::GameInput gameInput;
  gameInput.init();
  EXPECT_EQ(log.count("No touch available!!!"), 1);
  EXPECT_EQ(gameInput.swipeDetector(), nullptr);
  // An update must also get by without touch controls, and it creates no detector later on.
  gameInput.update();
  EXPECT_EQ(gameInput.pinchDetector(), nullptr);
}

} // namespace
