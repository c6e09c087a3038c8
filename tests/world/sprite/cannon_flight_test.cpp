// CANNON: ground contact and bouncing, leaving the world, collisions on long steps, homing and lost goals.
#include <string>
#include <vector>

#include "world/sprite/cannon.h"
#include "world/sprite/sprite_motion_fixture.h"

namespace {

using namespace world_test;

// A shell that keeps the animations it is told to start.
class Shell : public CANNON {
public:
  // The launch speeds are not set here. They start as CANNON leaves them, and shell() fills them
  // in after construction.
  Shell(VID *image, const VECTOR &at, ANGLE dir) : CANNON(image, at, dir, nullptr) {}
  // Replaces the base animation change with a bare assignment, so the number a shell was told to
  // play can be read straight back from animation. IsDying() still answers from that state: the
  // tests put a shell into death by writing 15 to it.
  void ChangeAnimation(int anim, bool, bool) override {
    animation = anim;
    started.push_back(anim);
  }
  std::vector<int> started;
};

class CannonFlight : public MotionAt<20> {
protected:
  CannonFlight() { map.createHeightGrids(); }
  // A flying image of class 5; the impact animations 11 and 12 call the script functions 11 and 12.
  VID *shellImage(std::uint32_t options = 0, std::uint32_t third = 0, std::int32_t collision = 0) {
    VidSpec spec;
    // Bit 0 is added to the default state, not put in its place. StillImageStaysPut clears this
    // same bit and the shell then no longer moves at all.
    spec.state |= 1u;
    spec.options = options;
    spec.collision = collision;
    spec.halfWidth = 2.0f;
    spec.halfHeight = 2.0f;
    spec.height = 4.0f;
    spec.spriteClass = image_class::Cannon;
    // The counter gives each image of a test its own number, starting at 1.
    // VanishedGoalLeavesItsLastPosition takes number 40 by hand, which the counter does not reach
    // there.
    VID *v = still(next++, spec);
    // VidSpec carries only the first two option words, so the third has to be written to the
    // finished image.
    v->options2 = third;
    // The index is the animation and the value the script function. Keeping both equal lets a test
    // read script().count(11) as the number of times impact animation 11 was played.
    v->scriptEvents[11] = 11;
    v->scriptEvents[12] = 12;
    return v;
  }
  // By default a shell faces larger x and stands still. The vertical speed is positive upwards, so
  // a negative value makes it sink towards the ground.
  Shell *shell(VID *image, VECTOR at, ANGLE dir = ANGLE(64), float speed = 0.0f, float vertical = 0.0f) {
    auto *s = new Shell(image, at, dir);
    s->speed = speed;
    s->verticalSpeed = vertical;
    return s;
  }
  // Raises every cell of the grid column that holds x.
  void wallAt(float x, std::int16_t height = 100) {
    // Columns are 8 units wide, so x = 110 gives column 13, which covers 104 up to 112. The whole
    // column rises, not just the point, and x must lie on the map because the index is used as it
    // is.
    const int column = int(x) / 8;
    // Raising all rows makes the wall run across the full map, so a shell flying along x meets it
    // whatever its y is.
    for (int row = 0; row < map.gridRows; ++row)
      map.heightGrid[std::size_t(column + row * map.gridColumns)] = height;
  }
  void step(SPRITE *s, std::uint32_t ms) { tact(s, ms); }

  int next = 1;
};

// One shell, one 100 ms step and what is left of it. The first group of fields sets up the flight,
// the second states the outcome.
struct ContactCase {
  const char *name;
  std::uint32_t options;
  std::uint32_t third;
  // The shell starts in animation 15, so it is already dying when it touches something.
  bool dying;
  bool wall;
  float vertical;
  // Expected afterwards.
  float verticalAfter;
  // Whether the contact itself ends the shell. The test also accepts a shell that was dying
  // beforehand.
  bool dead;
  int shot; // impact animation played, 0 for none
  // Turning back means half a circle, from direction 64 to 192.
  bool turned;
  float x; // where it is: 100 kept its place, 110 went on to the new point on the ground
  float z;
};

// Bit of the first option word that lets a shell survive a contact by bouncing. The table shows
// that bits of the third word can override it on the floor.
constexpr std::uint32_t Bounces = 1u << 28;

class CannonContact : public CannonFlight, public ::testing::WithParamInterface<ContactCase> {};

// The shell flies 0.1 × 100 = 10 units, from x = 100 to 110. With a wall, that end point lies in
// the raised column 104 to 112, whose height of 20 is above the shell at z = 0. Without one, only
// the vertical speed brings it into contact with the floor.
TEST_P(CannonContact, GroundDecides) {
  const ContactCase &c = GetParam();
  // A wall stands one step ahead; the floor is flat and the shell sits on it.
  if (c.wall)
    wallAt(110.0f, 20);
  Shell *s = shell(shellImage(c.options, c.third), VECTOR{100.0f, 300.0f, 0.0f}, ANGLE(64), 0.1f, c.vertical);
  // Written directly, so the shell is dying before the step without having played an impact.
  if (c.dying)
    s->animation = 15;
  step(s, 100);
  EXPECT_FLOAT_EQ(s->verticalSpeed, c.verticalAfter);
  EXPECT_EQ(s->IsDying(), c.dead || c.dying);
  // Both counters are checked on every row, so a wall impact (11) that also set off the floor
  // impact (12) would fail, and a row with shot 0 demands that neither was called.
  EXPECT_EQ(script().count(11), c.shot == 11 ? 1 : 0);
  EXPECT_EQ(script().count(12), c.shot == 12 ? 1 : 0);
  EXPECT_EQ(s->direction.value, c.turned ? 192 : 64);
  EXPECT_FLOAT_EQ(s->position.x, c.x);
  EXPECT_FLOAT_EQ(s->position.z, c.z);
}

// The rows work in pairs that differ in one input. A fall at 0.1 bounces and comes back at 0.05,
// while one at 0.01 dies without an impact animation. Bit 0x80000 kills on the floor despite
// Bounces. Bit 0x1000 acts at walls: the shell turns back there even without Bounces, yet still
// dies on the floor with it. A plain shell that hits the wall ends on top of it, at x = 110 and z
// = 20.
INSTANTIATE_TEST_SUITE_P(
    Table, CannonContact,
    ::testing::Values(
        ContactCase{"BouncesUpAtHalfSpeed", Bounces, 0, false, false, -0.1f, 0.05f, false, 12, false, 100, 0},
        ContactCase{"TooSlowToBounceDies", Bounces, 0, false, false, -0.01f, 0.0f, true, 0, false, 110, 0},
        ContactCase{"BouncesOffAWall", Bounces, 0, false, true, 0.0f, 0.0f, false, 11, true, 100, 0},
        ContactCase{"PlainShellDiesOnTheFloor", 0, 0, false, false, -0.1f, 0.0f, true, 12, false, 110, 0},
        ContactCase{"PlainShellDiesAtAWall", 0, 0, false, true, 0.0f, 0.0f, true, 11, false, 110, 20},
        ContactCase{"ImpactKillsOnTheFloor", Bounces, 0x80000, false, false, -0.1f, 0.0f, true, 12, false, 100, 0},
        ContactCase{"ExplodesAtWallTurnsBack", 0, 0x1000, false, true, 0.0f, 0.0f, false, 11, true, 100, 0},
        ContactCase{"ExplodesAtWallDiesOnTheFloor", Bounces, 0x1000, false, false, -0.1f, 0.0f, true, 12, false, 110,
                    0},
        ContactCase{"DyingStopsQuietlyOnTheFloor", Bounces, 0, true, false, -0.1f, 0.0f, true, 0, false, 100, 0},
        ContactCase{"DyingAtAWallStillExplodes", Bounces, 0, true, true, 0.0f, 0.0f, true, 11, false, 100, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Both speed components are halved, 0.1 to 0.05 and 0.02 to 0.01. The climb during the step is
// only 0.02 × 100 = 2 units against a wall of 20.
TEST_F(CannonFlight, WallHitHalvesTheSpeedOfAShellThatExplodesThere) {
  wallAt(110.0f, 20);
  Shell *s = shell(shellImage(0, 0x1000), VECTOR{100.0f, 300.0f, 0.0f}, ANGLE(64), 0.1f, 0.02f);
  // The shell starts level with the ground, so its own climb does not clear the wall.
  step(s, 100);
  EXPECT_FLOAT_EQ(s->speed, 0.05f);
  EXPECT_FLOAT_EQ(s->verticalSpeed, 0.01f);
}

// With 0x40000 added to 0x80000 the impact script gets the shell as both parties. The horizontal
// speed is 0, so the floor is the only thing it can hit.
TEST_F(CannonFlight, ImpactAimedAtItselfWhenTheImageAsks) {
  Shell *s = shell(shellImage(0, 0x80000 | 0x40000), VECTOR{100.0f, 300.0f, 0.0f}, ANGLE(64), 0.0f, -0.1f);
  step(s, 100);
  // Has to stop the test on failure, because calls.back() needs a recorded call.
  ASSERT_EQ(script().count(12), 1);
  EXPECT_EQ(script().calls.back().self, s);
  EXPECT_EQ(script().calls.back().other, s);
}

// A start point outside the map and a direction leading further out, with the expected fate after
// one step.
struct LeaveCase {
  const char *name;
  VECTOR from;
  ANGLE dir;
  std::uint32_t options;
  bool dies;
};

class CannonLeavesTheWorld : public CannonFlight, public ::testing::WithParamInterface<LeaveCase> {};

// Each shell flies 10 units outwards, so it ends 150 or 250 units beyond its edge: -140 becomes
// -150, and 1264 becomes 1274 on a map 1024 wide. The limit is thus only pinned to lie between
// those two distances. Height 50 keeps the ground out of it.
TEST_P(CannonLeavesTheWorld, LostOnlyFarOutside) {
  const LeaveCase &c = GetParam();
  // The start points in the table are worked out from this map size, so another size would make
  // the rows meaningless.
  ASSERT_EQ(map.getWidth(), 1024.0f);
  ASSERT_EQ(map.getHeight(), 768.0f);
  Shell *s = shell(shellImage(c.options), c.from, c.dir, 0.1f);
  step(s, 100);
  EXPECT_EQ(s->IsDying(), c.dies);
  // Every direction used moves the shell along a single axis, so the sum of x and y changes
  // whichever side it leaves by.
  EXPECT_NE(s->position.x + s->position.y, c.from.x + c.from.y) << "it flew its step";
}

// Each side has a near and a far row. The last row repeats the far left one with option bit 1 set,
// and that shell survives.
INSTANTIATE_TEST_SUITE_P(
    Sides, CannonLeavesTheWorld,
    ::testing::Values(LeaveCase{"Left150", {-140.0f, 300.0f, 50.0f}, ANGLE(192), 0, false},
                      LeaveCase{"Left250", {-240.0f, 300.0f, 50.0f}, ANGLE(192), 0, true},
                      LeaveCase{"Top150", {300.0f, -140.0f, 50.0f}, ANGLE(0), 0, false},
                      LeaveCase{"Top250", {300.0f, -240.0f, 50.0f}, ANGLE(0), 0, true},
                      LeaveCase{"Right150", {1164.0f, 300.0f, 50.0f}, ANGLE(64), 0, false},
                      LeaveCase{"Right250", {1264.0f, 300.0f, 50.0f}, ANGLE(64), 0, true},
                      LeaveCase{"Bottom150", {300.0f, 908.0f, 50.0f}, ANGLE(128), 0, false},
                      LeaveCase{"Bottom250", {300.0f, 1008.0f, 50.0f}, ANGLE(128), 0, true},
                      LeaveCase{"FallingShellsAreNeverLost", {-240.0f, 300.0f, 50.0f}, ANGLE(192), 1u << 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// A flight from x = 100 with the place where it must end, either the tested point that hit or the
// full step.
struct StepCase {
  const char *name;
  float speed;
  float wallX; // 0 for none
  float stopX;
  bool dies;
};

class CannonLongStep : public CannonFlight, public ::testing::WithParamInterface<StepCase> {};

// Speed 0.8 covers 80 units and is tested at 120, 140 and 160 on the way; 0.4 covers 40 and is
// tested only at 120; 0.3 covers 30 with no point between. So a wall over 112 to 120 is jumped by
// the 30-unit step, although its middle at 115 would have touched, and the one over 104 to 112 is
// missed by the 40-unit step, as the footprint at 120 starts at 118.
TEST_P(CannonLongStep, TestsPointsOnTheWay) {
  const StepCase &c = GetParam();
  if (c.wallX != 0.0f)
    wallAt(c.wallX);
  // Collision mask 1 is set for this test only. At height 50 the shell is well above the floor but
  // below the default wall height of 100.
  Shell *s = shell(shellImage(0, 0, 1), VECTOR{100.0f, 300.0f, 50.0f}, ANGLE(64), c.speed);
  // Set by hand so that its removal by a hit can be seen; the last check wants it gone exactly
  // when the shell dies.
  s->flags |= SPRITE::F_MOVING;
  step(s, 100);
  EXPECT_FLOAT_EQ(s->position.x, c.stopX);
  EXPECT_EQ(s->IsDying(), c.dies);
  EXPECT_EQ((s->flags & SPRITE::F_MOVING) == 0, c.dies) << "a hit stops the shell";
}

// The shell's footprint reaches 2 units to each side; grid columns are 8 units wide.
INSTANTIATE_TEST_SUITE_P(Table, CannonLongStep,
                         ::testing::Values(StepCase{"FirstQuarter", 0.8f, 121.0f, 120.0f, true},
                                           StepCase{"Half", 0.8f, 140.0f, 140.0f, true},
                                           StepCase{"ThirdQuarter", 0.8f, 161.0f, 160.0f, true},
                                           StepCase{"ClearFlight", 0.8f, 0.0f, 180.0f, false},
                                           StepCase{"ShortStepTestsOnlyTheHalf", 0.4f, 110.0f, 140.0f, false},
                                           StepCase{"ShortStepStopsHalfWay", 0.4f, 121.0f, 120.0f, true},
                                           StepCase{"SmallStepJumpsTheWall", 0.3f, 116.0f, 130.0f, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct TurnCase {
  const char *name;
  VECTOR goal;
  bool dies;
};

class CannonUnguided : public CannonFlight, public ::testing::WithParamInterface<TurnCase> {};

// The shell faces larger x and stands still, so only the position of the goal decides. A goal 300
// units behind destroys it, one 300 units to the side does not, and neither does one behind at a
// horizontal distance of only 80.
TEST_P(CannonUnguided, GoalBehindDestroysTheShot) {
  const TurnCase &c = GetParam();
  VID *image = shellImage();
  image->turnRate = 0.1f;
  Shell *s = shell(image, VECTOR{500.0f, 300.0f, 50.0f}, ANGLE(64));
  // The command takes whole numbers, so goals in the table must have no fraction.
  s->Action(ACT_SET_GOAL_POINT, int(c.goal.x), int(c.goal.y), int(c.goal.z));
  step(s, 100);
  EXPECT_EQ(s->IsDying(), c.dies);
}

INSTANTIATE_TEST_SUITE_P(Table, CannonUnguided,
                         ::testing::Values(TurnCase{"Behind", {200.0f, 300.0f, 50.0f}, true},
                                           TurnCase{"Aside", {500.0f, 600.0f, 50.0f}, false},
                                           TurnCase{"BehindButNear", {420.0f, 300.0f, 200.0f}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(CannonFlight, VanishedGoalLeavesItsLastPosition) {
  Shell *s = shell(shellImage(), VECTOR{100.0f, 300.0f, 10.0f}, ANGLE(64), 0.1f);
  Mover *target = make(still(40), 150.0f, 300.0f, 10.0f);
  s->goal = target;
  // The goal was assigned directly, so the reference the shell holds is counted by hand.
  // RemoveReference gives exactly this one back.
  ++target->noRef;
  const int references = target->noRef;
  s->RemoveReference(target);
  ASSERT_NE(s->goal, nullptr);
  EXPECT_NE(s->goal, target);
  EXPECT_EQ(s->goal->noRef, 1);
  EXPECT_EQ(target->noRef, references - 1);
  EXPECT_FLOAT_EQ(s->goal->position.x, 150.0f);
  EXPECT_FLOAT_EQ(s->goal->position.y, 300.0f);
  target->position.x = 400.0f;
  // It flies on to the point and hits there.
  for (int i = 0; i < 10 && !s->IsDying(); ++i)
    step(s, 100);
  EXPECT_TRUE(s->IsDying());
  // The shell advances 10 units a step, so it may stop about one step away from the point.
  EXPECT_NEAR(s->position.x, 150.0f, 12.0f);
}

struct AnimationCase {
  const char *name;
  int before;
  std::uint32_t third;
  float z;
  float speed;
  int after;
};

class CannonFlightAnimation : public CannonFlight, public ::testing::WithParamInterface<AnimationCase> {};

// Sends the idle command to a shell in a given state and reads which animation it chose. Nothing
// is stepped, so z and speed are exactly those of the row.
TEST_P(CannonFlightAnimation, Command130) {
  const AnimationCase &c = GetParam();
  Shell *s = shell(shellImage(0, c.third), VECTOR{100.0f, 300.0f, c.z}, ANGLE(64), c.speed);
  s->animation = c.before;
  EXPECT_EQ(s->Action(ACT_IDLE, 0, 0, 0), 0);
  EXPECT_EQ(s->animation, c.after);
}

// The rows also fix the precedence. Death animation 15 stays even at z = -200, and at z = -101 a
// moving shell gets 16, not the flying animation 2. A standing shell falls back to 0 from 9 but
// keeps 3 and 10.
INSTANTIATE_TEST_SUITE_P(Table, CannonFlightAnimation,
                         ::testing::Values(AnimationCase{"AttackEndsInDeath", 8, 0, 0.0f, 0.0f, 15},
                                           AnimationCase{"KeptAttackStandsStill", 8, 0x10000, 0.0f, 0.0f, 0},
                                           AnimationCase{"FallenOffTheWorld", 0, 0, -101.0f, 0.5f, 16},
                                           AnimationCase{"Flying", 0, 0, 0.0f, 0.5f, 2},
                                           AnimationCase{"StandingAfterAnAction", 9, 0, 0.0f, 0.0f, 0},
                                           AnimationCase{"StandingKeepsTen", 10, 0, 0.0f, 0.0f, 10},
                                           AnimationCase{"StandingKeepsLowAnimations", 3, 0, 0.0f, 0.0f, 3},
                                           AnimationCase{"DyingUntouched", 15, 0, -200.0f, 0.5f, 15}),
                         [](const auto &info) { return std::string(info.param.name); });

// A positive bobAmplitude is a height held above the ground. Both shells would pass it within the
// step, from 6 up to 56 and from 60 down to 10, and both are stopped at 25.
TEST_F(CannonFlight, FlightHeightIsHeld) {
  VID *image = shellImage();
  image->bobAmplitude = 20.0f;
  wallAt(100.0f, 5);
  Shell *rising = shell(image, VECTOR{100.0f, 300.0f, 6.0f}, ANGLE(64), 0.0f, 0.5f);
  step(rising, 100);
  EXPECT_FLOAT_EQ(rising->position.z, 25.0f) << "ground 5 + flight height 20";
  EXPECT_EQ(rising->verticalSpeed, 0.0f);

  Shell *sinking = shell(image, VECTOR{100.0f, 300.0f, 60.0f}, ANGLE(64), 0.0f, -0.5f);
  step(sinking, 100);
  EXPECT_FLOAT_EQ(sinking->position.z, 25.0f);
}

// With a negative bobAmplitude and a turn rate of 999999, the falling shell turns by 32, an eighth
// of the circle, in one 10 ms step.
TEST_F(CannonFlight, FreeFallingDebrisTumbles) {
  VID *image = shellImage();
  image->bobAmplitude = -1.0f;
  image->turnRate = 999999.0f;
  Shell *s = shell(image, VECTOR{100.0f, 300.0f, 60.0f}, ANGLE(64), 0.0f, -0.01f);
  step(s, 10);
  EXPECT_EQ(s->direction.value, 96);
}

// Both speeds are non-zero, so a shell that did move would be 50 units further along x and 50
// lower.
TEST_F(CannonFlight, StillImageStaysPut) {
  VID *image = shellImage();
  image->state &= ~1u;
  Shell *s = shell(image, VECTOR{100.0f, 300.0f, 60.0f}, ANGLE(64), 0.5f, -0.5f);
  step(s, 100);
  EXPECT_FLOAT_EQ(s->position.x, 100.0f);
  EXPECT_FLOAT_EQ(s->position.z, 60.0f);
}

// Follows one guided shell through its phases, moved by SetCoor between them. Its horizontal speed
// is 0, so it stays 200 units from the goal until it is placed next to it.
TEST_F(CannonFlight, GuidedShotClimbsThenDescendsOntoItsGoal) {
  constants.gravity1 = 0.001f;
  VID *image = shellImage(1u << 27);
  image->speed2 = 0.05f;
  image->turnRate = 999999.0f;
  Shell *s = shell(image, VECTOR{100.0f, 300.0f, 0.0f}, ANGLE(64), 0.0f, 0.2f);
  s->cannonFlags = CANNON::F_CLIMBING;
  s->Action(ACT_SET_GOAL_POINT, 300, 300, 30);
  // Below its goal and still rising: gravity slows the climb.
  step(s, 10);
  // Gravity takes 0.001 × 10 ms = 0.01 off the initial 0.2.
  EXPECT_FLOAT_EQ(s->verticalSpeed, 0.19f);
  EXPECT_NE(s->cannonFlags & CANNON::F_CLIMBING, 0u);
  // Above the goal the climb ends.
  s->SetCoor(VECTOR{100.0f, 300.0f, 130.0f}, false);
  step(s, 10);
  EXPECT_EQ(s->cannonFlags & CANNON::F_CLIMBING, 0u);
  // Descending: a tenth of the slope to the goal, no steeper than the lower vertical speed.
  s->verticalSpeed = 0.0f;
  // From about 100 units above the goal and 200 away, a tenth of the slope is about -0.05, which
  // is where speed2 caps the descent.
  step(s, 10);
  EXPECT_FLOAT_EQ(s->verticalSpeed, -0.05f);
  s->SetCoor(VECTOR{100.0f, 300.0f, 40.0f}, false);
  step(s, 10);
  // The step first moves the shell with the old speed, 40 - 0.05 × 10 = 39.5, and then works out
  // the new speed from that height. The next check relies on this order.
  ASSERT_FLOAT_EQ(s->position.z, 39.5f);
  EXPECT_FLOAT_EQ(s->verticalSpeed, (30.0f - 39.5f) / 200.0f / 10.0f);
  // Close by, it hits.
  s->SetCoor(VECTOR{295.0f, 300.0f, 40.0f}, false);
  // The shell now hangs 5 units short of the goal and 10 above it, with no speed of its own.
  s->verticalSpeed = 0.0f;
  step(s, 10);
  EXPECT_TRUE(s->IsDying());
}

} // namespace
