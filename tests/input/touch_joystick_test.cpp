// Touch joysticks: layout from the display, regions, capture rules by mode, banner and scale watchers, the bridge.
#include <gtest/gtest.h>

#include <cmath>

#include "core/game_thread.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/config_home.h"
#include "support/int_store.h"
#include "support/settings_support.h"
#include "touch_rig.h"

namespace {

using touch_test::TouchRig;

// Screen, settings and expected result of one layout. The expected numbers are worked out for the
// rig's 960 × 540 window, so a different window size would invalidate the whole table.
struct LayoutCase {
  const char *name;
  int density;
  float diagonal;
  int percents;
  int inputType;
  // Both joysticks move by the larger side inset, which keeps the pair symmetric: with 10 on the
  // left and 30 on the right, the right centre goes from 856.875 to 826.875 and the left from
  // 103.125 to 133.125. The bottom inset of 12 takes y from 436.875 to 424.875. The regions do not
  // follow the insets.
  float insetLeft, insetRight, insetBottom;
  // At density 240 the rows start from 82.5 and multiply by the percents and by a step for the
  // diagonal: 6 inches gives 82.5 × 1.15 = 94.875, 8 inches 82.5 × 1.25 = 103.125, while 5 inches
  // still has no step.
  float radius;
  // A centre stands a radius plus a quarter-radius margin from its side and bottom edges. For 82.5
  // that is 103.125, so x = 960 − 103.125 = 856.875 and y = 540 − 103.125 = 436.875.
  VECTOR2 right, left;
  // Whole region values: right min x, min y, max x, max y; left the same.
  int rightRegion[4];
  // Regions are stored as ints with the fraction dropped. The default right edge is 960 − 20.625 =
  // 939.375, stored as 939. In type 5 the outer edges reach one radius past the screen: 960 + 82.5
  // is stored as 1042, and −82.5 as −82, so the cut goes towards zero.
  int leftRegion[4];
};

// One row per case: name, density, diagonal, percents, input type, insets (left, right, bottom),
// radius, right and left centres, right and left regions.
// clang-format off
const LayoutCase layoutCases[] = {
    {"phone_default", 240, 4.5f, 100, 1, 0, 0, 0, 82.5f, {856.875f, 436.875f}, {103.125f, 436.875f}, {510, 111, 939, 519}, {20, 111, 449, 519}},
    {"six_inches_scale_1_15", 240, 6.0f, 100, 1, 0, 0, 0, 94.875f, {841.40625f, 421.40625f}, {118.59375f, 421.40625f}, {515, 128, 936, 516}, {23, 128, 444, 516}},
    {"eight_inches_scale_1_25", 240, 8.0f, 100, 1, 0, 0, 0, 103.125f, {831.09375f, 411.09375f}, {128.90625f, 411.09375f}, {518, 139, 934, 514}, {25, 139, 441, 514}},
    {"five_inches_unscaled", 240, 5.0f, 100, 1, 0, 0, 0, 82.5f, {856.875f, 436.875f}, {103.125f, 436.875f}, {510, 111, 939, 519}, {20, 111, 449, 519}},
    {"half_size", 240, 4.5f, 50, 1, 0, 0, 0, 41.25f, {908.4375f, 488.4375f}, {51.5625f, 488.4375f}, {495, 55, 949, 529}, {10, 55, 464, 529}},
    {"insets_larger_side_and_bottom", 240, 4.5f, 100, 1, 10, 30, 12, 82.5f, {826.875f, 424.875f}, {133.125f, 424.875f}, {510, 111, 939, 519}, {20, 111, 449, 519}},
    {"type_5_regions_past_the_edges", 240, 4.5f, 100, 5, 0, 0, 0, 82.5f, {856.875f, 436.875f}, {103.125f, 436.875f}, {510, 111, 1042, 622}, {-82, 111, 449, 622}},
};
// clang-format on

class Layout : public ::testing::TestWithParam<LayoutCase> {};

// Runs the real start sequence for one row and compares both the joystick objects and the region
// values written to the store.
TEST_P(Layout, RadiusCentresAndRegions) {
  const LayoutCase &c = GetParam();
  test::IntStore store;
  store.values["joystic.scale.percents"] = c.percents;
  store.values["TypeInput"] = c.inputType;
  TouchRig rig;
  input::TouchScreen &screen = rig.touch().screen;
  // The screen has to be filled in before start, because the layout is computed during start from
  // whatever display and insets are set by then.
  screen.display.density = static_cast<unsigned short>(c.density);
  screen.display.diagonal = c.diagonal;
  screen.insetLeft = c.insetLeft;
  screen.insetRight = c.insetRight;
  screen.insetBottom = c.insetBottom;
  rig.start();

  // Stops here if there was no layout, since the accessors below dereference the joystick pointers
  // without a check.
  ASSERT_TRUE(rig.touch().joysticksLaidOut());
  input::TouchJoystick &right = rig.shoot();
  input::TouchJoystick &left = rig.move();
  EXPECT_EQ(right.side, 1);
  EXPECT_FLOAT_EQ(right.radius, c.radius);
  EXPECT_FLOAT_EQ(right.home.x, c.right.x);
  EXPECT_FLOAT_EQ(right.home.y, c.right.y);
  EXPECT_FLOAT_EQ(left.home.x, c.left.x);
  EXPECT_FLOAT_EQ(left.home.y, c.left.y);
  // After a layout the base and the stick both rest on the home centre. One coordinate of each is
  // sampled.
  EXPECT_FLOAT_EQ(left.base.x, left.home.x);
  EXPECT_FLOAT_EQ(left.stick.y, left.home.y);
  const char *names[4] = {"min.x", "min.y", "max.x", "max.y"};
  for (int i = 0; i < 4; ++i) {
    // Indexing a key that was never written yields 0. No row expects 0, so a region value that was
    // not saved fails here instead of passing unnoticed.
    EXPECT_EQ(store.values[std::string("temp.r.joystic.") + names[i]], c.rightRegion[i]) << names[i];
    EXPECT_EQ(store.values[std::string("temp.l.joystic.") + names[i]], c.leftRegion[i]) << names[i];
  }
}

// The row's name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(TouchJoysticks, Layout, ::testing::ValuesIn(layoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Checks the margin from the edges inwards, without the table: 960 − (856.875 + 82.5) = 20.625,
// which is 82.5 / 4.
TEST(TouchLayout, PhoneDefaultMarginIsAQuarterRadius) {
  test::IntStore store;
  TouchRig rig;
  rig.start();
  // m = 20.625: the right joystick's edge stands m from the right and bottom screen edges.
  EXPECT_FLOAT_EQ(960.0f - (rig.shoot().home.x + rig.shoot().radius), 20.625f);
  EXPECT_FLOAT_EQ(540.0f - (rig.shoot().home.y + rig.shoot().radius), 20.625f);
}

// What each input type switches on. The moveOnRight flag is separate from the active flags: in
// type 2 the move joystick is inactive and still holds the right side, while the active shoot
// joystick stands on the left.
struct ConfigCase {
  const char *name;
  int inputType;
  bool moveActive, shootActive, moveOnRight;
};

class Configuration : public ::testing::TestWithParam<ConfigCase> {};

// Both joysticks exist in each of these types, even when inactive, so their sides can be read.
// Only the active ones save their place to the store.
TEST_P(Configuration, ActiveJoysticksAndSides) {
  const ConfigCase &c = GetParam();
  test::IntStore store;
  store.values["TypeInput"] = c.inputType;
  TouchRig rig;
  rig.start();
  EXPECT_EQ(rig.move().active, c.moveActive);
  EXPECT_EQ(rig.shoot().active, c.shootActive);
  EXPECT_EQ(rig.move().side, c.moveOnRight ? 1 : 0);
  EXPECT_EQ(rig.shoot().side, c.moveOnRight ? 0 : 1);
  EXPECT_GT(c.moveOnRight ? rig.move().base.x : rig.shoot().base.x, 480.0f) << "the right-hand one is on the right";
  // Uses count and not indexing, because indexing would create the missing key and hide the
  // difference between "not saved" and "saved as 0".
  EXPECT_EQ(store.values.count("temp.moveJoystick.center.x"), c.moveActive ? 1u : 0u);
  EXPECT_EQ(store.values.count("temp.shootJoystick.r"), c.shootActive ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(TouchJoysticks, Configuration,
                         ::testing::Values(ConfigCase{"move_only", 0, true, false, false},
                                           ConfigCase{"both", 1, true, true, false},
                                           ConfigCase{"move_on_the_right", 2, false, true, true},
                                           ConfigCase{"neither_3", 3, false, false, false},
                                           ConfigCase{"neither_4", 4, false, false, false},
                                           ConfigCase{"both_hybrid", 5, true, true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// A 1920 × 1080 window at scale 2 is laid out as 960 × 540, and the saved values are multiplied
// back by 2. The fraction is dropped after the multiplication: 2 × 436.875 = 873.75 is saved as
// 873, whereas cutting first would give 872.
TEST(TouchConfiguration, SavedLayoutIsInWindowPixels) {
  test::IntStore store;
  TouchRig rig;
  input::TouchScreen &screen = rig.touch().screen;
  screen.width = 1920.0f;
  screen.height = 1080.0f;
  screen.scaleFactor = 2.0f;
  rig.start();
  EXPECT_EQ(store.values["temp.shootJoystick.center.x"], 1713) << "2 x 856.875";
  EXPECT_EQ(store.values["temp.shootJoystick.center.y"], 873);
  EXPECT_EQ(store.values["temp.shootJoystick.r"], 165);
}

// The default rig (type 1, locked pad) with the joystick modes set per case.
class Capture : public ::testing::Test {
protected:
  // Remembers the shoot joystick's home after the first layout. The tests give touches as offsets
  // from it, so it must be read before any of them moves the joystick.
  void SetUp() override {
    rig.start();
    centre = rig.shoot().home;
  }
  input::TouchJoystick &shoot() { return rig.shoot(); }

  // The store is declared before the rig, so it already exists when the rig is built and outlives
  // it on the way down.
  test::IntStore store;
  TouchRig rig;
  VECTOR2 centre;
};

// The limit is 0.7 × 82.5 = 57.75, so a touch 60 away misses although it lies inside the drawn
// radius, and one 55 away is taken. A move of the captured pointer is still reported as handled,
// though it shifts nothing.
TEST_F(Capture, ButtonModeTouchRadiusIsSevenTenths) {
  shoot().buttonMode = true;
  EXPECT_FALSE(shoot().onTouchBegin(TouchRig::event(1, centre.x + 60.0f, centre.y))) << "57.75 is the limit";
  EXPECT_FALSE(shoot().holdsPointer());
  EXPECT_TRUE(shoot().onTouchBegin(TouchRig::event(1, centre.x + 55.0f, centre.y)));
  EXPECT_TRUE(shoot().holdsPointer());
  EXPECT_FLOAT_EQ(shoot().stick.x, centre.x) << "a button's stick does not move";
  EXPECT_TRUE(shoot().onTouchMove(TouchRig::event(1, centre.x + 30.0f, centre.y)));
  EXPECT_FLOAT_EQ(shoot().stick.x, centre.x);
}

// The mode is derived from settings, so a changed value shows up only after a reconfiguration. The
// second half goes through reloadSettings alone, which proves that the game input passes the
// change on to the touch control.
TEST_F(Capture, ButtonModeComesFromAutoAimOutsideManualMode) {
  store.values["aim.enabled"] = 1;
  store.values["scrambled.aim.when_manual"] = 0;
  rig.touch().configureJoysticks();
  EXPECT_TRUE(shoot().buttonMode);
  store.values["TypeInput"] = 5;
  rig.gameInput.reloadSettings();
  EXPECT_FALSE(shoot().buttonMode) << "never in type 5";
}

// One touch on a joystick whose mode flags are set by hand. All positions are offsets from home,
// so a row stays readable whatever the layout gives.
struct ModeCase {
  const char *name;
  bool floating, hybrid;
  VECTOR2 touch; // offset from the home centre
  bool taken;
  VECTOR2 base, stick; // offsets from the home centre after the touch
};

class Modes : public Capture, public ::testing::WithParamInterface<ModeCase> {};

// Covers the first touch only, with no move after it. A refused touch must leave the pointer, the
// base and the stick as they were.
TEST_P(Modes, TouchMovesBaseOrStick) {
  const ModeCase &c = GetParam();
  shoot().floating = c.floating;
  shoot().hybridReturn = c.hybrid;
  EXPECT_EQ(shoot().onTouchBegin(TouchRig::event(7, centre.x + c.touch.x, centre.y + c.touch.y)), c.taken);
  EXPECT_EQ(shoot().holdsPointer(), c.taken);
  EXPECT_FLOAT_EQ(shoot().base.x - centre.x, c.base.x);
  EXPECT_FLOAT_EQ(shoot().base.y - centre.y, c.base.y);
  EXPECT_FLOAT_EQ(shoot().stick.x - centre.x, c.stick.x);
  EXPECT_FLOAT_EQ(shoot().stick.y - centre.y, c.stick.y);
}

// The right region runs x 510 … 939, y 111 … 519; the home centre is (856.875, 436.875), radius 82.5.
INSTANTIATE_TEST_SUITE_P(
    TouchJoysticks, Modes,
    ::testing::Values(
        ModeCase{"locked_inside_moves_stick", false, false, {30, 10}, true, {0, 0}, {30, 10}},
        ModeCase{"locked_outside_ignored", false, false, {-200, -150}, false, {0, 0}, {0, 0}},
        ModeCase{"floating_inside_moves_only_stick", true, false, {30, 10}, true, {0, 0}, {30, 10}},
        ModeCase{"floating_outside_moves_base", true, false, {-200, -150}, true, {-200, -150}, {-200, -150}},
        ModeCase{"floating_outside_region_ignored", true, false, {-500, -150}, false, {0, 0}, {0, 0}},
        ModeCase{"hybrid_inside_moves_only_base", false, true, {-30, -10}, true, {-30, -10}, {0, 0}},
        ModeCase{"hybrid_outside_moves_base", false, true, {-200, -150}, true, {-200, -150}, {-200, -150}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(Capture, HybridInsideBaseIsKeptInsideTheRegion) {
  // A touch 30 right of the centre would put the base past max x − r (939 − 82.5): it stops there.
  shoot().hybridReturn = true;
  ASSERT_TRUE(shoot().onTouchBegin(TouchRig::event(7, centre.x + 30.0f, centre.y)));
  // The limit uses the stored whole number 939, so the base stops at 856.5, slightly left of its
  // home at 856.875. With the uncut edge of 939.375 it would have stopped exactly at home.
  EXPECT_FLOAT_EQ(shoot().base.x, 939.0f - 82.5f);
  EXPECT_FLOAT_EQ(shoot().stick.x, centre.x) << "the stick waits for the first move";
  ASSERT_TRUE(shoot().onTouchMove(TouchRig::event(7, centre.x + 40.0f, centre.y)));
  EXPECT_FLOAT_EQ(shoot().stick.x, centre.x + 40.0f);
}

// The point (700, 300) is inside the region but beyond the radius, where a floating joystick would
// normally jump to the finger. The game is asked once whether a menu lies there, and a yes leaves
// the touch to others.
TEST_F(Capture, OutsideOnTheMenuIsNotTaken) {
  shoot().floating = true;
  rig.game.overMenu = true;
  EXPECT_FALSE(shoot().onTouchBegin(TouchRig::event(7, 700.0f, 300.0f)));
  ASSERT_EQ(rig.game.menuQueries.size(), 1u);
  EXPECT_FLOAT_EQ(rig.game.menuQueries[0].x, 700.0f);
}

// While pointer 1 is held, begin, move and end of pointer 2 all return false and change nothing.
// Ownership goes by pointer id, not by position: the first finger keeps working afterwards.
TEST_F(Capture, SecondTouchIsIgnored) {
  ASSERT_TRUE(rig.begin(1, centre.x + 10.0f, centre.y));
  EXPECT_FALSE(shoot().onTouchBegin(TouchRig::event(2, centre.x - 20.0f, centre.y)));
  EXPECT_FLOAT_EQ(shoot().stick.x, centre.x + 10.0f);
  EXPECT_FALSE(shoot().onTouchMove(TouchRig::event(2, centre.x + 50.0f, centre.y)));
  EXPECT_FALSE(shoot().onTouchEnd(TouchRig::event(2, centre.x, centre.y)));
  EXPECT_EQ(shoot().pointer, (input::PointerId{1, 0}));
  EXPECT_TRUE(shoot().onTouchMove(TouchRig::event(1, centre.x + 50.0f, centre.y)));
  EXPECT_TRUE(shoot().onTouchEnd(TouchRig::event(1, centre.x + 50.0f, centre.y)));
  EXPECT_FALSE(shoot().holdsPointer());
  EXPECT_FLOAT_EQ(shoot().stick.x, centre.x) << "released: back to the base";
}

// Losing the hero in mid-touch releases the joystick on the next event, even though that event
// belongs to the captured pointer. No new touch is taken until there is a hero again.
TEST_F(Capture, NoGameplayDropsThePointer) {
  ASSERT_TRUE(rig.begin(1, centre.x, centre.y));
  rig.game.hasHero = false;
  EXPECT_FALSE(shoot().onTouchMove(TouchRig::event(1, centre.x + 5.0f, centre.y)));
  EXPECT_FALSE(shoot().holdsPointer());
  EXPECT_FALSE(shoot().onTouchBegin(TouchRig::event(2, centre.x, centre.y)));
  EXPECT_FALSE(shoot().isVisible());
}

// Switching the option sets alpha at once, to 0 or 255. Capture and release only choose the fade
// step, positive to appear and negative to vanish; no frame is run here, so alpha in mid-fade is
// not checked.
TEST_F(Capture, HideWhenIdleFades) {
  shoot().setHideWhenUnused(true);
  EXPECT_EQ(shoot().alpha, 0);
  ASSERT_TRUE(rig.begin(1, centre.x, centre.y));
  EXPECT_EQ(shoot().fadeStep, 30);
  shoot().release();
  EXPECT_EQ(shoot().fadeStep, -5);
  shoot().setHideWhenUnused(false);
  EXPECT_EQ(shoot().alpha, 255);
}

// Releasing leaves the base under the finger and arms a return. The task has to be in the game's
// queue by the time the touch end returns, because runTasks follows at once and must find exactly
// one. Running it brings base and stick home and clears the timer id.
TEST_F(Capture, HybridReturnHomeRunsAsAPostedTask) {
  shoot().hybridReturn = true;
  ASSERT_TRUE(rig.begin(1, 700.0f, 300.0f));
  ASSERT_TRUE(rig.end(1, 720.0f, 300.0f));
  EXPECT_FLOAT_EQ(shoot().base.x, 700.0f) << "not before the game loop runs the task";
  EXPECT_NE(shoot().returnTimerId, 0u);
  SCRIPT script;
  EXPECT_EQ(rig.game.runTasks(script), 1);
  EXPECT_FLOAT_EQ(shoot().base.x, centre.x);
  EXPECT_FLOAT_EQ(shoot().stick.y, centre.y);
  EXPECT_EQ(shoot().returnTimerId, 0u);
}

// The result of runTasks is left unchecked on purpose: the old task may be gone or may run and do
// nothing. What counts is that the base stays under the new finger.
TEST_F(Capture, ANewTouchCancelsThePendingReturn) {
  shoot().hybridReturn = true;
  ASSERT_TRUE(rig.begin(1, 700.0f, 300.0f));
  ASSERT_TRUE(rig.end(1, 700.0f, 300.0f));
  ASSERT_TRUE(rig.begin(2, 700.0f, 300.0f));
  SCRIPT script;
  rig.game.runTasks(script);
  EXPECT_FLOAT_EQ(shoot().base.x, 700.0f) << "the finger is back: the base stays with it";
}

TEST_F(Capture, SwapExchangesSidesAndHomes) {
  input::TouchJoystick &move = rig.move();
  const VECTOR2 moveHome = move.home;
  rig.touch().swapJoysticks(move, shoot());
  EXPECT_EQ(move.side, 1);
  EXPECT_FLOAT_EQ(move.base.x, centre.x);
  EXPECT_FLOAT_EQ(shoot().stick.x, moveHome.x);
}

// The point (400, 200) lies in the left region, but a locked joystick takes touches only within
// its radius, so this one falls through to the mouse. The refused second pointer adds no button
// event. Cancel finds the joystick by pointer id, which is why its coordinates can be 0, 0.
TEST_F(Capture, MouseBridgeTakesTheTouchesNoJoystickTook) {
  touch_test::RecordingMouse *mouse = rig.handler.mouse;
  ASSERT_TRUE(rig.begin(3, 400.0f, 200.0f));
  EXPECT_FLOAT_EQ(mouse->x, 400.0f);
  EXPECT_TRUE(rig.begin(4, 410.0f, 200.0f) == false) << "the bridge holds one pointer";
  ASSERT_TRUE(rig.moveTo(3, 420.0f, 210.0f));
  EXPECT_FLOAT_EQ(mouse->y, 210.0f);
  ASSERT_TRUE(rig.end(3, 430.0f, 220.0f));
  EXPECT_EQ(mouse->events(), (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}, {1, 1}}));
  ASSERT_TRUE(rig.begin(5, centre.x, centre.y));
  EXPECT_TRUE(shoot().holdsPointer());
  EXPECT_EQ(mouse->events().size(), 3u) << "a joystick's touch never reaches the mouse";
  EXPECT_TRUE(rig.touch().handleTouch(input::TouchControl::Cancel, TouchRig::event(5, 0, 0)));
  EXPECT_FALSE(shoot().holdsPointer());
}

TEST(TouchBridge, WithoutMouseControlTouchesAreNotTaken) {
  test::IntStore store;
  TouchRig rig(false);
  rig.start();
  EXPECT_FALSE(rig.begin(3, 400.0f, 200.0f));
}

// Presence is read during start, so it must be cleared before. The rig's move and shoot helpers
// cannot be used here, as they would dereference the null pointer.
TEST(TouchControl, AbsentControlCreatesNothing) {
  test::IntStore store;
  TouchRig rig;
  rig.touch().present = 0;
  rig.start();
  EXPECT_EQ(rig.touch().moveJoystick(), nullptr);
  EXPECT_FALSE(rig.touch().joysticksLaidOut());
}

// Watched settings go through the registry's triggers, fired once per frame.
class Watched : public ::testing::Test {
protected:
  // The rig is created here and not as a plain member, so that the key material and the game
  // thread are set before it starts.
  void SetUp() override {
    test_support::useTestKeyMaterial();
    core::setGameThread();
    rig = std::make_unique<TouchRig>();
    rig->start();
  }
  void TearDown() override {
    // The rig goes first, while the registry is alive and this thread still counts as the game
    // thread.
    rig.reset();
    core::clearGameThread();
  }

  test::ConfigHome home;
  core::Registry registry{[](core::Registry *r) { return std::make_unique<core::MemoryRegistryPrivate>(r); }};
  std::unique_ptr<TouchRig> rig;
};

// The stored region bottom falls from 519 to 469, and the saved centre is int(436.875 − 50) = 386.
// Setting the value alone does nothing; the joysticks move when the triggers fire.
TEST_F(Watched, BannerLiftsBothJoysticks) {
  const VECTOR2 move = rig->move().home;
  const VECTOR2 shoot = rig->shoot().home;
  registry.setInt("temp.banner.height", 50);
  registry.fireTriggers();
  EXPECT_FLOAT_EQ(rig->move().home.y, move.y - 50.0f);
  EXPECT_FLOAT_EQ(rig->move().base.y, move.y - 50.0f);
  EXPECT_FLOAT_EQ(rig->shoot().stick.y, shoot.y - 50.0f);
  EXPECT_FLOAT_EQ(rig->shoot().base.x, shoot.x);
  EXPECT_EQ(registry.getInt("temp.r.joystic.max.y", 0), 469);
  EXPECT_EQ(registry.getInt("temp.l.joystic.max.y", 0), 469);
  EXPECT_EQ(registry.getInt("temp.moveJoystick.center.y", 0), int(move.y - 50.0f));
  registry.setInt("temp.banner.height", 0);
  registry.fireTriggers();
  EXPECT_FLOAT_EQ(rig->move().home.y, move.y - 50.0f) << "no banner moves nothing back";
}

// At 200 percent the radius is 165 and the margin 165 / 4 = 41.25, which puts the centre at
// 753.75. The change arrives through the trigger, with no new start.
TEST_F(Watched, ScaleChangeLaysOutAgain) {
  registry.setInt("joystic.scale.percents", 200);
  registry.fireTriggers();
  EXPECT_FLOAT_EQ(rig->shoot().radius, 165.0f);
  EXPECT_FLOAT_EQ(rig->shoot().home.x, 960.0f - 165.0f - 41.25f);
}

} // namespace
