// Goals and movement modes, directions to screen points, fast distances and direction indexes.
#include "world/sprite/command_fixture.h"
#include "vid/weapon_record.h"

namespace {

using namespace command_test;
using Goals = CommandTest;

// The result tells whether the mode was cleared. Rows 15 and 16 stand on either side of the limit:
// without a goal 15 falls back to 0, while 16 is kept. The own form clears both, which also
// returns the actor to mode 0 before the next row.
TEST_F(Goals, ModesBelowSixteenNeedAGoal) {
  Actor &a = actor();
  struct Case {
    int mode;
    bool cleared;
    int kept;
  } cases[] = {{3, true, 0}, {18, false, 18}, {15, true, 0}, {16, false, 16}};
  for (const Case &c : cases) {
    EXPECT_EQ(a.SetMoveMode(c.mode, nullptr), c.cleared) << c.mode;
    EXPECT_EQ(a.moveMode(), c.kept) << c.mode;
    EXPECT_EQ(a.SetMoveModeOwn(c.mode, nullptr), true) << "the own form clears without a goal: " << c.mode;
    EXPECT_EQ(a.moveMode(), 0);
  }
}

// A goal is counted once for as long as it is held. Going from mode 7 to 8 and then to 3 with the
// same goal adds nothing, whichever form is used, and dropping the goal gives the one reference
// back.
TEST_F(Goals, TheSameGoalKeepsItsReferenceCount) {
  Actor &a = actor();
  Actor &b = actor();
  const int before = b.noRef;
  a.SetMoveModeOwn(7, &b);
  EXPECT_EQ(b.noRef, before + 1);
  EXPECT_EQ(a.moveMode(), 7);
  a.SetMoveModeOwn(8, &b);
  a.SetMoveMode(3, &b);
  EXPECT_EQ(b.noRef, before + 1);
  a.SetMoveModeOwn(0, nullptr);
  EXPECT_EQ(b.noRef, before);
  EXPECT_EQ(a.goal, nullptr);
}

TEST_F(Goals, TheOwnFormLeavesTheLinkAndEndsATimedWait) {
  // The link's image gets a weapon number and a child so that it counts as armed. Without that the
  // plain form would have no link to pass the goal to.
  VID &gun = vid(2);
  gun.weaponNo = 1;
  gun.child[8] = &vid(3);
  vid(1).linkVid = &gun;
  Actor &a = actor();
  Actor &l = actor({500.0f, 300.0f, 0.0f}, 2);
  a.AttachLink(&l);
  Actor &t = actor({10.0f, 10.0f, 0.0f});
  a.SetMoveModeOwn(5, &t);
  EXPECT_EQ(l.moveMode(), 0);
  EXPECT_EQ(l.goal, nullptr);
  a.SetMoveMode(5, &t);
  EXPECT_EQ(l.goal, &t) << "the plain form passes the goal to the armed link";
  a.SetMoveMode(0, nullptr);
  EXPECT_EQ(l.goal, nullptr);
  a.Wait(500);
  a.SetMoveModeOwn(0, nullptr);
  EXPECT_EQ(a.timer, 0u);
  a.link = nullptr;
  l.uplink = nullptr;
  vid(1).linkVid = nullptr;
}

// A move that cannot start must leave nothing half set: both the mode and the goal are back to
// empty after the call.
TEST_F(Goals, AGoalThatCannotBeReachedEndsTheMove) {
  Actor &a = actor();
  Actor &b = actor();
  a.SetMoveGoal(&b);
  EXPECT_EQ(a.moveMode(), 0) << "the plain sprite cannot start moving";
  EXPECT_EQ(a.goal, nullptr);
  a.MoveToPoint(VECTOR{1.0f, 2.0f, 3.0f});
  EXPECT_EQ(a.goal, nullptr) << "the probe went with the failed start";
}

// The distance is an estimate without a square root: the longer side plus half the shorter. For
// (3, 4) that is 4 + 1.5 = 5.5, not the true 5; for (-10, 2) it is 10 + 1 = 11.
TEST_F(Goals, DistancesAndDirections) {
  Actor &a = actor({0.0f, 0.0f, 0.0f});
  EXPECT_FLOAT_EQ(a.GetDistanceTo(3.0f, 4.0f), 5.5f);
  EXPECT_FLOAT_EQ(a.GetDistanceTo(-4.0f, 3.0f), 5.5f);
  Actor &b = actor({-10.0f, 2.0f, 0.0f});
  EXPECT_FLOAT_EQ(a.GetDistanceToSprite(&b), 11.0f);
  // Heights lift the point on the screen; coordinates round half away from zero.
  struct Case {
    // Height is taken from y, so (0, 1000, 2000) gives 1000 - 2000 = -1000. Rounding turns 999.5
    // into 1000 and -2.5 into -3.
    VECTOR point;
    int dx, dy;
  } cases[] = {{{0.0f, 1000.0f, 2000.0f}, 0, -1000},
               {{-1000.0f, 500.0f, 500.0f}, -1000, 0},
               {{999.5f, 0.4f, 0.0f}, 1000, 0},
               {{-2.5f, -7.5f, 0.0f}, -3, -8}};
  // The actor and each point are raised by the same 30, which must cancel out: only the difference
  // in height counts.
  a.position.z = 30.0f;
  for (const Case &c : cases) {
    VECTOR p = c.point;
    p.z += 30.0f;
    EXPECT_EQ(a.GetDirectionTo3D(p).value, ANGLE::fromDelta(c.dx, c.dy)) << c.point.x << "," << c.point.y;
  }
}

TEST_F(Goals, ATurretTurnsAtMostAnEighthFromItsCarrier) {
  WeaponRecord turret;
  turret.options = 1u << 11;
  vid(2).weapon = &turret;
  vid(2).turnRate = 1.0f;
  Actor &carrier = actor();
  Actor &gun = actor({500.0f, 300.0f, 0.0f}, 2);
  gun.uplink = &carrier;
  struct Case {
    // A full turn has 256 steps, so an eighth is 32. Target 100 stops at 32 with 68 left; target
    // 156 is nearer the other way round and stops at 256 - 32 = 224, again 68 short. Targets 20
    // and 250 lie within the limit and are reached.
    int target, after, rest;
  } cases[] = {{100, 32, 68}, {156, 224, 68}, {20, 20, 0}, {250, 250, 0}};
  for (const Case &c : cases) {
    gun.SetDirection(ANGLE(0), false);
    const ANGLE rest = gun.TurnTowards(ANGLE(static_cast<unsigned char>(c.target)), 100);
    EXPECT_EQ(gun.direction.value, c.after) << c.target;
    EXPECT_EQ(rest.value, c.rest) << c.target;
  }
  gun.uplink = nullptr;
  // The weapon record is a local of this test, so the image must let go of it before it
  // disappears.
  vid(2).weapon = nullptr;
}

TEST_F(Goals, AShortLineIsNotTraced) {
  vid(1).subKind = 1;
  Actor &a = actor({100.0f, 100.0f, 0.0f});
  // This second sprite stands between the start and the end of the line. The line is only 7.9
  // long, so it must not be reported.
  actor({104.0f, 100.0f, 0.0f});
  VECTOR point{107.9f, 100.0f, 0.0f};
  EXPECT_EQ(a.TraceMoveLine(point), nullptr);
  EXPECT_EQ(point.x, 107.9f) << "the point stays";
}

TEST_F(Goals, DirectionIndexes) {
  vid(1).noDir = 8;
  vid(1).dirOffset = 16;
  Actor &a = actor();
  struct Case {
    // Each of the 8 directions covers 256 / 8 = 32 steps, and the offset of 16 is added first: 15
    // + 16 = 31 gives 0, 16 + 16 = 32 gives 1, 239 + 16 = 255 gives 7, and 240 + 16 = 256 wraps
    // round to 0.
    int direction, index;
  } cases[] = {{0, 0}, {15, 0}, {16, 1}, {240, 0}, {239, 7}, {112, 4}};
  for (const Case &c : cases) {
    a.direction = ANGLE(static_cast<unsigned char>(c.direction));
    EXPECT_EQ(a.GetDirectionIndex(), c.index) << c.direction;
    EXPECT_EQ(a.GetDrawDirectionIndex(), c.index) << "no renderer: no camera turn";
  }
}

} // namespace
