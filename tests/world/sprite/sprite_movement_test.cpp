// Sprite movement: instant moves onto goals, headings, arrival, the height cut, push decay, running into
// sprites and moving the link chain.
#include <gtest/gtest.h>

#include <cmath>

#include "world/sprite/sprite_motion_fixture.h"

namespace world_test {
namespace {

// Moves sprites by clock tacts or direct SetCoor calls and compares where they end up, which flags
// stay set and what became of the goal. A goal is given with SetMoveMode, StartMove sets the
// sprite going, and a tact advances the clock and runs the move. Rows of one table share a world,
// so image numbers count up from row to row. Instant is a speed and acceleration so large that one
// 16 ms tact covers the whole way.
constexpr float Instant = 999999.0f;

class Movement : public MotionTest {};

// The line is tried at 100, 108, 116, 124 and 132. At 124 the blocker is 26 away, more than the 24
// of both half widths; at 132 it is 18 away, so the sprite ends there, on the first overlapping
// sample and not on the last free one.
TEST_F(Movement, InstantSpeedLandsOnTheGoalInOneTactOrStopsAtTheFirstBlocker) {
  struct Row {
    const char *name;
    bool blocker;
    float endX;
    bool blocked;
  };
  // Samples every 8 units from x 100; the blocker at 150 is met first at 132 (|150 - 132| < 12 + 12).
  const Row rows[] = {{"free line", false, 200.0f, false}, {"blocker on the line", true, 132.0f, true}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = mover(number++, {.collision = 1});
    image->speed = Instant;
    image->accel = Instant;
    Mover *s = make(image, 100, 100, 0, ANGLE(64));
    if (row.blocker)
      make(mover(number++, {.collision = 1}), 150, 100);
    s->SetMoveMode(1, new SPRITE(VECTOR{200, 100, 0}, ANGLE(), nullptr));
    ASSERT_TRUE(s->StartMove()) << row.name;
    tact(s, 16);
    EXPECT_FLOAT_EQ(s->position.x, row.endX) << row.name;
    EXPECT_FLOAT_EQ(s->position.y, 100.0f) << row.name;
    EXPECT_EQ((s->flags & SPRITE::F_BLOCKED) != 0, row.blocked) << row.name;
    EXPECT_EQ(s->goal, nullptr) << row.name << ": arrived, so the same tact's move stopped";
    EXPECT_EQ(s->flags & SPRITE::F_MOVING, 0u) << row.name;
  }
}

TEST_F(Movement, ASixteenMillisecondStepFollowsTheDirection) {
  struct Row {
    const char *name;
    unsigned char direction;
    float dx, dy;
  };
  // Directions count 256 to the full turn, with 0 north and 64 east, and y grows to the south. The
  // step is speed times time: 0.1 x 16 ms = 1.6.
  const Row rows[] = {
      {"east", 64, 1.6f, 0.0f}, {"north", 0, 0.0f, -1.6f}, {"south", 128, 0.0f, 1.6f}, {"west", 192, -1.6f, 0.0f}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = mover(number++);
    image->speed = 0.1f;
    image->accel = Instant;
    const float y = 100.0f * float(number);
    Mover *s = make(image, 300, y, 0, ANGLE(row.direction));
    // Setting the speed and F_MOVING by hand moves the sprite without a goal or StartMove, so the
    // direction alone decides where it goes.
    s->speed = 0.1f;
    s->flags |= SPRITE::F_MOVING;
    tact(s, 16);
    EXPECT_NEAR(s->position.x - 300.0f, row.dx, 1e-4f) << row.name;
    EXPECT_NEAR(s->position.y - y, row.dy, 1e-4f) << row.name;
  }
}

TEST_F(Movement, AGoalWithinHalfAUnitOfTheStepEndArrivesAndTheNextMoveStops) {
  struct Row {
    const char *name;
    float goalX;
    bool arrives;
  };
  // The step ends at 100 + 0.1 x 16 = 101.6. A goal at 102.0 is 0.4 away and counts as reached;
  // one at 102.2 is 0.6 away and does not.
  const Row rows[] = {{"0.4 beyond the step", 102.0f, true}, {"0.6 beyond the step", 102.2f, false}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = mover(number++);
    image->speed = 0.1f;
    image->accel = Instant;
    const float y = 100.0f * float(number);
    Mover *s = make(image, 100, y, 0, ANGLE(64));
    s->SetMoveMode(1, new SPRITE(VECTOR{row.goalX, y, 0}, ANGLE(), nullptr));
    ASSERT_TRUE(s->StartMove());
    // The clock is advanced by hand instead of by tact, so that the calculated step and its
    // arrival flag can be checked before Move acts on them.
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += 16;
    const VECTOR next = s->calculateNewCoordinates();
    EXPECT_NEAR(next.x, 101.6f, 1e-4f) << row.name << ": the step is not shortened";
    EXPECT_EQ((s->flags & SPRITE::F_ARRIVED) == SPRITE::F_ARRIVED, row.arrives) << row.name;
    s->Move();
    EXPECT_EQ(s->goal == nullptr, row.arrives) << row.name;
    EXPECT_EQ(s->moveMode() == 0, row.arrives) << row.name;
    EXPECT_EQ((s->flags & SPRITE::F_MOVING) == 0, row.arrives) << row.name;
  }
}

TEST_F(Movement, OldVersionsKeepUnitsAndSoldiersBelowThirtyFive) {
  struct Row {
    const char *name;
    int spriteClass;
    std::int32_t param5;
    float z;
  };
  // SetCoor asks for z 50 in each row. Classes 2 and 7 are cut to 35, but bit 15 of param5 lifts
  // the cut for the unit.
  const Row rows[] = {{"unit", 2, 0, 35.0f},
                      {"soldier", 7, 0, 35.0f},
                      {"unit allowed higher", 2, 1 << 15, 50.0f},
                      {"other class", 6, 0, 50.0f}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = mover(number++, {.spriteClass = row.spriteClass});
    image->param5 = row.param5;
    Mover *s = make(image, 100, 100);
    s->SetCoor(VECTOR{100, 100, 50}, false);
    EXPECT_FLOAT_EQ(s->position.z, row.z) << row.name;
  }
}

class PushDecay : public MotionAt<15> {};

TEST_F(PushDecay, PushVelocityRunsDownToZeroWithoutChangingSign) {
  struct Row {
    const char *name;
    std::vector<std::uint32_t> tacts;
    float movedX;
  };
  // Friction takes 0.001 per ms off the velocity after the tact's way is covered. One 20 ms tact
  // moves 0.02 x 20 = 0.4. With 16 ms tacts the first moves 0.32 and leaves 0.004; the second
  // moves 0.004 x 16 = 0.064 and must then stop at zero, as 0.004 - 0.016 would turn the push
  // around.
  const Row rows[] = {{"one 20 ms tact", {20}, 0.4f}, {"two 16 ms tacts", {16, 16}, 0.32f + 0.064f}};
  constants.pushFriction = 0.001f;
  int number = 1;
  for (const Row &row : rows) {
    const float at = 200.0f * float(number);
    Mover *s = make(mover(number++), at, at);
    s->pushVelocity = VECTOR{0.02f, -0.02f, 0.0f};
    for (std::uint32_t ms : row.tacts) {
      tact(s, ms);
      EXPECT_GE(s->pushVelocity.x, 0.0f) << row.name;
      EXPECT_LE(s->pushVelocity.y, 0.0f) << row.name;
    }
    EXPECT_EQ(s->pushVelocity.x, 0.0f) << row.name;
    EXPECT_EQ(s->pushVelocity.y, 0.0f) << row.name;
    EXPECT_NEAR(s->position.x - at, row.movedX, 1e-4f) << row.name;
    EXPECT_NEAR(at - s->position.y, row.movedX, 1e-4f) << row.name;
  }
}

TEST_F(Movement, RunningIntoAHeavierSpriteOnlyRaisesTheCollisionEvent) {
  struct Row {
    const char *name;
    float pushStrength;
    std::uint32_t otherOptions;
    int collisions;
    float healthLost;
  };
  // The crush of a push of speed 0 with masses 1 and 5: (0 + 10) x 100 x 1 / 5.
  const Row rows[] = {{"weaker than the mass", 1.0f, 0, 1, 0.0f},
                      {"weaker, touch-damaged image", 1.0f, 1u << 14, 1, 5.0f},
                      {"stronger pushes and crushes", 10.0f, 0, 0, 200.0f}};
  int number = 1;
  for (const Row &row : rows) {
    script().calls.clear();
    VID *pusher = mover(number++, {.options = imageBit(ImageOption::KeepsDepth)});
    pusher->weapon = weapon(1.0f, row.pushStrength, 1u << 8);
    pusher->pointsMinX = -12;
    pusher->pointsMaxX = 12;
    pusher->pointsMinY = -8;
    pusher->pointsMaxY = 8;
    pusher->scriptEvents[19] = 19;
    VID *heavy = mover(number++, {.options = row.otherOptions});
    heavy->weapon = weapon(5.0f);
    heavy->maxHealth = 1000;
    heavy->armyMaxHealth[0] = 1000;
    // Two images were numbered above, so x is 475, 725 and 975. The heavy sprite stands 20 further
    // on, and the step of 4 below brings the pusher to 16 from it.
    const float x = 100.0f + 125.0f * float(number);
    Mover *s = make(pusher, x, 300);
    Mover *o = make(heavy, x + 20, 300);
    o->health = 1000.0f;
    // The heavy sprite stands where the ground does not let it: it is in the way.
    for (int column = int(x + 4) / 8; column <= int(x + 36) / 8; ++column)
      for (int row8 = 280 / 8; row8 <= 320 / 8; ++row8)
        map.heightGrid[std::size_t(column + row8 * map.gridColumns)] = 10;
    s->SetCoor(VECTOR{x + 4, 300, 0}, false);
    // Strength 1 against mass 5 raises the event, and health is lost just when bit 14 is set in
    // the other image's options. Strength 10 pushes instead and raises no event.
    EXPECT_EQ(script().count(19), row.collisions) << row.name;
    if (row.collisions && !script().calls.empty()) {
      EXPECT_EQ(script().calls.back().self, s) << row.name;
      EXPECT_EQ(script().calls.back().other, o) << row.name;
      EXPECT_EQ(script().calls.back().value, 0) << row.name;
    }
    EXPECT_FLOAT_EQ(1000.0f - o->health, row.healthLost) << row.name;
    // The push has speed 0, so a direction gained by dividing by that speed would show up here as
    // a NaN.
    EXPECT_TRUE(std::isfinite(o->pushVelocity.x)) << row.name;
  }
}

TEST_F(Movement, SetCoorMovesTheWholeChainByOneOffset) {
  VID *image = mover(1);
  Mover *s = make(image, 100, 100, 0);
  Mover *first = make(still(2), 110, 100, 5);
  Mover *second = make(still(3), 90, 120, 1);
  ASSERT_EQ(s->AttachLink(second), 0);
  ASSERT_EQ(s->AttachLink(first), 0);
  s->SetCoor(VECTOR{105, 97, 2}, false);
  // The offset is (105, 97, 2) - (100, 100, 0) = (5, -3, 2), and both links take it over: 110 + 5
  // = 115, 120 - 3 = 117, 5 + 2 = 7.
  const VECTOR expected[] = {{105, 97, 2}, {115, 97, 7}, {95, 117, 3}};
  SPRITE *chain[] = {s, first, second};
  for (int i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(chain[i]->position.x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(chain[i]->position.y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(chain[i]->position.z, expected[i].z) << i;
  }
}

} // namespace
} // namespace world_test
