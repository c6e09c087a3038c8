// Sprite placement tests: sprites that take no room, moves that slide along a blocker, soldiers of one
// army, starting a move onto the own spot and steering around corners.
#include <gtest/gtest.h>

#include "world/sprite/sprite_motion_fixture.h"

namespace world_test {
namespace {

class Placement : public MotionTest {
protected:
  // A small image: half size (1, 1) unless told.
  VID *small(int number, float half = 1.0f, int spriteClass = image_class::Primitive) {
    return mover(number, {.halfWidth = half, .halfHeight = half, .spriteClass = spriteClass});
  }
};

TEST_F(Placement, AnImageWithoutCollisionClassIsNeverBlocked) {
  VID *ghostImage = mover(1);
  ghostImage->subKind = 0;
  ghostImage->scriptEvents[19] = 19;
  Mover *ghost = make(ghostImage, 300, 300);
  Mover *wall = make(mover(2), 304, 300);
  const VECTOR onWall{304, 300, 0};
  EXPECT_EQ(ghost->CollideAt(onWall), nullptr);
  EXPECT_EQ(ghost->FindPlacementBlocker(onWall), nullptr);
  VECTOR wanted = onWall;
  EXPECT_EQ(ghost->ResolveMove(wanted, false), nullptr);
  EXPECT_FLOAT_EQ(wanted.x, 304.0f) << "the move is left as asked";
  VECTOR line{400, 300, 0};
  EXPECT_EQ(ghost->TraceMoveLine(line), nullptr);
  EXPECT_EQ(ghost->FindObstacleOnLine(line, true), nullptr);
  EXPECT_EQ(script().count(19), 0);
  (void)wall;
}

TEST_F(Placement, ResolvingAMoveToTheOwnPlaceAnswersNothingAndRaisesNoEvent) {
  VID *image = mover(1);
  image->scriptEvents[19] = 19;
  Mover *s = make(image, 300, 300);
  make(mover(2), 304, 300);
  VECTOR here = s->position;
  EXPECT_EQ(s->ResolveMove(here, false), nullptr);
  EXPECT_EQ(script().count(19), 0);
  VECTOR onto{304, 300, 0};
  s->ResolveMove(onto, false);
  EXPECT_GT(script().count(19), 0) << "a real move meets the same blocker";
}

TEST_F(Placement, ABlockedMoveSlidesAlongTheFreeAxis) {
  struct Row {
    const char *name;
    bool blockSlideAlongY;
    VECTOR end;
  };
  const Row rows[] = {{"slides along y", false, {10, 13, 0}}, {"slides along x", true, {14, 10, 0}}};
  for (const Row &row : rows) {
    delete MAP::collector;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{1024.0f, 768.0f});
    Mover *s = make(small(1), 10, 10);
    // Sum of half sizes 3: (16, 15) blocks (14, 13) but neither (10, 13) nor (14, 10).
    make(small(2, 2.0f), 16, 15);
    if (row.blockSlideAlongY)
      make(small(3, 2.0f), 10, 15);
    VECTOR p{14, 13, 0};
    EXPECT_EQ(s->ResolveMove(p, false), nullptr) << row.name;
    EXPECT_FLOAT_EQ(p.x, row.end.x) << row.name;
    EXPECT_FLOAT_EQ(p.y, row.end.y) << row.name;
  }
}

// A sprite that stands on its blocker and cannot slide off it is pushed out by both half sizes; a replica,
// which its owner's update set down there (positions travel in whole units), stays where it was set.
TEST_F(Placement, AReplicaOnItsBlockerStaysWhereItWasSetDown) {
  struct Row {
    const char *name;
    bool replica;
    VECTOR end;
  };
  // Half sizes 2 each: direction 0 pushes by (4 cos 0, 4 sin 0).
  const Row rows[] = {{"own sprite: pushed out", false, {14, 10, 0}}, {"replica: stays", true, {10, 10, 0}}};
  for (const Row &row : rows) {
    delete MAP::collector;
    MAP::collector = new SPRITE_COLLECTOR(VECTOR2{1024.0f, 768.0f});
    Mover *s = make(small(1, 2.0f), 10, 10);
    if (row.replica)
      s->flags |= SPRITE::F_NET_CREATED;
    // Overlapping it now and wherever it steps; nothing at the point pushed out to.
    make(small(2, 2.0f), 9, 11);
    VECTOR p{10, 11, 0};
    EXPECT_EQ(s->ResolveMove(p, false) != nullptr, row.replica) << row.name;
    EXPECT_FLOAT_EQ(p.x, row.end.x) << row.name;
    EXPECT_FLOAT_EQ(p.y, row.end.y) << row.name;
  }
}

TEST_F(Placement, SoldiersOfOneArmyPassEachOther) {
  struct Row {
    const char *name;
    int otherClass;
    int otherArmy;
    bool ownOption6;
    bool blocked;
  };
  const Row rows[] = {{"soldier of the same army", 7, 0, false, false},
                      {"soldier of another army", 7, 1, false, true},
                      {"own image blocks its army", 7, 0, true, true},
                      {"other class of the same army", 6, 0, false, true}};
  int number = 1;
  for (const Row &row : rows) {
    VID *own = mover(number++, {.spriteClass = image_class::Man});
    if (!row.ownOption6)
      own->options &= ~imageBit(ImageOption::InCellLists);
    const float y = 80.0f * float(number);
    Mover *s = make(own, 300, y);
    Mover *other = make(mover(number++, {.spriteClass = row.otherClass}), 340, y);
    other->SetArmy(row.otherArmy);
    EXPECT_EQ(s->CollideAt(VECTOR{336, y, 0}) != nullptr, row.blocked) << row.name;
  }
}

TEST_F(Placement, StartingAMoveOntoTheOwnSpotIsRefused) {
  VID *image = mover(1);
  image->speed = 1.0f;
  Mover *s = make(image, 300, 300);
  s->SetMoveMode(1, new SPRITE(VECTOR{300, 300, 40}, ANGLE(), nullptr));
  s->flags |= SPRITE::F_EXACT_STOP;
  const std::uint32_t flags = s->flags;
  const int anim = s->animation;
  EXPECT_FALSE(s->StartMove());
  EXPECT_EQ(s->flags, flags & ~SPRITE::F_EXACT_STOP);
  EXPECT_EQ(s->animation, anim);
  EXPECT_EQ(s->verticalSpeed, 0.0f);
}

TEST_F(Placement, SteeringAroundACornerTakesTheFreeDiagonal) {
  struct Row {
    const char *name;
    bool corner;
    bool side;
    unsigned char result;
  };
  // The image is 24 x 16: the points are (x - 12, y - 8) and (x + 12, y).
  const Row rows[] = {{"corner blocked, side free", true, false, 40},
                      {"both free", false, false, 0},
                      {"corner and side blocked", true, true, 0}};
  int number = 1;
  for (const Row &row : rows) {
    const float y = 100.0f * float(number);
    Mover *s = make(mover(number++), 300, y);
    if (row.corner)
      make(small(number++), 288, y - 8);
    if (row.side)
      make(small(number++), 312, y);
    EXPECT_EQ(s->SteerAroundCorner(ANGLE(0)).value, row.result) << row.name;
  }
}

TEST_F(Placement, AnImageSpeedOfZeroGivesNoVerticalSpeed) {
  VID *image = mover(1, {.kind = 0x200});
  Mover *s = make(image, 300, 300);
  s->GetExtData()->speed = 2.0f;
  image->speed = 0.0f;
  image->speed2 = 5.0f;
  s->SetMoveMode(1, new SPRITE(VECTOR{400, 300, 50}, ANGLE(), nullptr));
  EXPECT_TRUE(s->StartMove());
  EXPECT_EQ(s->verticalSpeed, 0.0f);
}

} // namespace
} // namespace world_test
