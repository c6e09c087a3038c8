// The choice between two targets, priority targets, and the target prioritizer's script commands.
#include <map>

#include "world/unit/unit_fixture.h"

namespace world_test {
namespace {

// Checks how a unit weighs a current target against a candidate. Each test makes sprites with
// chosen birth times, fills the unit's priority list or the prioritizer, and asks
// IsBetterTarget(current, candidate). The prioritizer's sprite beats the list, list order beats
// age, and age favours the older sprite. The prioritizer is reached through a shared instance, so
// a sprite set there is seen by the chooser without being handed to it.
class TargetChoice : public UnitTest {
protected:
  TargetChoice() { chooser = unit(unitKind(50), 10.0f, 10.0f); }
  // A target of the image number, made at the game time (as the factory makes sprites, with a weak holder).
  SPRITE *target(int number, std::uint32_t madeAt) {
    // The clock stays at this time after the call, so a test that checks the switch time must set
    // it again.
    MAP::gameClock = madeAt;
    // The reference lets the first request for a number store its image in the map; later targets
    // with that number share the same VID.
    VID *&kind = kinds[number];
    if (!kind)
      kind = still(number);
    SPRITE *m = new UnitMade(kind, VECTOR{100.0f, 100.0f, 0.0f}, ANGLE(), nullptr);
    made.push_back(m);
    return m;
  }
  ~TargetChoice() override {
    for (SPRITE *m : made)
      delete m;
  }
  UNIT *chooser = nullptr;
  std::vector<SPRITE *> made;
  std::map<int, VID *> kinds;
};

TEST_F(TargetChoice, SameImagePrefersTheOlderSprite) {
  SPRITE *older = target(7, 1000);
  SPRITE *newer = target(7, 2000);
  // 5000 differs from both birth times, so the switch time below can only come from the clock at
  // the moment of the choice. A refused candidate leaves it at 0.
  MAP::gameClock = 5000;
  EXPECT_FALSE(chooser->IsBetterTarget(older, newer));
  EXPECT_EQ(chooser->targetSwitchTime, 0u);
  EXPECT_TRUE(chooser->IsBetterTarget(newer, older));
  EXPECT_EQ(chooser->targetSwitchTime, 5000u);
  // Made at the same time: the current one stays.
  SPRITE *twin = target(7, 1000);
  EXPECT_FALSE(chooser->IsBetterTarget(older, twin));
}

TEST_F(TargetChoice, NullNeverWins) {
  SPRITE *a = target(7, 1000);
  EXPECT_FALSE(chooser->IsBetterTarget(nullptr, a));
  EXPECT_FALSE(chooser->IsBetterTarget(a, nullptr));
}

TEST_F(TargetChoice, PriorityListOrderDecides) {
  chooser->priorityList.append(7);
  chooser->priorityList.append(3);
  // Ages point the other way each time, so only the list can decide.
  SPRITE *seven = target(7, 2000);
  SPRITE *three = target(3, 1000);
  EXPECT_TRUE(chooser->IsBetterTarget(three, seven));
  EXPECT_FALSE(chooser->IsBetterTarget(seven, three));
  EXPECT_TRUE(chooser->isPriorityTarget(seven));
  // Being on the list is not enough: image 3 stands second, behind 7.
  EXPECT_FALSE(chooser->isPriorityTarget(three));
  EXPECT_FALSE(chooser->isPriorityTarget(nullptr));
}

TEST_F(TargetChoice, ImagesOffTheListFallBackToAge) {
  chooser->priorityList.append(7);
  SPRITE *older = target(4, 1000);
  SPRITE *newer = target(5, 2000);
  EXPECT_TRUE(chooser->IsBetterTarget(newer, older));
  EXPECT_FALSE(chooser->IsBetterTarget(older, newer));
}

TEST_F(TargetChoice, PrioritizersSpriteAlwaysWins) {
  chooser->priorityList.append(7);
  SPRITE *listed = target(7, 1000);
  // This sprite would lose by both other rules: its image is off the list and it is 8000 ms
  // younger.
  SPRITE *preferred = target(3, 9000);
  TargetPrioritizer::instance().executeCommand("Add", preferred, 0);
  EXPECT_TRUE(chooser->IsBetterTarget(listed, preferred));
  EXPECT_FALSE(chooser->IsBetterTarget(preferred, listed));
  EXPECT_TRUE(chooser->isPriorityTarget(preferred));
}

TEST_F(TargetChoice, PrioritizerCommandsIgnoreLetterCase) {
  TargetPrioritizer &p = TargetPrioritizer::instance();
  SPRITE *a = target(7, 1000);
  SPRITE *b = target(8, 1000);
  EXPECT_EQ(p.executeCommand("ADD", a, 0), 0);
  EXPECT_EQ(p.sprite(), a);
  EXPECT_EQ(p.executeCommand("istarget", a, 0), 1);
  EXPECT_EQ(p.executeCommand("IsTarget", b, 0), 0);
  // Adding nothing keeps the sprite; removing another sprite keeps it too.
  p.executeCommand("add", nullptr, 0);
  p.executeCommand("Remove", b, 0);
  EXPECT_EQ(p.sprite(), a);
  p.executeCommand("REMOVE", a, 0);
  EXPECT_EQ(p.sprite(), nullptr);
}

TEST_F(TargetChoice, PrioritizerForgetsASpriteThatGoes) {
  TargetPrioritizer &p = TargetPrioritizer::instance();
  UNIT *gone = unit(unitKind(51), 50.0f, 50.0f);
  p.executeCommand("Add", gone, 0);
  EXPECT_EQ(p.sprite(), gone);
  // The pointer leaves the list before the delete, so no dead pointer stays there.
  std::erase(units, gone);
  delete gone;
  EXPECT_EQ(p.sprite(), nullptr);
}

TEST_F(TargetChoice, UnknownPrioritizerCommandIsLogged) {
  SPRITE *a = target(7, 1000);
  // An unknown command also returns 0, as "Add" does, so only the log tells them apart.
  EXPECT_EQ(TargetPrioritizer::instance().executeCommand("Promote", a, 0), 0);
  EXPECT_TRUE(log.has("TargetPrioritizer - Unknown targetPriority command: Promote", core::LOG_WARNING));
  EXPECT_EQ(TargetPrioritizer::instance().sprite(), nullptr);
}

} // namespace
} // namespace world_test
