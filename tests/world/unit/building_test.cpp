// Buildings: build orders, the place of a new unit, blockers pushed aside or destroyed, and the hand-over of
// the list marker.
#include "world/unit/unit_rules_fixture.h"

namespace unit_test {
namespace {

// Sets up a factory, a product and a blocker image. Tests give the factory an order, then call
// step() to run placement attempts without waiting for the clock.
class Buildings : public UnitWorld {
protected:
  Buildings() {
    factoryImage = image(30, 3);
    productImage = image(31);
    // These half sizes feed the expected numbers below: the spread limits of 30 and 20, and the
    // distance a blocker is pushed.
    productImage->halfSize[0] = 30.0f;
    productImage->halfSize[1] = 20.0f;
    productImage->buildTime = 700;
    blockerImage = image(32);
  }
  TestBuilding *factory() { return make<TestBuilding>(factoryImage, 1000.0f, 1000.0f); }
  // Runs the idle step with the wait over; the units of the product image made so far.
  int step(TestBuilding *b) {
    // Clearing the timer makes the next idle step act at once. Whatever the timer holds afterwards
    // was set by that step.
    b->timer = 0;
    b->Action(ACT_IDLE, 0, 0, 0);
    return countOf(productImage);
  }
  // The search does not stop at a hit, so the last match in list order wins. Empty list entries
  // are skipped.
  SPRITE *newest() {
    SPRITE *found = nullptr;
    for (BaseSpriteList<1> &list : MAP::collector->armyLists)
      for (int i = 0; i < list.size(); ++i)
        if (list[i] && list[i]->vid == productImage)
          found = list[i];
    return found;
  }

  VID *factoryImage = nullptr;
  VID *productImage = nullptr;
  VID *blockerImage = nullptr;
};

TEST_F(Buildings, AnOrderWaitsTheBuildTimeInTheBuildingMode) {
  TestBuilding *b = factory();
  b->Action(ACT_BUILD_UNIT, 31, 0, 0);
  EXPECT_EQ(b->buildVid, productImage);
  EXPECT_EQ(b->moveMode(), BUILDING::BuildingMode);
  EXPECT_EQ(b->timer, 700u);
  // The timer still holds 700 here, so the idle step must leave the order alone. step() then
  // clears it and the unit appears.
  b->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(countOf(productImage), 0) << "the build time has not passed";
  EXPECT_EQ(step(b), 1);
  EXPECT_EQ(b->buildVid, nullptr);
  EXPECT_EQ(b->moveMode(), 0);
  EXPECT_FLOAT_EQ(newest()->position.x, 1000.0f);
}

// A spread of -100 is shortened by the product's half width of 30 to -70, so units land between
// 930 and 1070. Sixty orders give the random place ample chance to fall on both sides of the
// factory.
TEST_F(Buildings, ANegativeSpreadStartsAtTheFootprintEdge) {
  float lowest = 1e9f;
  float highest = -1e9f;
  TestBuilding *b = factory();
  for (int n = 1; n <= 60; ++n) {
    b->Action(ACT_BUILD_UNIT, 31, -100, 0);
    EXPECT_EQ(b->buildX, -70);
    ASSERT_EQ(step(b), n);
    const float x = newest()->position.x;
    lowest = std::min(lowest, x);
    highest = std::max(highest, x);
  }
  EXPECT_GE(lowest, 930.0f);
  EXPECT_LE(highest, 1070.0f);
  EXPECT_LT(lowest, 990.0f) << "the spread is used";
  EXPECT_GT(highest, 1010.0f);
}

TEST_F(Buildings, ASpreadWithinTheFootprintIsNone) {
  TestBuilding *b = factory();
  // Neither value reaches beyond the half size of 30 by 20, so nothing is left of the spread and
  // the unit is placed at the centre.
  b->Action(ACT_BUILD_UNIT, 31, -30, -20);
  EXPECT_EQ(b->buildX, 0);
  EXPECT_EQ(b->buildY, 0);
}

TEST_F(Buildings, AnotherOrderWhileBuildingIsIgnored) {
  // Image 33 must exist, or the second order would fail as unknown and not because the factory is
  // busy.
  image(33);
  TestBuilding *b = factory();
  b->Action(ACT_BUILD_UNIT, 31, 0, 0);
  b->Action(ACT_BUILD_UNIT, 33, 0, 0);
  EXPECT_EQ(b->buildVid, productImage);
}

TEST_F(Buildings, AnUnknownImageIsReported) {
  TestBuilding *b = factory();
  b->Action(ACT_BUILD_UNIT, 99, 0, 0);
  EXPECT_EQ(b->buildVid, nullptr);
  EXPECT_TRUE(log.has("Can't create unit 99 in ACT_BUILD_UNIT", core::LOG_ERROR));
}

TEST_F(Buildings, StoppingPutsTheOrderBack) {
  TestBuilding *b = factory();
  b->Action(ACT_BUILD_UNIT, 31, 0, 0);
  // Stopping ends the building mode and turns the unfinished order back into an entry of action
  // list 0, with its command and image number intact.
  b->Action(ACT_SAVE_MOVE, 0, 0, 0);
  EXPECT_EQ(b->moveMode(), 0);
  ASSERT_EQ(b->GetActionList(0).size(), 1);
  EXPECT_EQ(b->GetActionList(0)[0].cmd, ACT_BUILD_UNIT);
  EXPECT_EQ(b->GetActionList(0)[0].p1, 31);
}

TEST_F(Buildings, AMarkedOrderHandsTheNewUnitOver) {
  TestBuilding *b = factory();
  b->Action(ACT_BUILD_UNIT, 31, 0, 0);
  // The marker is given while the order is still waiting. Once the unit is made, the building
  // receives ACT_COPY_LISTS naming that unit.
  b->Action(ACT_MARKER, 1, 2, 3);
  step(b);
  const auto handOver =
      std::find_if(b->seen.begin(), b->seen.end(), [](const Seen &s) { return s.cmd == ACT_COPY_LISTS; });
  ASSERT_NE(handOver, b->seen.end());
  EXPECT_EQ(handOver->p1, 0);
  EXPECT_EQ(handOver->named, newest());
}

// The moves field counts command 33 as received by the blocker, and attempts is how often the
// building tries to place its unit.
struct BlockerCase {
  const char *name;
  bool movable;
  int blockerVid;
  std::int32_t fourthOption;
  int attempts;
  int moves;
  bool destroyed;
};

class Blockers : public Buildings, public ::testing::WithParamInterface<BlockerCase> {};

TEST_P(Blockers, ArePushedFromTheEighthAttemptAndDestroyedAfterThirty) {
  const BlockerCase &c = GetParam();
  VID *kind = c.blockerVid == 1 ? image(1) : blockerImage;
  kind->param5 = c.fourthOption;
  TestUnit *blocker = make(kind, 1000.0f, 1000.0f);
  // A blocker with the arrived flag can be pushed. Without it and with an empty layer mask it
  // stays put, which leaves destruction as the only way to clear the place.
  if (c.movable)
    blocker->flags |= SPRITE::F_ARRIVED;
  else
    kind->layerMask = 0;
  // The collector reports this blocker at every attempt, so no product is ever made and the
  // attempts keep adding up.
  collector().blocker = blocker;
  TestBuilding *b = factory();
  b->Action(ACT_BUILD_UNIT, 31, 0, 0);
  for (int n = 0; n < c.attempts; ++n)
    step(b);
  EXPECT_EQ(b->placeAttempts, c.attempts);
  EXPECT_EQ(blocker->count(33), c.moves);
  EXPECT_EQ(blocker->IsDying(), c.destroyed);
  // Each row makes at least seven attempts, so each ends with the wait of 100 that failed attempts
  // set from the sixth on.
  EXPECT_EQ(b->timer, c.attempts >= 6 ? 100u : 0u);
  EXPECT_EQ(countOf(productImage), 0);
}

// Pushing starts with attempt 8 and destruction with attempt 31, one past thirty. Image number 1
// and option bit 0x200 each exempt a blocker from being destroyed.
INSTANTIATE_TEST_SUITE_P(Rows, Blockers,
                         ::testing::Values(BlockerCase{"SevenAttemptsWait", true, 32, 0, 7, 0, false},
                                           BlockerCase{"TheEighthPushes", true, 32, 0, 8, 1, false},
                                           BlockerCase{"ThirtyDoNotDestroy", false, 32, 0, 30, 0, false},
                                           BlockerCase{"TheThirtyFirstDestroys", false, 32, 0, 31, 0, true},
                                           BlockerCase{"ImageOneStays", false, 1, 0, 31, 0, false},
                                           BlockerCase{"Option200Stays", false, 32, 0x200, 31, 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Buildings, APushedBlockerGoesBesideThePlace) {
  TestUnit *blocker = make(blockerImage, 1000.0f, 1000.0f);
  blocker->flags |= SPRITE::F_ARRIVED;
  collector().blocker = blocker;
  TestBuilding *b = factory();
  b->Action(ACT_BUILD_UNIT, 31, 0, 0);
  for (int n = 0; n < 8; ++n)
    step(b);
  ASSERT_EQ(blocker->count(33), 1);
  const Seen &move = *std::find_if(blocker->seen.begin(), blocker->seen.end(),
                                   [](const Seen &s) { return s.cmd == ACT_MOVE_TO_POINT; });
  // The target point is cut to a whole number, not the distance, so the two sides differ by one.
  // Across, 1050.4 becomes 1050 and 949.6 becomes 949, which are 50 and 51 away. Along, 1033.6 and
  // 966.4 give 33 and 34.
  const int dx = std::abs(move.p1 - 1000);
  const int dy = std::abs(move.p2 - 1000);
  // (30 + 12) * 1.2 across, (20 + 8) * 1.2 along, cut to whole numbers.
  EXPECT_TRUE(dx == 0 || dx == 50 || dx == 51) << dx;
  EXPECT_TRUE(dy == 0 || dy == 33 || dy == 34) << dy;
  // One axis may stay at zero, but not both, or the blocker would not leave the place.
  EXPECT_NE(dx + dy, 0);
}

} // namespace
} // namespace unit_test
