// UNIT's movement step: the map edges, a command move that never arrives, blocked units choosing a side
// or starting their path finder, and the attack guard while the path finder turns the unit.
#include <algorithm>

#include "world/unit/unit_fixture.h"

namespace world_test {
namespace {

struct EdgeCase {
  const char *name;
  float x, y;
  unsigned char heading;
  unsigned char turnsTo;
};

class UnitEdges : public UnitTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(UnitEdges, LeavingTheMapTurnsBackWhileMoving) {
  const EdgeCase &c = GetParam();
  UNIT *u = unit(unitKind(5), c.x, c.y, ANGLE(c.heading));
  drive(u);
  const VECTOR before = u->position;
  step(u, 100);
  EXPECT_EQ(u->direction.value, c.turnsTo);
  EXPECT_TRUE(u->position != before);
}

// The map is 1024 x 768; the tests run left, top, right, bottom, so a corner takes the left rule.
INSTANTIATE_TEST_SUITE_P(Edges, UnitEdges,
                         ::testing::Values(EdgeCase{"Left", 2.0f, 300.0f, 192, 64},
                                           EdgeCase{"Top", 300.0f, 2.0f, 0, 128},
                                           EdgeCase{"Right", 1020.0f, 300.0f, 64, 192},
                                           EdgeCase{"Bottom", 300.0f, 765.0f, 128, 0},
                                           EdgeCase{"TopLeftCornerTakesLeft", 2.0f, 2.0f, 224, 64},
                                           EdgeCase{"BottomRightCornerTakesRight", 1020.0f, 765.0f, 96, 192}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnitTest, InsideTheMapKeepsItsHeading) {
  UNIT *u = unit(unitKind(5), 300.0f, 300.0f, ANGLE(192));
  drive(u);
  step(u, 100);
  EXPECT_EQ(u->direction.value, 192);
  EXPECT_FLOAT_EQ(u->position.x, 290.0f);
}

TEST_F(UnitTest, CommandMoveStuckFifteenSecondsWaitsAndRetries) {
  UNIT *u = unit(unitKind(5), 100.0f, 100.0f, ANGLE(64));
  u->MoveToPoint(VECTOR{900.0f, 100.0f, 0.0f});
  u->moveCommandTime = 1000;
  // The check runs on odd game times only, and only once more than 15 s have passed.
  MAP::gameClock = 15997;
  step(u, 2);
  EXPECT_EQ(u->moveMode(), 1);
  step(u, 1);
  EXPECT_EQ(u->moveMode(), 1);
  step(u, 1);
  EXPECT_EQ(u->moveMode(), 18);
  EXPECT_EQ(u->timer, 7500u);
  const core::List<ACT> &list = u->GetActionList(0);
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list[0].cmd, ACT_MOVE_TO_POINT);
  EXPECT_EQ(list[0].p1, 900);
  EXPECT_EQ(list[0].p2, 100);
  // Waiting is no command move: the time is forgotten.
  step(u, 1);
  EXPECT_EQ(u->moveCommandTime, 0u);
}

// A wall across the way at x 160..168 of a 1024 x 768 world, and a floor wall at y 304..312 left of x 152
// that keeps the unit from sliding along (heading 65, the direction of a goal straight to the right, also
// moves it down a little). The unit's footprint reaches 9 to each side and 5 up and down.
class BlockedUnit : public UnitTest {
protected:
  BlockedUnit() {
    walledWorld(128, 96, {{20, 0, 1, 96}, {0, 38, 19, 1}});
    u = unit(unitKind(5), 145.0f, 298.8f, ANGLE(65));
    u->MoveToPoint(VECTOR{400.0f, 298.8f, 0.0f});
  }
  UNIT *u = nullptr;
};

TEST_F(BlockedUnit, WithoutPathFindingChoosesOneSideForGood) {
  const ANGLE towardsGoal = u->direction;
  step(u, 100);
  const std::uint32_t sides = u->unitFlags & (UNIT::UF_AVOID_POSITIVE | UNIT::UF_AVOID_NEGATIVE);
  ASSERT_TRUE(sides == UNIT::UF_AVOID_POSITIVE || sides == UNIT::UF_AVOID_NEGATIVE);
  EXPECT_EQ(u->pendingTurn, 0);
  EXPECT_FLOAT_EQ(u->position.x, 145.0f);
  // Blocked again: a turn of 75 to the chosen side, and never the path finder, even once allowed.
  map.pathFinding = true;
  step(u, 100);
  const int turn = sides == UNIT::UF_AVOID_POSITIVE ? 75 : -75;
  EXPECT_EQ(u->pendingTurn, turn);
  step(u, 100);
  EXPECT_EQ(u->direction.value, static_cast<unsigned char>(towardsGoal.value + turn));
  EXPECT_EQ(u->pendingTurn, 0);
  EXPECT_FALSE(u->pathFinderActive());
  EXPECT_EQ(u->unitFlags & (UNIT::UF_AVOID_POSITIVE | UNIT::UF_AVOID_NEGATIVE), sides);
}

TEST_F(BlockedUnit, WithPathFindingStartsThePathFinderTowardsTheGoal) {
  map.pathFinding = true;
  SPRITE *const goal = u->goal;
  const VECTOR start = u->position;
  step(u, 100);
  ASSERT_TRUE(u->pathFinderActive());
  EXPECT_EQ(u->pathFinder->target, goal);
  EXPECT_TRUE(samePoint(u->pathFinder->startPoint, start));
  EXPECT_TRUE(samePoint(u->pathFinder->goalPoint, goal->position));
  EXPECT_EQ(u->pathFinder->startTime, MAP::gameClock);
  EXPECT_EQ(u->unitFlags & (UNIT::UF_AVOID_POSITIVE | UNIT::UF_AVOID_NEGATIVE), 0u);
}

TEST_F(BlockedUnit, PathFindingNeedsTheUnitsPermission) {
  map.pathFinding = true;
  u->unitFlags &= ~UNIT::UF_PATH_FINDING;
  step(u, 100);
  EXPECT_FALSE(u->pathFinderActive());
  EXPECT_NE(u->unitFlags & (UNIT::UF_AVOID_POSITIVE | UNIT::UF_AVOID_NEGATIVE), 0u);
}

TEST_F(BlockedUnit, TurningInPlaceForThePathFinderHoldsTheAttack) {
  map.pathFinding = true;
  step(u, 100);
  ASSERT_TRUE(u->pathFinderActive());
  u->pathFinder->turning = true;
  EXPECT_EQ(u->AttackTact(), 0);
}

TEST_F(BlockedUnit, ChasedSpriteGoingAwayResetsThePathFinder) {
  map.pathFinding = true;
  step(u, 100);
  ASSERT_TRUE(u->pathFinderActive());
  SPRITE *const goal = u->goal;
  u->RemoveReference(goal);
  EXPECT_FALSE(u->pathFinderActive());
  EXPECT_EQ(u->pathFinder->target, nullptr);
}

} // namespace
} // namespace world_test
