// The tracing path finder on a 256 x 256-cell walled map: following a wall, giving up when surrounded,
// heading for a target that moved, and the side of a vertical start-goal line.
#include <cmath>

#include "world/unit/unit_fixture.h"

namespace world_test {
namespace {

using ai::TracePathFind;

class PathFinderTest : public UnitTest {
protected:
  static constexpr std::size_t Cells = 256;
  // A unit at the point heading for a goal sprite, its path finder started on side 1 with 100 ms frames
  // (probes 10 units long).
  void begin(const std::vector<worldwriter::GridWall> &walls, VECTOR at, ANGLE dir, VECTOR goalAt) {
    walledWorld(Cells, Cells, walls);
    u = unit(unitKind(5), at.x, at.y, dir);
    goalSprite = make(still(6), goalAt.x, goalAt.y);
    goalSprite->AddRef();
    u->SetMoveMode(1, goalSprite);
    u->startPathFinder();
    pf = u->pathFinder.get();
    pf->side = TracePathFind::SideDecreasing;
    MAP::previousGameClock = MAP::gameClock - 100;
  }
  ~PathFinderTest() override {
    if (u) {
      u->resetPathFinder();
      u->SetMoveMode(0, nullptr);
    }
    if (goalSprite)
      goalSprite->Release();
  }
  bool blockedAt(ANGLE d) const {
    return u->FindPlacementBlocker(VECTOR{u->position.x + 10.0f * d.sin(), u->position.y - 10.0f * d.cos(), 0.0f}) !=
           nullptr;
  }

  UNIT *u = nullptr;
  Mover *goalSprite = nullptr;
  TracePathFind *pf = nullptr;
};

TEST_F(PathFinderTest, FollowsAWallInSixteenStepIncrements) {
  // A wall across x 1024..1032 from y 512 to 1536, the unit just before it heading right.
  begin({{128, 64, 1, 128}}, VECTOR{1005.0f, 1024.0f, 0.0f}, ANGLE(64), VECTOR{1100.0f, 1024.0f, 0.0f});
  ASSERT_TRUE(pf->isActive());
  const VECTOR point = pf->nextPoint(u);
  ASSERT_TRUE(pf->isTurning());
  const ANGLE wanted = pf->wantedDirection(u);
  EXPECT_EQ((wanted.value - 64) % 16, 0);
  EXPECT_NE(wanted.value, 64);
  // The way found is free and hugs the wall: one increment further towards it is blocked.
  EXPECT_FALSE(blockedAt(wanted));
  EXPECT_TRUE(blockedAt(wanted - ANGLE(16)));
  EXPECT_LE(std::hypot(point.x - u->position.x, point.y - u->position.y), 10.0f + 1e-3f);
  EXPECT_FLOAT_EQ(point.z, u->position.z);
  // The unit turns in place until it faces the way.
  pf->nextPoint(u);
  EXPECT_TRUE(pf->isTurning());
  u->direction = wanted;
  pf->nextPoint(u);
  EXPECT_FALSE(pf->isTurning());
  EXPECT_EQ(pf->failures, 0);
}

TEST_F(PathFinderTest, SurroundedGivesUpOnTheEleventhFailure) {
  // A box whose inside (x and y 1016..1032) is narrower than the unit: every 10-unit probe touches a wall.
  begin({{120, 120, 16, 7}, {120, 129, 16, 7}, {120, 127, 7, 2}, {129, 127, 7, 2}}, VECTOR{1024.0f, 1024.0f, 0.0f},
        ANGLE(64), VECTOR{1500.0f, 1024.0f, 0.0f});
  for (int i = 1; i <= TracePathFind::MaxFailures; ++i) {
    pf->nextPoint(u);
    ASSERT_EQ(pf->failures, i);
    ASSERT_TRUE(pf->isActive());
    // Each failure turns the unit by one increment first.
    ASSERT_TRUE(pf->isTurning());
    u->direction = pf->wantedDirection(u);
    pf->nextPoint(u);
  }
  const VECTOR last = pf->nextPoint(u);
  EXPECT_TRUE(samePoint(last, goalSprite->position));
  EXPECT_FALSE(pf->isActive());
  EXPECT_EQ(pf->target, nullptr);
  EXPECT_EQ(pf->failures, 0);
  EXPECT_EQ(pf->side, TracePathFind::SideNone);
}

class MovingTarget : public PathFinderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MovingTarget, IsHeadedForAtTheFourStepCheckOnceTheLineIsClear) {
  const bool moved = GetParam();
  begin({}, VECTOR{1000.0f, 1024.0f, 0.0f}, ANGLE(64), VECTOR{1500.0f, 1024.0f, 0.0f});
  // Off the start point, so the line side is taken on the first step.
  u->SetCoor(VECTOR{1000.0f, 1030.0f, 0.0f}, false);
  pf->nextPoint(u);
  // Below a left-to-right line: side 1, as y_line < y gives.
  ASSERT_EQ(pf->lineSide, 1);
  if (moved)
    goalSprite->SetCoor(VECTOR{1500.0f, 1300.0f, 0.0f}, false);
  for (int i = 1; i < 4; ++i) {
    pf->nextPoint(u);
    ASSERT_TRUE(pf->isActive()) << "step " << i;
  }
  const VECTOR fourth = pf->nextPoint(u);
  if (moved) {
    EXPECT_TRUE(samePoint(fourth, goalSprite->position));
    EXPECT_FALSE(pf->isActive());
  } else {
    EXPECT_TRUE(pf->isActive());
    EXPECT_EQ(pf->stepCount, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Target, MovingTarget, ::testing::Values(true, false),
                         [](const auto &info) { return info.param ? "Moved" : "Stayed"; });

TEST_F(PathFinderTest, VerticalStartGoalLineHasDefinedSides) {
  begin({}, VECTOR{1000.0f, 1000.0f, 0.0f}, ANGLE(128), VECTOR{1000.0f, 1500.0f, 0.0f});
  const int left = pf->lineSideOf(VECTOR{990.0f, 1200.0f, 0.0f});
  const int right = pf->lineSideOf(VECTOR{1010.0f, 1200.0f, 0.0f});
  EXPECT_NE(left, 0);
  EXPECT_NE(right, 0);
  EXPECT_NE(left, right);
  EXPECT_EQ(pf->lineSideOf(VECTOR{1000.0f, 1200.0f, 0.0f}), 0);
  // Crossing the line nearer the goal ends the trace, the same way on every run.
  for (int run = 0; run < 3; ++run) {
    pf->clearTrace();
    pf->side = TracePathFind::SideDecreasing;
    pf->lastDistance2 = pf->lineLength2;
    u->SetCoor(VECTOR{990.0f, 1010.0f, 0.0f}, false);
    EXPECT_FALSE(pf->progressCheck(u));
    EXPECT_EQ(pf->lineSide, left);
    u->SetCoor(VECTOR{1010.0f, 1100.0f, 0.0f}, false);
    EXPECT_TRUE(pf->progressCheck(u)) << "run " << run;
  }
}

TEST_F(PathFinderTest, StartMeasuresTheStartGoalLine) {
  begin({}, VECTOR{1000.0f, 1000.0f, 0.0f}, ANGLE(64), VECTOR{1300.0f, 1400.0f, 0.0f});
  for (int run = 0; run < 8; ++run) {
    pf->clearTrace();
    pf->start(u);
    EXPECT_FLOAT_EQ(pf->lineLength2, 300.0f * 300.0f + 400.0f * 400.0f);
    EXPECT_FLOAT_EQ(pf->lastDistance2, pf->lineLength2);
  }
}

TEST_F(PathFinderTest, ResetReleasesTheTarget) {
  begin({}, VECTOR{1000.0f, 1000.0f, 0.0f}, ANGLE(64), VECTOR{1300.0f, 1000.0f, 0.0f});
  const int held = goalSprite->noRef;
  u->resetPathFinder();
  EXPECT_EQ(goalSprite->noRef, held - 1);
  EXPECT_FALSE(pf->isActive());
  EXPECT_TRUE(samePoint(pf->goalPoint, VECTOR()));
  EXPECT_EQ(pf->startTime, 0u);
}

} // namespace
} // namespace world_test
