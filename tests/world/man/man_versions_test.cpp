// The man's rules that switch on the engine version: legacy weapon pickups and ammunition, image changes, idling.
#include <gtest/gtest.h>

#include <vector>

#include "world/man/man_fixture.h"

namespace world_test {
namespace {

// A man that records the weapon slots it is asked to take.
class RecordingMan : public MAN {
public:
  using MAN::MAN;
  // Notes the index and reports success without calling MAN's own version, so a pickup in these
  // tests never really changes the weapon in hand.
  bool selectWeaponSlot(int index) override {
    picked.push_back(index);
    return true;
  }
  std::vector<int> picked;
};

template <int Version>
class ManVersionAt : public ManAt<Version> {
protected:
  using Recording = core::WeakController<RecordingMan, SPRITE, VID *, VECTOR, ANGLE, SPRITE *>;

  // A legacy man image (number below 20) whose weapon is link image 12: weapon index 2.
  RecordingMan *legacyMan() {
    // Number 5 is below 20, and link image 12 gives index 2, the one that the pickup cases are
    // measured against.
    VID *image = this->manImage(5);
    image->linkVid = this->bodyImage(12);
    return new Recording(image, VECTOR{100.0f, 100.0f, 0.0f}, ANGLE(), nullptr);
  }
  static int live(MAN *m) { return m->UNIT::Action(ACT_GET_REFERENCE, 0, 0, 0); }
  // The action adds its argument to the count, so the difference is passed: going from 3 to 7 adds
  // 4. The qualified UNIT call bypasses MAN's own handling of the action.
  static void setLive(MAN *m, int n) { m->UNIT::Action(ACT_GET_REFERENCE_2, n - live(m), 0, 0); }
};

using LegacyManTest = ManVersionAt<10>;
using ManFrom20Test = ManVersionAt<20>;
using ManFrom15Test = ManVersionAt<15>;

TEST_F(LegacyManTest, PickupsTakeANewWeaponWhenEmptyBetterOrTheFirst) {
  struct Case {
    const char *name;
    int value;
    int ammo;
    std::vector<int> picked;
  } const cases[] = {
      {"EmptyTakesEvenTheSameIndex", 262, 0, {2}}, {"BetterIndexTaken", 264, 5, {4}},
      {"OwnedFromTheStart", 261, 0, {}},           {"SameIndexLeft", 262, 5, {}},
      {"FirstAlwaysTaken", 260, 5, {0}},           {"NotAWeapon", 275, 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMan *m = legacyMan();
    setLive(m, c.ammo);
    EXPECT_EQ(m->Action(ACT_ADD_INT, c.value, 0, 0), 0);
    EXPECT_EQ(m->picked, c.picked);
    // The value enters the man's list whether or not a weapon was picked.
    EXPECT_TRUE(m->IntListContains(c.value));
    delete m;
  }
}

TEST_F(LegacyManTest, LegacyAmmunitionPerWeaponIndex) {
  RecordingMan *m = legacyMan();
  setLive(m, 7);
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 0, 0, 0), 7);   // the weapon in hand
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 2, 0, 0), 7);   // its own index
  // The amount comes first here and the index second, while the reading action takes the index
  // first.
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE_2, 4, 5, 0), 4); // index 5 kept aside
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 5, 0, 0), 4);
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE_2, 1, 10, 0), 0); // beyond the ten indexes
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 12, 0, 0), 0);
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, -1, 0, 0), 0);
  EXPECT_EQ(m->legacyAmmo[5], 4);
}

TEST_F(ManFrom20Test, PickupsAreImageChangesFromVersion20) {
  RecordingMan *m = legacyMan();
  m->Action(ACT_ADD_INT, 263, 0, 0);
  // 263 would be index 3, better than the 2 in hand, so a legacy man would have taken it.
  EXPECT_TRUE(m->picked.empty());
  EXPECT_TRUE(m->IntListContains(263));
}

TEST_F(ManFrom15Test, ChangingToAnUnarmedImageArmsTheManWithItsOwnWeapon) {
  VID *armed = manImage(700);
  armed->linkVid = bodyImage(710);
  VID *beast = manImage(701);
  beast->weapon->reference = 9;
  MAN *m = makeMan(armed);
  m->weaponSlot = 2;
  setLive(m, 6);
  m->Action(ACT_CHANGE_VID, 701, -1, -1);
  EXPECT_EQ(m->vid, beast);
  EXPECT_TRUE(m->nativeWeapon);
  // The 6 rounds are put aside under slot 2, the one he held, and the new image's 9 become the
  // live count.
  EXPECT_EQ(m->storedAmmo[MAN::itemKey(1, 2)], 6);
  EXPECT_EQ(live(m), 9);
}

TEST_F(ManFrom15Test, IdlingWhileDyingDoesNothing) {
  MAN *m = makeMan(manImage(700));
  m->animation = 15;
  EXPECT_EQ(m->Action(ACT_IDLE, 0, 0, 0), 0);
  EXPECT_EQ(m->animation, 15);
}

} // namespace
} // namespace world_test
