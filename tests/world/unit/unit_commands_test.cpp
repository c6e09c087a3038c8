// Unit commands: ammunition, role-playing values, dialogs, army counts, the base's commands and the idle behaviour.
#include <climits>
#include <cmath>

#include "script/builtin_names.h"
#include "world/unit/unit_rules_fixture.h"

namespace unit_test {
namespace {

// Drives units through numbered commands and checks two things: the number Action returns and the
// state left behind in the unit, its image, its linked part, the sentence queue or the log. The
// tests share one image whose weapon record is the fixture's own gun, so a test sets a capacity by
// writing gun.reference before it makes a unit. The idle tests add a moving image and a hero, put
// the unit in a chosen mode, send ACT_IDLE and read the goal, timer and start count. No movement
// step runs there, so distances are measured from where the unit was placed.
class UnitCommands : public UnitWorld {
protected:
  UnitCommands() {
    unitImage = image(10);
    unitImage->weapon = &gun;
  }
  TestUnit *unit(float x = 500.0f, float y = 500.0f, int army = 0) { return make(unitImage, x, y, army); }
  VID *unitImage = nullptr;
  // The record whose reference value is the kind's ammunition capacity.
  WeaponRecord gun;
};

// The stored amounts are in sixty-fourths of a unit, while the meaning of result depends on the
// command: ACT_GET_REFERENCE answers in whole units, the two changing commands in sixty-fourths,
// and an unlimited weapon answers 999999 to all three.
struct AmmoCase {
  const char *name;
  int capacity;
  int stored;
  int cmd;
  int p1;
  int result;
  int storedAfter;
};

class Ammunition : public UnitCommands, public ::testing::WithParamInterface<AmmoCase> {};

TEST_P(Ammunition, CountsInSixtyFourths) {
  const AmmoCase &c = GetParam();
  gun.reference = c.capacity;
  TestUnit *u = unit();
  // Written after construction, because a new unit fills its ammunition from the weapon's
  // capacity.
  u->ammunition = c.stored;
  EXPECT_EQ(u->Action(c.cmd, c.p1, 0, 0), c.result);
  EXPECT_EQ(u->ammunition, c.storedAfter);
}

// 63,999,936, which still fits an int, so the unlimited amount can be stored in the same field as
// ordinary counts.
constexpr int Unlimited = 999999 * 64;

// The returned amount is not clamped at zero, but the stored one is: 192 - 5 * 64 returns -128 and
// stores 0. Adding 54 sixty-fourths to 10 gives 64, one whole unit. With capacity 999999 a change
// of either sign stores the full unlimited amount, even when 5 was held before. INT_MAX or INT_MIN
// times 64 would overflow an int, so the sum stops at the int limits.
INSTANTIATE_TEST_SUITE_P(
    Rows, Ammunition,
    ::testing::Values(AmmoCase{"TakingMoreThanHeldStoresZero", 3, 3 * 64, ACT_GET_REFERENCE_2, -5, -128, 0},
                      AmmoCase{"SixtyThreeIsNoWholeUnit", 3, 63, ACT_GET_REFERENCE, 0, 0, 63},
                      AmmoCase{"SixtyFourIsOne", 3, 64, ACT_GET_REFERENCE, 0, 1, 64},
                      AmmoCase{"SixtyFourthsAdded", 3, 10, ACT_ADD_AMMO_UNITS, 54, 64, 64},
                      AmmoCase{"UnlimitedAfterAdding", 999999, Unlimited, ACT_GET_REFERENCE_2, -7, 999999, Unlimited},
                      AmmoCase{"UnlimitedAfterSixtyFourths", 999999, 5, ACT_ADD_AMMO_UNITS, -100, 999999, Unlimited},
                      AmmoCase{"UnlimitedReportsItsCount", 999999, Unlimited, ACT_GET_REFERENCE, 0, 999999, Unlimited},
                      AmmoCase{"HugeAmountSaturates", 3, 64, ACT_GET_REFERENCE_2, INT_MAX, INT_MAX, INT_MAX},
                      AmmoCase{"HugeLossSaturates", 3, 64, ACT_GET_REFERENCE_2, INT_MIN, INT_MIN, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(UnitCommands, RefillTakesTheCapacity) {
  gun.reference = 3;
  TestUnit *u = unit();
  // Emptied by hand so that the refill has something to do; capacity 3 then gives 3 * 64 = 192.
  u->ammunition = 0;
  u->Action(ACT_RESTORE, 0, 0, 0);
  EXPECT_EQ(u->ammunition, 192);
}

TEST_F(UnitCommands, ChanceIsClampedAndTheLinkGetsItsStepInByteArithmetic) {
  TestUnit *u = unit();
  SPRITE *part = make<SPRITE>(unitImage, 500.0f, 500.0f);
  ASSERT_EQ(u->AttachLink(part), 0);
  // Set directly, so the limit of 100 that the command applies to the critical chance does not
  // touch this 200.
  u->getRpgParameters().ricochetChance = 200;
  u->Action(ACT_SET_CRITICAL_CHANCE, 250, 0, 0);
  EXPECT_EQ(u->rpgParameters->criticalChance, 100);
  ASSERT_TRUE(part->rpgParameters);
  EXPECT_NE(part->rpgParameters, u->rpgParameters) << "the part gets a copy";
  // 100 + 200 is 300, which does not fit a byte and wraps to 44.
  EXPECT_EQ(part->rpgParameters->criticalChance, std::uint8_t(100 + 200));
  u->Action(ACT_SET_CRITICAL_CHANCE, -3, 0, 0);
  EXPECT_EQ(u->rpgParameters->criticalChance, 0);
  // The unit's chance fell from 100 to 0 and the part's follows in byte arithmetic: 44 - 100 wraps
  // round to 200.
  EXPECT_EQ(part->rpgParameters->criticalChance, 200);
}

// Each value has its own scale. The bonus is a percentage on top of one, so 50 becomes 1.5; the
// range bonus and source value come in thousandths, so 2500 becomes 2.5; of the damage type 0x1203
// just the low part, 3, is kept.
TEST_F(UnitCommands, RolePlayingValuesTakeTheirConversions) {
  TestUnit *u = unit();
  u->Action(ACT_SET_DAMAGE_BONUS, 50, 0, 0);
  u->Action(ACT_SET_DAMAGE_TYPE, 0x1203, 0, 0);
  u->Action(ACT_SET_RANGE_END, 7, 2500, 0);
  u->Action(ACT_SET_RANGE_START, 9, 1, 0);
  u->Action(ACT_SET_SOURCE_VALUE_B, 1500, 0, 0);
  const UnitRPGParameters &rpg = *u->rpgParameters;
  EXPECT_FLOAT_EQ(rpg.damageMultiplier, 1.5f);
  EXPECT_EQ(rpg.damageType, 3);
  EXPECT_EQ(rpg.rangeEnd, 7);
  EXPECT_FLOAT_EQ(rpg.rangeBonus, 2.5f);
  EXPECT_EQ(rpg.rangeStart, 9);
  EXPECT_EQ(rpg.rangeEnabled, 1);
  EXPECT_FLOAT_EQ(rpg.sourceValueB, 1.5f);
  // The parameters refer back to their unit through a weak holder, which is how a later hit finds
  // whom to heal.
  EXPECT_EQ(std::static_pointer_cast<core::WeakHolder<SPRITE>>(rpg.holder)->sprite, u);
}

TEST_F(UnitCommands, LifeStealHealsTheOwnerOnAHit) {
  TestUnit *owner = unit();
  TestUnit *victim = unit(600.0f, 500.0f, 1);
  // Thousandths again: 5000 is stored as 5. That is an amount of health per hit and not a share of
  // the 10 damage, so 50 becomes 55.
  owner->Action(ACT_SET_SOURCE_VALUE_A, 5000, 0, 0);
  owner->health = 50.0f;
  const HitInfo hit{owner};
  victim->OnDamageDealt(10.0f, &hit);
  EXPECT_FLOAT_EQ(owner->health, 55.0f);
}

TEST_F(UnitCommands, ArmyCountCountsOnceAndGoesWithTheUnit) {
  TestUnit *u = unit(500.0f, 500.0f, 2);
  // Armies start at slot 4 of the image's counters, so army 2 is counted in slot 6.
  const int before = unitImage->armyCount[6];
  u->Action(ACT_COUNT_IN_ARMY, 1, 0, 0);
  // The repeated command must not count again, since the unit's end takes back just one.
  u->Action(ACT_COUNT_IN_ARMY, 1, 0, 0);
  EXPECT_EQ(unitImage->armyCount[6], before + 1);
  EXPECT_EQ(u->Action(ACT_IS_COUNTED_IN_ARMY, 0, 0, 0), 1);
  u->Action(ACT_COUNT_IN_ARMY, 7, 0, 0);
  EXPECT_EQ(u->Action(ACT_IS_COUNTED_IN_ARMY, 0, 0, 0), 1) << "other values change nothing";
  collector().QueueDelete(u);
  // Queueing alone does not destroy the unit; the flush does, and its destruction lowers the
  // count.
  collector().FlushDeleteQueue();
  EXPECT_EQ(unitImage->armyCount[6], before);
}

TEST_F(UnitCommands, OtherNumbersReachTheSpriteWhole) {
  unitImage->speed = 0.1f;
  TestUnit *u = unit();
  u->Action(300, 40, 60, 0);
  ASSERT_TRUE(u->goal) << "300 is the sprite's 44 by its low byte";
  EXPECT_FLOAT_EQ(u->goal->position.x, 40.0f);
  EXPECT_NE(u->flags & (1u << 26), 0u);
  // An unknown number is logged with its full value; cut to a byte, -1 would have shown as 255.
  u->Action(-1, 0, 0, 0);
  EXPECT_TRUE(log.has("Unexpected action: -1", core::LOG_ERROR));
}

TEST_F(UnitCommands, DialogsAreQueuedForTheSpeaker) {
  dialog(6, 1);
  dialog(7, 1);
  TestUnit *speaker = unit();
  TestUnit *other = unit(600.0f, 500.0f);
  // The number names the dialog record, here the second one made. Number 8 below names none, so it
  // leaves the queue alone and logs the name it looked for.
  speaker->Action(ACT_QUEUE_DIALOG, 7, 0, 0);
  EXPECT_EQ(rules.getQueuedSentenceCount(), 1) << "the sentence waits for the script";
  EXPECT_EQ(speaker->Action(ACT_CLASS_QUERY_114, 0, 0, 0), 1);
  EXPECT_EQ(other->Action(ACT_CLASS_QUERY_114, 0, 0, 0), 0);
  other->Action(ACT_QUEUE_DIALOG, 8, 0, 0);
  EXPECT_EQ(rules.getQueuedSentenceCount(), 1) << "no record, nothing queued";
  EXPECT_TRUE(log.has("dialog_8", core::LOG_ERROR));
}

// The script has no rpg_show_sentence function, so every attempt to show a sentence logs one
// error, and counting those errors counts the sentences shown. Operation 104 queues the dialog and
// shows its first sentence, which stays in the queue while it is on display. Operation 103 drops
// that one and shows the next, so two sentences need two calls before the queue is empty.
TEST_F(UnitCommands, TheHerosDialogIsShownSentenceBySentence) {
  const int index = dialog(3, 2);
  TestUnit *hero = unit();
  map.players[0]->hero = hero;
  // QuestCommand: operation, a, b, c, an ignored int, text.
  const auto quest = [this](int operation, int a) {
    for (int value : {operation, a, 0, 0, 0})
      map.script->pushInt(value);
    map.script->pushString(STRING());
    map.ExecFunc(script::builtin::QuestCommand);
  };
  quest(104, index);
  EXPECT_EQ(rules.getQueuedSentenceCount(), 2);
  EXPECT_EQ(hero->Action(ACT_CLASS_QUERY_114, 0, 0, 0), 1);
  EXPECT_EQ(log.count("Missing funcName = rpg_show_sentence", core::LOG_ERROR), 1) << "the first sentence is shown";
  quest(103, 0);
  EXPECT_EQ(log.count("Missing funcName = rpg_show_sentence", core::LOG_ERROR), 2);
  EXPECT_EQ(rules.getQueuedSentenceCount(), 1);
  quest(103, 0);
  EXPECT_TRUE(rules.isQueueEmpty());
  // The speaker is looked up through the player, so clearing this pointer is enough to stop the
  // dialog although the unit still exists.
  map.players[0]->hero = nullptr;
  quest(104, index);
  EXPECT_TRUE(rules.isQueueEmpty()) << "no hero, no dialog";
}

TEST_F(UnitCommands, SmallValuesKeepTheirIndexesAndBits) {
  TestUnit *u = unit();
  u->Action(ACT_SET_SCRIPT_VALUE, 1, 77, 0);
  u->Action(ACT_SET_SCRIPT_VALUE, 2, 88, 0);
  // The valid indexes are 0 and 1. Writes to 2 and -1 are ignored, and reading 0 afterwards shows
  // that they did not spill into a neighbour.
  u->Action(ACT_SET_SCRIPT_VALUE, -1, 99, 0);
  EXPECT_EQ(u->Action(ACT_GET_SCRIPT_VALUE, 1, 0, 0), 77);
  EXPECT_EQ(u->Action(ACT_GET_SCRIPT_VALUE, 0, 0, 0), 0);
  EXPECT_EQ(u->Action(ACT_GET_SCRIPT_VALUE, 2, 0, 0), 0);
  u->Action(ACT_SET_SCRIPT_FLAG, 1, 0, 0);
  EXPECT_EQ(u->Action(ACT_GET_SCRIPT_FLAG, 0, 0, 0), 1);
  // A value other than 0 or 1 leaves the flag as it was.
  u->Action(ACT_SET_SCRIPT_FLAG, 5, 0, 0);
  EXPECT_EQ(u->Action(ACT_GET_SCRIPT_FLAG, 0, 0, 0), 1);
  // Path finding is on from construction, and 2 switches it off, so a nonzero value does not by
  // itself mean on.
  u->Action(ACT_SET_PATH_FINDING, 2, 0, 0);
  EXPECT_EQ(u->unitFlags & UNIT::UF_PATH_FINDING, 0u);
  // The image number is kept in 16 bits, so 0x12345 loses its top digit.
  u->Action(ACT_SET_CONVERSION_VID, 0x12345, 0, 0);
  EXPECT_EQ(u->conversionVid, 0x2345);
  u->Action(ACT_SET_ARMOR, -4, 0, 0);
  EXPECT_EQ(u->Action(ACT_GET_ARMOR, 0, 0, 0), 0);
  u->Action(ACT_SET_UNIT_NUMBER, 12, 0, 0);
  EXPECT_EQ(u->Action(ACT_CLASS_QUERY_160, 0, 0, 0), 12);
}

// Gives the shared image a speed so that idle units can set out, and makes a hero by entering the
// sprite as player 0's hero.
class IdleUnits : public UnitCommands {
protected:
  IdleUnits() {
    unitImage->speed = 0.1f;
    heroImage = image(20, 7);
  }
  SPRITE *hero(float x, float y) {
    SPRITE *h = make<SPRITE>(heroImage, x, y);
    map.players[0]->hero = h;
    return h;
  }
  VID *heroImage = nullptr;
};

TEST_F(IdleUnits, AWandererFleesAHeroNearby) {
  TestUnit *u = unit();
  // Bit 5 of the parameter value makes the unit a wanderer.
  u->paramValue = 1 << 5;
  hero(600.0f, 500.0f);
  u->Action(ACT_IDLE, 0, 0, 0);
  ASSERT_TRUE(u->goal);
  // Straight away from the hero, to a direction step.
  EXPECT_NEAR(u->goal->position.x, 468.0f, 0.1f);
  EXPECT_NEAR(u->goal->position.y, 500.0f, 1.0f);
}

TEST_F(IdleUnits, AFarHeroLeavesTheWandererToChance) {
  TestUnit *u = unit();
  u->paramValue = 1 << 5;
  hero(900.0f, 500.0f);
  // The choice is random, so it is repeated: each round gives either a short move of about 31 to
  // 59 units or a wait of at most 1500 ms.
  for (int tact = 0; tact < 20; ++tact) {
    // Goal, mode and timer are cleared each round, so that the idle command decides afresh instead
    // of carrying on with the last choice.
    u->StopMove();
    u->SetMoveMode(0, nullptr);
    u->timer = 0;
    u->Action(ACT_IDLE, 0, 0, 0);
    if (u->goal) {
      EXPECT_NEAR(u->GetDistanceTo(u->goal->position.x, u->goal->position.y), 45.0f, 14.0f);
    } else {
      EXPECT_LE(u->timer, 1500u);
    }
  }
}

TEST_F(IdleUnits, AFollowerRestartsWithinItsBand) {
  TestUnit *u = unit();
  SPRITE *leader = make<SPRITE>(unitImage, 1000.0f, 500.0f);
  u->SetMoveMode(8, leader);
  // Zero speed makes the follower count as standing, so the idle command has to decide whether to
  // start it.
  u->speed = 0.0f;
  u->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(u->starts, 1);
  // The leader is now 1100 away, where it was 500 before, and the start count must stay at 1.
  leader->SetCoor(VECTOR{1600.0f, 500.0f, 0.0f}, false);
  u->speed = 0.0f;
  u->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(u->starts, 1) << "beyond 1000 the follower does not start";
}

TEST_F(IdleUnits, RoamersWaitTwoToFiveSecondsBetweenMoves) {
  TestUnit *u = unit();
  // Bit 3 of the parameter value makes the unit a roamer. Its goals lie in a square, up to 100
  // away on each axis.
  u->paramValue = 1 << 3;
  for (int tact = 0; tact < 10; ++tact) {
    u->StopMove();
    u->SetMoveMode(0, nullptr);
    u->timer = 0;
    u->Action(ACT_IDLE, 0, 0, 0);
    EXPECT_GE(u->timer, 2000u);
    EXPECT_LE(u->timer, 5000u);
    ASSERT_TRUE(u->goal);
    EXPECT_LE(std::fabs(u->goal->position.x - 500.0f), 100.0f);
    EXPECT_LE(std::fabs(u->goal->position.y - 500.0f), 100.0f);
  }
}

TEST_F(IdleUnits, AGivenUpAttackStopsWithATimeStamp) {
  TestUnit *u = unit();
  SPRITE *enemy = make<SPRITE>(unitImage, 700.0f, 500.0f, 1);
  u->SetMoveMode(4, enemy);
  u->setAttackState(3);
  // An unusual clock value, so the stamp checked below cannot be mistaken for a default.
  MAP::gameClock = 22222;
  u->Action(ACT_IDLE, 0, 0, 0);
  EXPECT_EQ(u->moveMode(), 0);
  EXPECT_EQ(u->goal, nullptr);
  EXPECT_EQ(u->attackGiveUpTime, 22222u);
}

} // namespace
} // namespace unit_test
