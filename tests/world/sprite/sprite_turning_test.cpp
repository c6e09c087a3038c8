// Sprite turning steps, directions and distances, and the walking animations.
#include <gtest/gtest.h>

#include "world/sprite/sprite_motion_fixture.h"

namespace world_test {
namespace {

// Exercises a sprite's turning, aiming, walking animation, precise overlap and line-of-ground
// checks on sprites placed by the motion fixture. Directions are bytes, 256 to a full circle, so
// they wrap through 0 and 128 is half a turn. Most tests loop over a table of rows, giving each
// row its own image or point so that no setting carries over. Turning reads both the elapsed time
// and MAP::gameClock, so the clock has to be set before the turn.
class Turning : public MotionTest {};

TEST_F(Turning, OneTurningStep) {
  struct Row {
    const char *name;
    float rate;
    unsigned char from, to;
    // The clock is the tact's end: the tact covers the elapsed milliseconds before it.
    std::uint32_t clock, elapsed;
    unsigned char after, rest;
  };
  // At rate 1.0 a 4 ms tact turns 4 units: from 10 towards 250 is 16 units down, leaving 6 and a
  // rest of 12. At 0.0256 a 16 ms tact is worth under half a unit, so one unit is turned when a
  // multiple of 39 ms falls in it: 1014 lies between 1000 and 1016, but none lies between 1024 and
  // 1040.
  const Row rows[] = {
      {"down through 0, arriving", 1.0f, 10, 250, 1016, 16, 250, 0},
      {"down through 0, part way", 1.0f, 10, 250, 1004, 4, 6, 12},
      {"half a turn goes up", 1.0f, 0, 128, 1004, 4, 4, 124},
      {"instant turn reports 1", 999999.0f, 0, 100, 1016, 16, 100, 1},
      {"already facing reports 0", 999999.0f, 100, 100, 1016, 16, 100, 0},
      {"a rate of 0 cannot turn", 0.0f, 0, 32, 1016, 16, 0, 32},
      {"slow rate, a 39 ms multiple in the tact", 0.0256f, 0, 32, 1016, 16, 1, 31},
      {"slow rate, no multiple in the tact", 0.0256f, 0, 32, 1040, 16, 0, 32},
  };
  int number = 1;
  for (const Row &row : rows) {
    VID *image = still(number++);
    image->turnRate = row.rate;
    Mover *s = make(image, 100, 100, 0, ANGLE(row.from));
    MAP::gameClock = row.clock;
    // The rest is the unsigned amount still to turn. An instant turn returns 1 although it has
    // arrived, so a caller waiting for 0 needs another call.
    const ANGLE rest = s->TurnTowards(ANGLE(row.to), row.elapsed);
    EXPECT_EQ(s->direction.value, row.after) << row.name;
    EXPECT_EQ(rest.value, row.rest) << row.name;
  }
}

TEST_F(Turning, DirectionsAndDistances) {
  struct Row {
    const char *name;
    VECTOR to;
    float distance;
  };
  // The direction byte is the integer rotation's; the distance follows it within a step's error.
  const Row rows[] = {{"east", {130, 100, 0}, 30.0f},
                      {"north", {100, 60, 0}, 40.0f},
                      {"south-west", {80, 125, 0}, 32.0f},
                      {"the own spot", {100.2f, 100, 0}, 0.2f}};
  Mover *s = make(still(1), 100, 100);
  for (const Row &row : rows) {
    // An impossible distance, so the check fails if the call never writes its output.
    float distance = -1.0f;
    const ANGLE d = s->GetDirectionAndDistance(row.to, &distance);
    EXPECT_EQ(d.value, s->GetDirectionTo(row.to).value) << row.name;
    EXPECT_EQ(d.value, ANGLE(row.to.x - 100.0f, row.to.y - 100.0f).value) << row.name;
    EXPECT_NEAR(distance, row.distance, 0.05f * row.distance) << row.name;
  }
}

TEST_F(Turning, TheGoalIsTurnedToHalfATurnFurtherWhenBacking) {
  VID *image = still(1);
  // Fast enough to finish in one call, so neither check depends on where the previous turn ended.
  image->turnRate = 999999.0f;
  Mover *s = make(image, 100, 100);
  s->SetMoveMode(1, new SPRITE(VECTOR{150, 100, 0}, ANGLE(), nullptr));
  const ANGLE toGoal = s->GetDirectionTo(s->goal);
  s->TurnTowardsGoal(16);
  EXPECT_EQ(s->direction.value, toGoal.value);
  // A negative speed means driving backwards: the sprite faces away from the goal to move towards
  // it.
  s->speed = -1.0f;
  s->TurnTowardsGoal(16);
  EXPECT_EQ(s->direction.value, (toGoal + ANGLE(128)).value);
}

TEST_F(Turning, WalkingAnimationFollowsTheSpeed) {
  struct Row {
    const char *name;
    float speed;
    bool moving;
    int start;
    int animation;
  };
  // Animation 10 survives standing still, while 2 falls back to 0. The last row also needs
  // F_MOVING to get the walk.
  const Row rows[] = {{"still goes idle", 0.0f, false, 2, 0},
                      {"still keeps animation 10", 0.0f, false, 10, 10},
                      {"slow start", 0.2f, false, 0, 1},
                      {"moving walks", 1.0f, true, 0, 2}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = still(number++);
    image->speed = 1.0f;
    Mover *s = make(image, 100, 100);
    s->ChangeAnimation(row.start, false, false);
    s->speed = row.speed;
    if (row.moving)
      s->flags |= SPRITE::F_MOVING;
    s->UpdateMoveAnimation();
    EXPECT_EQ(s->animation, row.animation) << row.name;
  }
}

TEST_F(Turning, ElongatedShapesOverlapAsTwoBoxes) {
  struct Row {
    const char *name;
    bool ownLong;
    VECTOR point;
    bool overlaps;
  };
  // Own image 40 x 100 along direction 0: boxes at y +-0.27 x 100 x k (about 19.1), half sizes 24 + 5 and
  // 30 + 5 against a plain 10 x 10 image.
  const Row rows[] = {{"plain shapes always", false, {300, 360, 0}, true},
                      {"near the lower box", true, {300, 350, 0}, true},
                      {"beyond the lower box", true, {300, 360, 0}, false},
                      {"beside both boxes", true, {330, 300, 0}, false}};
  // Number 2 is taken here, so the row images start at 3.
  VID *plain = still(2, {.halfWidth = 5, .halfHeight = 5});
  int number = 3;
  for (const Row &row : rows) {
    VID *own = still(number++, {.options = row.ownLong ? imageBit(ImageOption::SquareBox) : 0u});
    // The two boxes come from this size. At 350 the point is 50 - 19.1 = 30.9 from the lower box's
    // centre, within 35; at 360 it is 40.9, outside. At x 330 it is 30 to the side, just over 29.
    // A plain shape answers true even at 360, so the call alone does not prove contact.
    own->fileSize = VECTOR{40, 100, 20};
    Mover *s = make(own, 300, 300);
    EXPECT_EQ(s->OverlapsVidPrecise(plain, row.point, ANGLE()), row.overlaps) << row.name;
  }
}

TEST_F(Turning, ObstaclesOnALineStopAtTheFirstSampleBelowTheGround) {
  VID *image = mover(1);
  Mover *s = make(image, 100, 100);
  VECTOR open{200, 100, 0};
  EXPECT_EQ(s->FindObstacleOnLine(open, true), nullptr);
  EXPECT_FLOAT_EQ(open.x, 200.0f) << "a free line leaves the point";
  // Raises column 17 in every row to 10, above the line's height of 0, so the line cannot pass
  // around it.
  for (int row = 0; row < map.gridRows; ++row)
    map.heightGrid[std::size_t(17 + row * map.gridColumns)] = 10;
  // A fresh point, because the call moves its argument back to where the line was stopped. From
  // 100 in steps of 4, the ninth sample lands on 136, the first in the raised column.
  VECTOR walled{200, 100, 0};
  EXPECT_NE(s->FindObstacleOnLine(walled, true), nullptr);
  EXPECT_FLOAT_EQ(walled.x, 136.0f) << "samples every 4 units; column 17 starts at 136";
  EXPECT_FLOAT_EQ(walled.y, 100.0f);
}

} // namespace
} // namespace world_test
