// The man's own data: speed with its modifiers, distances, targetability, conversion, legs and arrival.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "world/man/man_fixture.h"

namespace world_test {
namespace {

using ManCoreTest = ManAt<10>;

// One speed change as the test hands it to Action. Additive values are thousandths of a speed unit
// (500 adds 0.5) and multiplicative ones are percent (50 halves).
struct Modifier {
  int cmd; // additive or multiplicative modifier
  int key;
  int value;
};

struct SpeedCase {
  const char *name;
  bool mirrored;
  std::vector<Modifier> modifiers;
  float expected;
};

TEST_F(ManCoreTest, SpeedAppliesModifiersInKeyOrderAndNeverTurnsTheManRound) {
  const SpeedCase cases[] = {
      {"AdditiveThenMultiplicative",
       false,
       {{ACT_ADD_SPEED_MODIFIER, 1, 500}, {ACT_MULTIPLY_SPEED_MODIFIER, 2, 50}},
       1.25f},
      {"KeyOrderNotEntryOrder", false, {{ACT_ADD_SPEED_MODIFIER, 2, 500}, {ACT_MULTIPLY_SPEED_MODIFIER, 1, 50}}, 1.5f},
      {"SlowedToAStand", false, {{ACT_ADD_SPEED_MODIFIER, 1, -5000}}, 0.0f},
      {"MirroredStaysBackwards", true, {{ACT_ADD_SPEED_MODIFIER, 1, 1000}}, -1.0f},
      {"MirroredNotTurnedForwards", true, {{ACT_ADD_SPEED_MODIFIER, 1, 5000}}, 0.0f},
      {"NoModifiers", false, {}, 2.0f},
  };
  for (const SpeedCase &c : cases) {
    SCOPED_TRACE(c.name);
    MAN *m = makeMan(manImage(700, 2.0f));
    if (c.mirrored)
      m->flags2 |= SPRITE::F2_MIRRORED;
    // The duration -1 makes a modifier permanent, so no clock has to be set for these cases.
    for (const Modifier &mod : c.modifiers)
      EXPECT_EQ(m->Action(mod.cmd, mod.key, mod.value, -1), 1);
    EXPECT_FLOAT_EQ(m->GetSpeed(), c.expected);
    delete m;
  }
}

// A modifier given at time t for d milliseconds is still there at t + d - 1 and gone at t + d. The
// two tacts of 99 and 1 ms stand on either side of that edge.
TEST_F(ManCoreTest, ModifiersExpireAtTheirDeadlineAndLastingOnesStay) {
  MAN *m = makeMan(manImage(700, 2.0f));
  MAP::gameClock = 1000;
  m->Action(ACT_ADD_SPEED_MODIFIER, 1, 500, 100); // until 1100
  m->Action(ACT_ADD_SPEED_MODIFIER, 2, 250, -1);  // for good
  tact(m, 99);
  EXPECT_EQ(m->Action(ACT_GET_SPEED_MODIFIER, 1, 0, 0), 500);
  tact(m, 1); // game time 1100: the deadline itself goes
  EXPECT_EQ(m->Action(ACT_GET_SPEED_MODIFIER, 1, 0, 0), 0);
  EXPECT_EQ(m->Action(ACT_GET_SPEED_MODIFIER, 2, 0, 0), 250);
  // Only the lasting modifier counts now: 2.0 + 0.25.
  EXPECT_FLOAT_EQ(m->GetSpeed(), 2.25f);
  tact(m, 100000);
  EXPECT_EQ(m->Action(ACT_GET_SPEED_MODIFIER, 2, 0, 0), 250);
}

TEST_F(ManCoreTest, FastDistanceCountsYLongerAndHeightLast) {
  struct Case {
    const char *name;
    VECTOR offset;
    float expected;
  } const cases[] = {
      {"AlongX", {10.0f, 0.0f, 0.0f}, 9.2352f},
      {"AlongY", {0.0f, 10.0f, 0.0f}, 13.0625f},
      {"AlongYBackwards", {0.0f, -10.0f, 0.0f}, 13.0625f},
      {"HeightOnly", {0.0f, 0.0f, 10.0f}, 9.61f},
      {"HeightAboveGround", {10.0f, 0.0f, 20.0f}, 0.398f * 9.61f + 0.961f * 20.0f},
  };
  MAN *m = makeMan(manImage(700), 100.0f, 100.0f);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const VECTOR p{m->position.x + c.offset.x, m->position.y + c.offset.y, m->position.z + c.offset.z};
    EXPECT_NEAR(m->distanceTo(p), c.expected, 1e-3f);
  }
}

// The number that counts is that of an image linked to the man, whose own image is 700 in every
// row. Such a link overrules the man's flag, while with a plain body the flag alone decides.
TEST_F(ManCoreTest, ChainImages181And203MakeTheManUntargetable) {
  struct Case {
    const char *name;
    int bodyNumber;
    bool flagSet;
    bool expected;
  } const cases[] = {
      {"PlainBodyFlagSet", 710, true, true},
      {"PlainBodyFlagClear", 710, false, false},
      {"Body181", 181, true, false},
      {"Body203", 203, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MAN *m = makeMan(manImage(700));
    attachBody(m, bodyImage(c.bodyNumber));
    if (!c.flagSet)
      m->flags &= ~SPRITE::F_TARGETABLE;
    EXPECT_EQ(m->IsTargetable(), c.expected);
    delete m;
  }
}

// The index passed with the chance and the image picks a pair: 0 is for the upper body, 1 for the
// man himself. Both chances are set first, yet nothing converts until image 720 is given to pair
// 0, and then only the body does.
TEST_F(ManCoreTest, ConversionNeedsAnImageWhateverTheChance) {
  MAN *m = makeMan(manImage(700));
  SPRITE *body = attachBody(m, bodyImage(710));
  m->Action(ACT_SET_CONVERSION_CHANCE, 1000, 0, 0);
  m->Action(ACT_SET_CONVERSION_CHANCE, 1000, 1, 0);
  EXPECT_FALSE(m->CanConvert(body));
  EXPECT_FALSE(m->CanConvert(m));
  m->Action(ACT_SET_CONVERSION_VID, 720, 0, 0);
  EXPECT_TRUE(m->CanConvert(body));
  EXPECT_FALSE(m->CanConvert(m));
  m->Action(ACT_SET_CONVERSION_CHANCE, 1000, 2, 0); // no such pair
  EXPECT_EQ(m->bodyConversionChance, 1000);
}

TEST_F(ManCoreTest, NewManOwnsLegacyWeaponOneAndKeepsItsDefaults) {
  MAN *m = makeMan(manImage(700));
  // Ownership of legacy weapon n is kept as the number 260 + n in the man's integer list.
  EXPECT_TRUE(m->IntListContains(261));
  EXPECT_EQ(m->secondWeaponSlot, -1);
  EXPECT_EQ(m->characterOverrideIndex, -1);
  // -1 marks an empty item slot.
  EXPECT_EQ(m->Action(ACT_GET_ITEM_SLOT, 1, 3, 0), -1);
  EXPECT_FLOAT_EQ(m->GetMultiplier(), 1.0f);
  m->SetMultiplier(0.5f);
  EXPECT_FLOAT_EQ(m->GetMultiplier(), 0.5f);
}

TEST_F(ManCoreTest, DirectionIsTheUpperBodysUnlessDriving) {
  MAN *m = makeMan(manImage(700), 100.0f, 100.0f, ANGLE(10));
  EXPECT_EQ(m->GetDirection().value, 10);
  // With no upper body the man's own heading, 10, was the answer. From here the body's 90 replaces
  // it, although the legs still point at 10.
  attachBody(m, bodyImage(710), ANGLE(90));
  EXPECT_EQ(m->GetDirection().value, 90);
}

// Legs that stand apart from the upper body turn after it; the body's own coupling value allows it.
class ManLegsTest : public ManCoreTest {
protected:
  ManLegsTest() {
    // Speed 0 keeps the man standing, so any change of heading comes from the legs turning after
    // the body.
    legs = manImage(700, 0.0f);
    legs->turretCoupling = 1;
    legs->noAnimCadr[6] = 1; // legs that turn on their own have a turning animation
    legs->turnRate = 0.1f;   // 10 steps in a 100 ms frame
    body = bodyImage(710);
  }
  VID *legs = nullptr;
  VID *body = nullptr;
};

// The first frame only raises the turning flag, and the legs move from the next one on, 10 steps a
// frame. At 40 there are still 20 steps to go, so they turn once more. At 50 only 10 remain, which
// is below 16, so the flag drops and they stay short of the body's 60.
TEST_F(ManLegsTest, StandingLegsSixtyApartTurnUntilLessThanSixteenRemain) {
  MAN *m = makeMan(legs, 100.0f, 100.0f, ANGLE(0));
  attachBody(m, body, ANGLE(60));
  tact(m, 100);
  EXPECT_TRUE(m->unitFlags & UNIT::UF_TURN_TO_TURRET);
  EXPECT_EQ(m->direction.value, 0);
  std::vector<int> seen;
  for (int i = 0; i < 8; ++i) {
    tact(m, 100);
    seen.push_back(m->direction.value);
  }
  EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 50, 50, 50}));
  EXPECT_FALSE(m->unitFlags & UNIT::UF_TURN_TO_TURRET);
}

TEST_F(ManLegsTest, LegsWithinFiftyFiveStayAndUncoupledImagesNeverTurn) {
  MAN *near = makeMan(legs, 100.0f, 100.0f, ANGLE(0));
  attachBody(near, body, ANGLE(50));
  VID *loose = manImage(701, 0.0f);
  // A turn rate alone is not enough: this image has no coupling value, so its legs stay put even
  // at 100 steps apart.
  loose->turnRate = 0.1f;
  MAN *uncoupled = makeMan(loose, 300.0f, 100.0f, ANGLE(0));
  attachBody(uncoupled, body, ANGLE(100));
  for (int i = 0; i < 5; ++i) {
    tact(near, 100);
    tact(uncoupled, 0);
  }
  EXPECT_EQ(near->direction.value, 0);
  EXPECT_EQ(uncoupled->direction.value, 0);
}

// Headings are bytes that wrap at 256. The goal lies in direction 1, so 255 is 2 steps away across
// zero and 3 is 2 steps away directly, and both arrive. Heading 4 is 3 steps off and 250 is 7, so
// those men keep moving.
TEST_F(ManCoreTest, ArrivalComparesHeadingsTheShorterWayRound) {
  struct Case {
    const char *name;
    int heading;
    bool arrives;
  } const cases[] = {
      {"JustAcrossZero", 255, true},
      {"TwoAhead", 3, true},
      {"ThreeApart", 4, false},
      {"FarAcrossZero", 250, false},
  };
  VidSpec wide;
  // The centres are 40 apart in y and the half heights add up to 48, so the shapes overlap.
  wide.halfHeight = 24.0f;
  VID *goalImage = still(730, wide);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VID *image = manImage(700, 0.0f);
    image->halfSize[1] = 24.0f;
    MAN *m = makeMan(image, 100.0f, 100.0f, ANGLE(std::uint8_t(c.heading)));
    // Direction 1 from the man, close enough for the two shapes to touch.
    SPRITE *goal = make(goalImage, 100.0f, 60.0f);
    ASSERT_EQ(m->GetDirectionTo(goal).value, 1);
    m->SetMoveModeOwn(4, goal);
    // Set by hand, because arrival is read from the tact clearing this flag.
    m->flags |= SPRITE::F_MOVING;
    tact(m, 10);
    EXPECT_EQ((m->flags & SPRITE::F_MOVING) == 0, c.arrives);
    delete m;
    delete goal;
  }
}

TEST_F(ManCoreTest, ColourOffsetReachesChainAndAttachments) {
  MAN *m = makeMan(manImage(700));
  SPRITE *body = attachBody(m, bodyImage(710));
  SPRITE *helmet = attachPiece(m, MAN::HELMET, still(720));
  const Gamma g(0x12345678);
  m->Action(ACT_SET_GAMMA, 0x12345678, 0, 0);
  // The cast gives all elements one type. A braced list that mixes MAN * and SPRITE * has no
  // common type to deduce.
  for (SPRITE *s : {static_cast<SPRITE *>(m), body, helmet})
    EXPECT_EQ(s->GetStoredGamma().pack(), g.pack());
}

// Boots go with the legs; helmet and torso go with the upper body. The body's heading of 70 is
// used in two ways: positions are turned by the drawn sector, 64, while the pieces' own direction
// keeps the exact 70.
TEST_F(ManCoreTest, AttachmentsFollowTheBodyTurnedByItsFrameSector) {
  MAN *m = makeMan(manImage(700), 200.0f, 200.0f, ANGLE(3));
  VID *bodyVid = bodyImage(710);
  bodyVid->noDir = 4; // sectors of 64 steps: 70 is drawn as 64
  attachBody(m, bodyVid, ANGLE(70));
  SPRITE *boots = attachPiece(m, MAN::BOOTS, still(720));
  SPRITE *helmet = attachPiece(m, MAN::HELMET, still(721));
  SPRITE *torso = attachPiece(m, MAN::TORSO, still(722));
  // The boots' offset is added unturned here: 200 + 1 and 200 + 2. For helmet and torso, offset y
  // means ahead and offset x means to the right of the body.
  m->attachments[MAN::BOOTS].offset = VECTOR{1.0f, 2.0f, 0.0f};
  m->attachments[MAN::HELMET].offset = VECTOR{0.0f, 5.0f, 7.0f};
  m->attachments[MAN::TORSO].offset = VECTOR{3.0f, 0.0f, 0.0f};
  m->updateAttachments();
  EXPECT_FLOAT_EQ(boots->position.x, 201.0f);
  EXPECT_FLOAT_EQ(boots->position.y, 202.0f);
  EXPECT_EQ(boots->direction.value, 3);
  // Facing +x: ahead of the body is +x, its right is +y; the height keeps the placed offset.
  EXPECT_FLOAT_EQ(helmet->position.x, 205.0f);
  EXPECT_FLOAT_EQ(helmet->position.y, 200.0f);
  EXPECT_FLOAT_EQ(helmet->position.z, 7.0f);
  EXPECT_FLOAT_EQ(torso->position.x, 200.0f);
  // The torso's 3 to the right becomes +y once the body faces +x.
  EXPECT_FLOAT_EQ(torso->position.y, 203.0f);
  EXPECT_EQ(helmet->direction.value, 70);
  EXPECT_EQ(torso->direction.value, 70);
}

} // namespace
} // namespace world_test
