// The man's numbered commands: parameter sets, stored ammunition and part health, modifiers, offsets, part questions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "world/sprite/auto_aim.h"
#include "equipment/kind_table.h"
#include "equipment/storage.h"
#include "world/man/man_fixture.h"

namespace world_test {
namespace {

using ManCommandsTest = ManAt<15>;
using LegacyManCommandsTest = ManAt<10>;

// A man with an upper body and a second hand, the two parts that receive his parameter sets: set 0
// goes to the body and set 1 to the hand. Neither part has parameters of its own until a set is
// handed on.
class ManSetsTest : public ManCommandsTest {
protected:
  ManSetsTest() {
    man = makeMan(manImage(700));
    body = attachBody(man, bodyImage(710));
    hand = attachPiece(man, MAN::SECOND_HAND, still(720));
  }
  MAN *man = nullptr;
  SPRITE *body = nullptr;
  SPRITE *hand = nullptr;
};

TEST_F(ManSetsTest, ChanceIsClampedAndHandedOnRaisedByTheStepInByteArithmetic) {
  // The step is added only to what the part receives. The man's own chance has to read back
  // without it.
  man->getRpgParameters(1)->chanceStepForLink() = 200;
  EXPECT_EQ(man->Action(ACT_SET_CRITICAL_CHANCE, 250, 1, 0), 0);
  EXPECT_EQ(man->Action(ACT_GET_CRITICAL_CHANCE, 0, 1, 0), 100);
  ASSERT_TRUE(hand->rpgParameters);
  // 250 is clamped to 100 first, then the step of 200 is added, and 300 kept in one byte is 44.
  // Clamping after the addition, or a wider type, would give another value.
  EXPECT_EQ(hand->rpgParameters->criticalChance, std::uint8_t(300));
  // The hand has a set of its own. If it shared the man's, raising the chance by the step would
  // change his value too.
  EXPECT_NE(hand->rpgParameters, man->secondRpgParameters);

  // The lower clamp, on the other set: -3 becomes 0, and the body receives 0 because no step was
  // set for set 0.
  man->Action(ACT_SET_CRITICAL_CHANCE, -3, 0, 0);
  EXPECT_EQ(man->Action(ACT_GET_CRITICAL_CHANCE, 0, 0, 0), 0);
  ASSERT_TRUE(body->rpgParameters);
  EXPECT_EQ(body->rpgParameters->criticalChance, 0);
}

TEST_F(ManSetsTest, AnUnknownSetChangesNothingAndReadsZero) {
  man->Action(ACT_SET_CRITICAL_CHANCE, 40, 0, 0);
  man->Action(ACT_SET_CRITICAL_CHANCE, 60, 1, 0);
  // Remembered to show at the end that none of the refused writes handed a set on to the hand
  // again.
  const auto handBefore = hand->rpgParameters;
  // Only sets 0 and 1 exist. A valid write returns 0 as well, so the return value does not reveal
  // the refusal and the stored values are read back below.
  EXPECT_EQ(man->Action(ACT_SET_CRITICAL_CHANCE, 90, 2, 0), 0);
  EXPECT_EQ(man->Action(ACT_GET_CRITICAL_CHANCE, 0, 2, 0), 0);
  EXPECT_EQ(man->Action(ACT_SET_DAMAGE_BONUS, 25, -1, 0), 0);
  EXPECT_EQ(man->Action(ACT_GET_DAMAGE_BONUS, 0, 2, 0), 0);
  EXPECT_EQ(man->Action(ACT_GET_CRITICAL_CHANCE, 0, 0, 0), 40);
  EXPECT_EQ(man->Action(ACT_GET_CRITICAL_CHANCE, 0, 1, 0), 60);
  EXPECT_EQ(hand->rpgParameters, handBefore);
}

TEST_F(ManSetsTest, FactorsReadBackAsPercentAbove100) {
  // The write and read columns are plain command numbers. Reading 51 is the damage bonus and 221
  // the critical bonus.
  struct Case {
    const char *name;
    int write;
    int read;
    int value;
    int set;
    int expected;
  } const cases[] = {
      {"DamageFactor", 157, 51, 25, 0, 25},
      {"DamageFactorNegative", 157, 51, -30, 1, -30},
      {"FactorB", 222, 221, 25, 0, 25},
      {"FactorBSecondSet", 222, 221, 7, 1, 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A bonus is kept as a multiplier: 25 is stored as 1.25 and -30 as 0.7, and the reading
    // command turns it back into percent above or below 100.
    man->Action(c.write, c.value, c.set, 0);
    EXPECT_EQ(man->Action(c.read, 0, c.set, 0), c.expected);
  }
  // 221 truncates where 51 rounds.
  man->getRpgParameters(0)->criticalMultiplier = 1.249999f;
  man->getRpgParameters(0)->damageMultiplier = 1.249999f;
  // (1.249999 - 1) * 100 is just under 25, so cutting it off gives 24 and rounding gives 25.
  // Values set directly on the multiplier bring out the difference.
  EXPECT_EQ(man->Action(ACT_GET_CRITICAL_BONUS, 0, 0, 0), 24);
  EXPECT_EQ(man->Action(ACT_GET_DAMAGE_BONUS, 0, 0, 0), 25);
}

TEST_F(ManSetsTest, WritesWithoutReapplyLeaveThePartsAlone) {
  // This command and the next change only the man's own set. The parts see nothing until a set is
  // handed on by another command.
  man->Action(ACT_SET_CRITICAL_BASE, 17, 0, 0);
  man->Action(ACT_SET_CRITICAL_BONUS, 50, 1, 0);
  EXPECT_FALSE(body->rpgParameters);
  EXPECT_FALSE(hand->rpgParameters);
  EXPECT_EQ(man->Action(ACT_GET_CRITICAL_BASE, 0, 0, 0), 17);
  // Hands on the set named by the first parameter, here set 1. The multiplier written earlier
  // reaches the hand now, while the body stays without parameters because set 0 was not named.
  man->Action(ACT_CLASS_QUERY_228, 1, 0, 0);
  ASSERT_TRUE(hand->rpgParameters);
  EXPECT_FLOAT_EQ(hand->rpgParameters->criticalMultiplier, 1.5f);
  EXPECT_FALSE(body->rpgParameters);
}

TEST_F(ManSetsTest, OwnerFieldsNameTheMan) {
  // The values come in thousandths, so 250 is stored as 0.25 and 500 as 0.5.
  man->Action(ACT_SET_SOURCE_VALUE_A, 250, 0, 0);
  man->Action(ACT_SET_SOURCE_VALUE_B, 500, 1, 0);
  EXPECT_FLOAT_EQ(man->getRpgParameters(0)->sourceValueA, 0.25f);
  EXPECT_FLOAT_EQ(man->getRpgParameters(1)->sourceValueB, 0.5f);
  EXPECT_TRUE(man->getRpgParameters(0)->holder);
  // Unlike the critical base in the test above, this write hands the set on at once, and the
  // body's set names a holder too.
  EXPECT_TRUE(body->rpgParameters && body->rpgParameters->holder);
}

TEST_F(ManCommandsTest, SpeedModifierCommandsSetReadAndRemove) {
  MAN *m = makeMan(manImage(700, 2.0f));
  EXPECT_EQ(m->Action(ACT_ADD_SPEED_MODIFIER, 7, 500, -1), 1);
  // The modifier is given in thousandths and added to the image's speed: 2.0 + 0.5.
  EXPECT_FLOAT_EQ(m->GetSpeed(), 2.5f);
  EXPECT_EQ(m->Action(ACT_GET_SPEED_MODIFIER, 7, 0, 0), 500);
  EXPECT_EQ(m->Action(ACT_REMOVE_SPEED_MODIFIER, 7, 0, 0), 1);
  // The first parameter is the modifier's key. Removing it returns 1 only while it exists, and
  // reading a missing one gives 0.
  EXPECT_EQ(m->Action(ACT_REMOVE_SPEED_MODIFIER, 7, 0, 0), 0);
  EXPECT_EQ(m->Action(ACT_GET_SPEED_MODIFIER, 7, 0, 0), 0);
  EXPECT_FLOAT_EQ(m->GetSpeed(), 2.0f);
  EXPECT_EQ(m->Action(ACT_MULTIPLY_SPEED_MODIFIER, 3, 150, -1), 1);
  // This kind multiplies by a percentage instead of adding: 2.0 * 150 / 100 = 3.0. It starts from
  // 2.0 again because modifier 7 is gone.
  EXPECT_FLOAT_EQ(m->GetSpeed(), 3.0f);
}

TEST_F(ManCommandsTest, AttachmentOffsetsByKindAndAxis) {
  // Kind is the number the command takes for a piece and axis is 0, 1 or 2 for x, y or z. The
  // member pointer lets a single check read the right component.
  struct Case {
    const char *name;
    int kind;
    int axis;
    MAN::Attachment piece;
    float VECTOR::*component;
  } const cases[] = {
      {"BootsY", 27, 1, MAN::BOOTS, &VECTOR::y},         {"HelmetX", 28, 0, MAN::HELMET, &VECTOR::x},
      {"HeadZ", 117, 2, MAN::HEAD, &VECTOR::z},          {"TorsoY", 122, 1, MAN::TORSO, &VECTOR::y},
      {"SuperX", 139, 0, MAN::SUPER_WEAPON, &VECTOR::x}, {"HandZ", 124, 2, MAN::SECOND_HAND, &VECTOR::z},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new man for each case, so an offset left by an earlier one cannot satisfy a later check.
    MAN *m = makeMan(manImage(700));
    EXPECT_EQ(m->Action(ACT_SET_ATTACHMENT_OFFSET, c.kind, c.axis, 12), 1);
    EXPECT_FLOAT_EQ(m->attachments[c.piece].offset.*c.component, 12.0f);
    delete m;
  }
  MAN *m = makeMan(manImage(700));
  // An unknown kind and an axis beyond 2 still return 1, so the return value says nothing about
  // success. Only the untouched offsets show that both were ignored.
  EXPECT_EQ(m->Action(ACT_SET_ATTACHMENT_OFFSET, 5, 1, 12), 1);
  EXPECT_EQ(m->Action(ACT_SET_ATTACHMENT_OFFSET, 27, 3, 12), 1);
  for (const MAN::AttachedSprite &a : m->attachments)
    EXPECT_TRUE(a.offset.isZero());
}

TEST_F(ManCommandsTest, FlagsAndSmallValues) {
  MAN *m = makeMan(manImage(700));
  m->Action(ACT_SET_SLOW_MOTION, 1500, 1, 0);
  // Stored as 1 and not as 257: the bits above the lowest byte do not survive.
  m->Action(ACT_SET_FOLLOW_TARGET, 0x101, 0, 0);
  // A value of 2 does not count as set, as the check below shows.
  m->Action(ACT_SET_VID_FROM_CHARACTER, 2, 0, 0);
  m->Action(ACT_SET_DUAL_WIELD, 1, 0, 0);
  m->Action(ACT_SET_DUAL_WEAPON_TYPE, 4, 0, 0);
  m->Action(ACT_SET_NATIVE_WEAPON, 1, 0, 0);
  EXPECT_TRUE(m->slowMotionVid);
  EXPECT_EQ(m->slowMotionThreshold, 1500);
  EXPECT_EQ(m->followTarget, 1);
  EXPECT_FALSE(m->vidFromCharacter);
  EXPECT_TRUE(m->dualWield);
  EXPECT_EQ(m->dualWeaponType, 4);
  EXPECT_TRUE(m->nativeWeapon);
  m->itemSlots[9] = 33;
  EXPECT_EQ(m->Action(ACT_GET_ITEM_SLOT, 1, 9, 0), 33);
  // Index 9 is the last one answered, and index 10 gives -1 instead of reading past it. The first
  // parameter must be 1, since 0 gives -1 even for a valid index.
  EXPECT_EQ(m->Action(ACT_GET_ITEM_SLOT, 1, 10, 0), -1);
  EXPECT_EQ(m->Action(ACT_GET_ITEM_SLOT, 0, 9, 0), -1);
  m->bootsSlot = 4;
  // Kind 27 asks for the slot of the boots. A kind without a slot, such as 5, gives 0, which a
  // caller cannot tell from slot 0.
  EXPECT_EQ(m->Action(ACT_CLASS_QUERY_153, 27, 0, 0), 4);
  EXPECT_EQ(m->Action(ACT_CLASS_QUERY_153, 5, 0, 0), 0);
}

TEST_F(ManCommandsTest, DamageSharesFromThousandthsOrWhole) {
  MAN *m = makeMan(manImage(700));
  // The third parameter chooses the share: 17 is the ignored share, 2 the armor, 27 the boots and
  // 28 the helmet. This command divides by 1000, so 25000 becomes 25, while the other one takes
  // whole numbers.
  m->Action(ACT_SET_DAMAGE_SHARE_MILLI, 25000, 0, 17);
  m->Action(ACT_SET_DAMAGE_SHARE_MILLI, 50000, 0, 2);
  m->Action(ACT_SET_DAMAGE_SHARE, 20, 0, 27);
  m->Action(ACT_SET_DAMAGE_SHARE, 10, 0, 28);
  // Kind 5 has no share. The 99 must not turn up in any of the four fields below.
  m->Action(ACT_SET_DAMAGE_SHARE, 99, 0, 5);
  EXPECT_FLOAT_EQ(m->ignoredShare, 25.0f);
  EXPECT_FLOAT_EQ(m->armorShare, 50.0f);
  EXPECT_FLOAT_EQ(m->bootsShare, 20.0f);
  EXPECT_FLOAT_EQ(m->helmetShare, 10.0f);
}

TEST_F(LegacyManCommandsTest, DamageSharesNeedEngineVersion15) {
  MAN *m = makeMan(manImage(700));
  // The same call gives 20 in the test above, where the fixture runs as version 15. At version 10
  // it is accepted but changes nothing.
  m->Action(ACT_SET_DAMAGE_SHARE, 20, 0, 27);
  EXPECT_FLOAT_EQ(m->bootsShare, 0.0f);
}

TEST_F(ManCommandsTest, StoredPartHealthOfPiecesNotWorn) {
  MAN *m = makeMan(manImage(700));
  m->armorSlot = 0;
  // Writing takes value, slot and kind, while reading takes slot and kind, so the same numbers sit
  // in different places.
  EXPECT_EQ(m->Action(ACT_SET_HEALTH, 40, 3, 2), 0); // armor slot 2 (1-based 3), not worn
  EXPECT_EQ(m->Action(ACT_GET_HEALTH, 3, 2, 0), 40);
  EXPECT_EQ(m->Action(ACT_GET_HEALTH_MILLI, 3, 2, 0), 40000);
  EXPECT_EQ(m->Action(ACT_SET_HEALTH_MILLI, 1500, 2, 27), 0); // boots slot 1
  EXPECT_FLOAT_EQ(m->storedPartHealth[MAN::itemKey(27, 1)], 1.5f);
  // The stored 1.5 is cut to 1 in whole units. The command for thousandths returns the full 1500.
  EXPECT_EQ(m->Action(ACT_GET_HEALTH, 2, 27, 0), 1);
  EXPECT_EQ(m->Action(ACT_GET_HEALTH_MILLI, 2, 27, 0), 1500);
}

TEST_F(ManCommandsTest, WornBootsAnswerForThemselves) {
  MAN *m = makeMan(manImage(700));
  VID *bootsImage = still(720);
  bootsImage->armyMaxHealth[0] = 100;
  SPRITE *boots = attachPiece(m, MAN::BOOTS, bootsImage);
  boots->health = 30.0f;
  // Slot 1 is slot 2 in the commands, which count from 1. The calls below therefore mean the boots
  // being worn and reach the sprite instead of the table.
  m->bootsSlot = 1;
  EXPECT_EQ(m->Action(ACT_GET_HEALTH, 2, 27, 0), 30);
  EXPECT_EQ(m->Action(ACT_GET_HEALTH_MILLI, 2, 27, 0), 30000);
  EXPECT_EQ(m->Action(ACT_SET_HEALTH, 55, 2, 27), 0);
  EXPECT_FLOAT_EQ(boots->health, 55.0f);
  // Health of a worn piece lives in its sprite only, and the table entry stays 0 so that there are
  // never two differing values for it.
  EXPECT_FLOAT_EQ(m->storedPartHealth[MAN::itemKey(27, 1)], 0.0f);
}

TEST_F(ManCommandsTest, StoredAmmunitionKeepsNegativeCounts) {
  MAN *m = makeMan(manImage(700));
  // Slot 0 is in hand, so the commands below, which name slots 2 and 3, concern weapons that are
  // put away and work on the table.
  m->weaponSlot = 0;
  m->storedAmmo[MAN::itemKey(1, 1)] = 3;
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 2, 1, 0), 3);
  // Despite its name the command adds: 3 - 5 = -2. The sum is returned and stored without a floor
  // at zero.
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE_2, -5, 2, 1), -2);
  EXPECT_EQ(m->storedAmmo[MAN::itemKey(1, 1)], -2);
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 2, 0, 0), -2);  // kind 0 counts as weapons
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE_2, 4, 3, 7), 4); // grenades, slot 2
  EXPECT_EQ(m->storedAmmo[MAN::itemKey(7, 2)], 4);
}

TEST_F(ManCommandsTest, TheWeaponInHandCountsLiveUnlessTheImageFightsOnItsOwn) {
  MAN *m = makeMan(manImage(700));
  m->weaponSlot = 0;
  // Differs from the live count on purpose, so that each read shows whether it came from the table
  // or from the weapon in hand.
  m->storedAmmo[MAN::itemKey(1, 0)] = 3;
  // Slot 0 with kind 0 means the weapon in hand. Adding returns 8 * 64 = 512, while reading
  // returns whole rounds, 8.
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE_2, 8, 0, 0), 8 * 64); // the unit's count, in 1/64 units
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 0, 0, 0), 8);
  // Slot 1 of kind 1 is the same weapon, counted from 1, so it must give the live number and not
  // the 3 in the table.
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 1, 1, 0), 8);
  m->nativeWeapon = true;
  // With the flag set, reading goes to the table although the weapon in hand still has its 8.
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE, 0, 0, 0), 3);
  // Reading and adding differ here: the new round joins the 8 in the hand, giving 9 * 64 = 576,
  // and not the 3 in the table.
  EXPECT_EQ(m->Action(ACT_GET_REFERENCE_2, 1, 0, 0), 9 * 64); // adding goes to the hand whatever the image
}

TEST_F(ManCommandsTest, TableCommandsOutsideTheTablesTouchNothing) {
  // The parameters follow the command: reads take slot and kind in p1 and p2, writes take the
  // amount in p1, then slot and kind.
  struct Case {
    const char *name;
    int cmd;
    int p1;
    int p2;
    int p3;
  } const cases[] = {
      {"ReadAmmoKind30", ACT_GET_REFERENCE, 1, 30, 0},
      {"AddAmmoKind117", ACT_GET_REFERENCE_2, 5, 1, 117},
      {"AddAmmoSlot11", ACT_GET_REFERENCE_2, 5, 11, 1},
      {"ReadAmmoNegativeKind", ACT_GET_REFERENCE, 1, -4, 0},
      {"ReadHealthKind30", ACT_GET_HEALTH, 1, 30, 0},
      {"WriteHealthSlot11", ACT_SET_HEALTH, 5, 11, 3},
      {"ReadHealthMilliKind99", ACT_GET_HEALTH_MILLI, 1, 99, 0},
      {"WriteHealthMilliKind31", ACT_SET_HEALTH_MILLI, 5000, 1, 31},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MAN *m = makeMan(manImage(700));
    // Cleared for each case, since the record of an earlier one would otherwise satisfy the check
    // below.
    log.clear();
    EXPECT_EQ(m->Action(c.cmd, c.p1, c.p2, c.p3), 0);
    EXPECT_TRUE(log.has("outside the tables", core::LOG_DEBUG));
    // Both tables are searched in full, because a badly computed index could land in some other
    // valid entry.
    for (int v : m->storedAmmo)
      ASSERT_EQ(v, 0);
    for (float v : m->storedPartHealth)
      ASSERT_EQ(v, 0.0f);
    delete m;
  }
}

TEST_F(ManCommandsTest, SecondHandAsksForAmmunitionOthersAreRefused) {
  MAN *m = makeMan(manImage(700));
  SPRITE *hand = attachPiece(m, MAN::SECOND_HAND, still(720));
  SPRITE *other = make(still(721), 10.0f, 10.0f);
  m->storedAmmo[11] = 5;
  EXPECT_EQ(m->PartAction(hand, 92, 0, 0, 0), 5);
  // Command 93 adds: 5 - 8 = -3 is returned, but the stored count stops at 0. The man's own
  // command in StoredAmmunitionKeepsNegativeCounts keeps the negative number instead.
  EXPECT_EQ(m->PartAction(hand, 93, -8, 0, 0), -3);
  EXPECT_EQ(m->storedAmmo[11], 0);
  // Only the piece attached as second hand may use the stored ammunition. For any other sprite
  // both commands give 0.
  EXPECT_EQ(m->PartAction(other, 92, 0, 0, 0), 0);
  EXPECT_EQ(m->PartAction(other, 93, 4, 0, 0), 0);
  EXPECT_EQ(m->PartAction(other, 44, 0, 0, 0), 0);
  EXPECT_TRUE(log.has("Unexpected Part: 721 Action: 44,  nVid = 700", core::LOG_ERROR));
  // A missing part is accepted and appears in the record with number 0.
  EXPECT_EQ(m->PartAction(nullptr, 5, 0, 0, 0), 0);
  EXPECT_TRUE(log.has("Unexpected Part: 0 Action: 5,  nVid = 700"));
}

TEST_F(ManCommandsTest, RecordsEnterUnderTheirKindOrAsSkins) {
  // Not named again, but it has to live until the end of the test, as insertEquipment and the
  // man's commands work on records without being given a store.
  equipment::Storage store;
  equipment::insertEquipment(1, 44, STRING("gun"));
  MAN *m = makeMan(manImage(700));
  m->Action(ACT_PUT_SKIN, 44, 0, 2);
  // A skin goes under a key of its own and leaves 12 free, so a skin and an item made from the
  // same record and slot can be held together, which the final size of 2 confirms.
  EXPECT_EQ(m->items.count(1522), 1u);
  EXPECT_EQ(m->items.count(12), 0u);
  m->Action(ACT_PUT_ITEM, 44, 0, 2);
  EXPECT_TRUE(m->findItem(1, 2));
  // Record 44 was inserted under kind 1 only. Asking for it under kind 5 must not create an empty
  // entry.
  m->Action(ACT_PUT_ITEM, 44, 5, 3); // no such record
  EXPECT_FALSE(m->findItem(1, 3));
  EXPECT_EQ(m->items.size(), 2u);
}

// Aiming at a point: armed idle parts attack within range, others only turn towards a probe.
template <int Version>
class ManAimAt : public ManAt<Version> {
protected:
  ManAimAt() {
    // The base class depends on the template parameter, so its members are found only through
    // this. The position 100, 100 is the origin for the distances in the tests below.
    man = this->makeMan(this->manImage(700), 100.0f, 100.0f);
    body = this->attachBody(man, this->bodyImage(710));
  }
  // Makes the image fire shots at up to the range.
  VID *arm(VID *image, float range) {
    // Changes the image itself, so every sprite using that image is armed. A shot image, a weapon
    // number, the range and a target mask are all filled in.
    image->child[8] = this->still(790);
    image->weaponNo = 1;
    image->weapon->firingRange = range;
    image->weapon->targetMask = 0xFFFF;
    return image;
  }
  // The goal's position, to compare as a whole.
  static std::vector<float> goalOf(const SPRITE *s) {
    // An empty result stands for no goal, so a comparison fails with a readable message instead of
    // following a null pointer.
    if (!s->goal)
      return {};
    return {s->goal->position.x, s->goal->position.y, s->goal->position.z};
  }

  MAN *man = nullptr;
  SPRITE *body = nullptr;
};

using ManAimTest = ManAimAt<15>;
using ManAimFrom21Test = ManAimAt<21>;

TEST_F(ManAimTest, UnarmedBodyTurnsTowardsAPointBroughtDownToWeaponHeight) {
  EXPECT_EQ(man->Action(ACT_TARGET_GROUND, 300, 200, 500), 0);
  // A height of 500 is replaced by 60, but the 80 further down stays although it is above 60. The
  // height is therefore not simply capped at 60.
  EXPECT_EQ(goalOf(body), (std::vector<float>{300.0f, 200.0f, 60.0f}));
  EXPECT_EQ(body->moveMode(), 0);
  man->Action(ACT_TARGET_GROUND, 310, 210, 80);
  EXPECT_EQ(goalOf(body), (std::vector<float>{310.0f, 210.0f, 80.0f}));
}

TEST_F(ManAimFrom21Test, HighPointsStayWhereTheyAre) {
  // The same order as in the test above, at version 21: the height of 500 is kept.
  man->Action(ACT_TARGET_GROUND, 300, 200, 500);
  EXPECT_EQ(goalOf(body), (std::vector<float>{300.0f, 200.0f, 500.0f}));
}

TEST_F(ManAimTest, AutoAimTakesTheBodysGoalRaisedByHalfItsHeight) {
  AutoAim aim;
  aim.autoAimEnabled = true;
  SPRITE *target = make(still(730), 130.0f, 90.0f);
  // The body already follows this target at 130, 90. With auto aim on, its place is used and the
  // ordered point 300, 200 is ignored.
  body->SetMoveModeOwn(7, target);
  man->Action(ACT_TARGET_GROUND, 300, 200, 0);
  EXPECT_EQ(goalOf(body), (std::vector<float>{130.0f, 90.0f, 10.0f}));
}

// The player's fire sends the command every frame it is held: each is one shot (movement mode 4, which
// the shot ends), so the body stops firing once fire is let go.
TEST_F(ManAimFrom21Test, ArmedIdleBodyAttacksOnlyWithinRange) {
  arm(body->vid, 200.0f);
  man->Action(ACT_TARGET_GROUND, 2000, 100, 0);
  // The man stands at 100, 100, so the point is 1900 away against a range of 200. An idle armed
  // body then gets no goal at all and does not even turn.
  EXPECT_EQ(body->goal, nullptr);
  man->Action(ACT_TARGET_GROUND, 150, 100, 0);
  // Only 50 away, so within the range.
  EXPECT_EQ(goalOf(body), (std::vector<float>{150.0f, 100.0f, 0.0f}));
  EXPECT_EQ(body->moveMode(), 4) << "one shot at the point";
}

TEST_F(ManAimFrom21Test, BusyArmedBodyOnlyTurnsAndTheSecondHandAimsToo) {
  arm(body->vid, 200.0f);
  // A running timer makes the body busy. It still takes the point as its goal but stays in mode 0
  // instead of starting a shot in mode 4.
  body->timer = 99000;
  SPRITE *hand = attachPiece(man, MAN::SECOND_HAND, still(720));
  man->Action(ACT_SET_DUAL_WIELD, 1, 0, 0);
  man->Action(ACT_TARGET_GROUND, 150, 100, 0);
  EXPECT_EQ(goalOf(body), (std::vector<float>{150.0f, 100.0f, 0.0f}));
  EXPECT_EQ(body->moveMode(), 0);
  EXPECT_EQ(goalOf(hand), (std::vector<float>{150.0f, 100.0f, 0.0f}));
}

TEST_F(ManAimTest, NoUpperBodyNoAim) {
  MAN *alone = makeMan(manImage(701));
  EXPECT_EQ(alone->Action(ACT_TARGET_GROUND, 1, 2, 3), 0);
  // Without a body the command does nothing, and the man must not take the point as his own goal,
  // which could send him walking there.
  EXPECT_EQ(alone->goal, nullptr);
}

} // namespace
} // namespace world_test
