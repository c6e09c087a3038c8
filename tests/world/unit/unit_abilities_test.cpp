// Unit abilities: time modifiers, the active phase, finishing, transforms, the effect sprite, events and the pool.
#include <climits>

#include "world/unit/unit_rules_fixture.h"

namespace unit_test {
namespace {

using Ability = rpg::BaseUnitAbility;

// Only unitImage carries the bit that allows an ability, so targets made from targetImage have
// none. The launch and effect images exist to be counted or followed.
class Abilities : public UnitWorld {
protected:
  Abilities() {
    unitImage = image(10);
    unitImage->state |= imageBit(ImageState::AbilityEnabled);
    targetImage = image(11);
    launchImage = image(12, 6);
    effectImage = image(13, 6);
  }
  // A unit whose ability is the record of the fields, and an enemy in front of it as the ability's target.
  TestUnit *armedWith(const std::map<int, int> &fields) {
    // The answer has to be in place before the unit is made, because the ability is created along
    // with the unit.
    abilityIndexAnswer(record(Ability::RecordCategory, "ability", fields));
    TestUnit *unit = make(unitImage, 500.0f, 500.0f);
    // The target belongs to army 1 and stands 20 away, a distance that the range tests rely on.
    target = make(targetImage, 520.0f, 500.0f, 1);
    if (unit->ability)
      unit->ability->target = target->getWeakHolder();
    return unit;
  }
  // Ticks the ability until it is active (charge, then start).
  void activate(TestUnit *unit) {
    // The first tact sets readyTime and the second starts the cast once the clock has reached it.
    // Taking the maximum keeps the clock from running backwards. A failed ASSERT leaves only this
    // helper, so the calling test still goes on.
    unit->abilityTact();
    MAP::gameClock = std::max(MAP::gameClock, std::uint32_t(unit->ability->readyTime));
    unit->abilityTact();
    ASSERT_TRUE(unit->ability->active);
  }

  VID *unitImage = nullptr;
  VID *targetImage = nullptr;
  VID *launchImage = nullptr;
  VID *effectImage = nullptr;
  SPRITE *target = nullptr;
};

// The readyAfter value is the expected charge time, counted from the current game clock.
struct ModifierCase {
  const char *name;
  int modifier;
  int recharge;
  int readyAfter;
};

class RechargeModifier : public Abilities, public ::testing::WithParamInterface<ModifierCase> {};

TEST_P(RechargeModifier, ScalesTheChargeTime) {
  const ModifierCase &c = GetParam();
  settings.values["temp.modifier.unit.ability.recharge.time"] = c.modifier;
  TestUnit *unit = armedWith({{Ability::RechargeTime, c.recharge}});
  ASSERT_TRUE(unit->ability);
  EXPECT_EQ(unit->ability->readyTime, 0) << "a new ability is not charged";
  unit->abilityTact();
  EXPECT_EQ(unit->ability->readyTime, std::int32_t(MAP::gameClock) + c.readyAfter);
}

// The modifier is a percentage added to the time: 1000 with 50 gives 1500, and with -50 gives 500.
// Ten with 33 would be 13.3, and the fraction is dropped.
INSTANTIATE_TEST_SUITE_P(Percent, RechargeModifier,
                         ::testing::Values(ModifierCase{"Plus50", 50, 1000, 1500},
                                           ModifierCase{"Minus50", -50, 1000, 500},
                                           ModifierCase{"Plus33OfTen", 33, 10, 13}, ModifierCase{"None", 0, 700, 700}),
                         [](const auto &info) { return std::string(info.param.name); });

// Adding 100 percent doubles INT_MAX, and the result is held at INT_MAX instead of wrapping. With
// -300 the factor becomes minus two, which falls below the range and is held at INT_MIN.
TEST(AbilityTime, ModifiedTimesSaturate) {
  unit_test::IntStore settings;
  settings.values["key"] = 100;
  EXPECT_EQ(Ability::modifiedTime(INT_MAX, "key"), INT_MAX);
  settings.values["key"] = -300;
  EXPECT_EQ(Ability::modifiedTime(INT_MAX, "key"), INT_MIN);
}

TEST_F(Abilities, NegativeCastTimeNeverStartsWhileTheUnitKeepsTrying) {
  // No recharge and a range of 1000 rule out the other reasons to wait, leaving the cast time of
  // -1 as the one thing that stops the start.
  TestUnit *unit = armedWith({{Ability::CastTime, -1}, {Ability::RechargeTime, 0}, {Ability::Range, 1000}});
  for (int tact = 0; tact < 4; ++tact)
    unit->abilityTact();
  EXPECT_FALSE(unit->ability->active);
  EXPECT_EQ(unit->ability->activeEnd, -1);
  EXPECT_FALSE(unit->abilityActive());
}

TEST_F(Abilities, OutOfRangeWaitsAndTheDelayIsDrawnFirst) {
  TestUnit *unit = armedWith({{Ability::CastTime, 100}, {Ability::Range, 10}, {Ability::MaxDelay, 400}});
  unit->abilityTact();
  unit->abilityTact();
  EXPECT_FALSE(unit->ability->active) << "the target stands 20 away";
  // The target is now 5 away, inside the range of 10. The next tact draws a delay of up to 400 and
  // stores its end instead of starting the cast.
  target->SetCoor(VECTOR{505.0f, 500.0f, 0.0f}, false);
  unit->abilityTact();
  EXPECT_FALSE(unit->ability->active) << "the cast waits for its delay";
  const std::int32_t delayEnd = unit->ability->delayEnd;
  EXPECT_GE(delayEnd, std::int32_t(MAP::gameClock));
  EXPECT_LE(delayEnd, std::int32_t(MAP::gameClock) + 400);
  // With the clock exactly at the end of the delay the cast may start, and starting resets
  // delayEnd to 0 so that a later cast draws anew.
  MAP::gameClock = std::uint32_t(delayEnd);
  unit->abilityTact();
  EXPECT_TRUE(unit->ability->active);
  EXPECT_EQ(unit->ability->delayEnd, 0);
}

struct OwnerGoneCase {
  const char *name;
  int oneShot;
  int launches;
};

class OwnerGone : public Abilities, public ::testing::WithParamInterface<OwnerGoneCase> {};

TEST_P(OwnerGone, FinishesAgainOnlyWhenNotOneShot) {
  TestUnit *unit = armedWith({{Ability::CastTime, 100},
                              {Ability::RechargeTime, 0},
                              {Ability::Range, 1000},
                              {Ability::FinishOnOwnerGone, 1},
                              {Ability::OneShot, GetParam().oneShot},
                              {Ability::DiesOnFinish, 1},
                              {Ability::LaunchVid, 12}});
  activate(unit);
  // The clock moves 200 on, past the cast time of 100, so the next tact finishes the ability: it
  // makes the launch sprite and starts the unit's death.
  MAP::gameClock += 200;
  unit->abilityTact();
  EXPECT_TRUE(unit->ability->fired);
  EXPECT_EQ(unit->animations.back(), 15) << "the unit dies when its ability finishes";
  EXPECT_EQ(countOf(launchImage), 1);
  // Flushing deletes the unit at once, so it must not be used afterwards. Its going asks the
  // ability to finish a second time; a one-shot ability that has fired ignores this, while a
  // repeating one launches again and brings the count to 2.
  collector().QueueDelete(unit);
  collector().FlushDeleteQueue();
  EXPECT_EQ(countOf(launchImage), GetParam().launches);
}

INSTANTIATE_TEST_SUITE_P(Finish, OwnerGone,
                         ::testing::Values(OwnerGoneCase{"OneShot", 1, 1}, OwnerGoneCase{"Repeating", 0, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Abilities, TurningIntoItsOwnImageCountsAsATransformAndRenews) {
  TestUnit *unit = armedWith({{Ability::CastTime, 100},
                              {Ability::RechargeTime, 500},
                              {Ability::Range, 1000},
                              {Ability::TransformVid, unitImage->nVid}});
  // The transform names the image the unit already has. It must still send the change command and
  // mark the ability for renewal, not be skipped as no change.
  activate(unit);
  MAP::gameClock += 200;
  unit->abilityTact();
  ASSERT_EQ(unit->count(62), 1);
  ASSERT_EQ(unit->count(88), 1);
  const Seen &change =
      *std::find_if(unit->seen.begin(), unit->seen.end(), [](const Seen &s) { return s.cmd == ACT_CHANGE_VID; });
  EXPECT_EQ(change.p1, unitImage->nVid);
  EXPECT_EQ(change.p2, -1);
  // This raw pointer is good only until initAbility() replaces the ability, so everything read
  // from the old one comes before that call.
  Ability *old = unit->ability.get();
  EXPECT_TRUE(old->renew);
  // A mark only the old ability carries: the new one may well take the old one's memory.
  old->pool = 12345.0f;
  unit->initAbility();
  ASSERT_TRUE(unit->ability);
  EXPECT_EQ(unit->ability->pool, 0.0f) << "a new ability, not the old one kept";
  EXPECT_FALSE(unit->ability->renew);
}

TEST_F(Abilities, TheEffectFollowsTheTurretDirection) {
  TestUnit *unit = armedWith({{Ability::CastTime, 1000},
                              {Ability::Range, 1000},
                              {Ability::EffectVid, 13},
                              {Ability::OffsetX, 10},
                              {Ability::OffsetY, 0}});
  // The linked sprite faces another way than the unit, which shows whose direction the effect
  // takes.
  SPRITE *turret = make<SPRITE>(targetImage, 500.0f, 500.0f);
  ASSERT_EQ(unit->AttachLink(turret), 0);
  turret->direction = ANGLE(64);
  activate(unit);
  ASSERT_TRUE(unit->ability->effect && unit->ability->effect->sprite);
  SPRITE *effect = unit->ability->effect->sprite;
  EXPECT_FLOAT_EQ(effect->position.x, 510.0f) << "made at the plain offset";
  // Only 10 of the 1000 cast time pass, so the ability stays active and the tact just moves the
  // effect.
  MAP::gameClock += 10;
  unit->abilityTact();
  EXPECT_NEAR(effect->position.x, 500.0f, 1e-3f);
  // Direction 64 is a quarter turn, so the offset of 10 along x swings entirely onto y. The y part
  // is also shortened by 4096/5793, about 0.707, which puts the effect near 507.07.
  EXPECT_NEAR(effect->position.y, 500.0f + 10.0f * 4096.0f / 5793.0f, 1e-3f);
  EXPECT_EQ(effect->direction.value, 64);
}

TEST_F(Abilities, StartAndEndAreSentAsReplicatedEvents) {
  map.netSyncActive = true;
  TestUnit *unit = armedWith({{Ability::CastTime, 1000}, {Ability::RechargeTime, 100}, {Ability::Range, 1000}});
  // The events are looked up by the id 40 given here, so the unit has to be registered before the
  // ability starts.
  collector().registerSprite(unit, 40, 3);
  activate(unit);
  // Forbidding attacks breaks off the running cast at the next tact, long before its 1000 are
  // over.
  unit->flags |= SPRITE::F_NO_ATTACK;
  unit->abilityTact();
  EXPECT_FALSE(unit->ability->active);
  std::vector<int> kinds;
  for (auto [event, last] = collector().spriteEvents.equal_range(40); event != last; ++event) {
    kinds.push_back(event->second.code);
    EXPECT_EQ(event->second.target, -1);
    EXPECT_EQ(event->second.flag, 1);
  }
  // The comparison includes the order: the start must be stored ahead of the end.
  EXPECT_EQ(kinds, (std::vector<int>{Ability::StartedEvent, Ability::EndedEvent}));
  EXPECT_EQ(unit->ability->readyTime, std::int32_t(MAP::gameClock) + 100) << "an interrupted ability charges again";
}

TEST_F(Abilities, AUsedUpPoolEndsTheAbility) {
  TestUnit *unit = armedWith({{Ability::CastTime, 1000},
                              {Ability::RechargeTime, 0},
                              {Ability::Range, 1000},
                              {Ability::AbsorbsDamage, 1},
                              {Ability::PoolSize, 50}});
  activate(unit);
  // The pool starts at 50 and the first hit leaves 20. The second hit of 25 is more than that, so
  // the ability ends although its cast time has not passed.
  unit->Action(ACT_DAMAGE, 30, -1, 0);
  EXPECT_TRUE(unit->ability->active);
  EXPECT_FLOAT_EQ(unit->ability->pool, 20.0f);
  unit->Action(ACT_DAMAGE, 25, -1, 0);
  EXPECT_FALSE(unit->ability->active);
}

TEST_F(Abilities, AFailedIndexIsWarnedOncePerUnitAndTheSilentIndexSaysNothing) {
  abilityIndexAnswer(-1);
  TestUnit *first = make(unitImage, 100.0f, 100.0f);
  TestUnit *second = make(unitImage, 200.0f, 100.0f);
  for (int tact = 0; tact < 3; ++tact) {
    first->initAbility();
    second->initAbility();
  }
  const std::string line = "UNIT::initAbility FAILED to get ability index for unit nvid = 10";
  // Each unit tries once when it is made and three times in the loop, eight tries in all. The
  // first try of each unit gives a warning and the other six go to the debug level.
  EXPECT_EQ(log.count(line, core::LOG_WARNING), 2);
  EXPECT_EQ(log.count(line, core::LOG_DEBUG), 6);
  EXPECT_FALSE(first->ability);

  // The index -999999 means no ability without a complaint, so the total of log lines stays at the
  // earlier eight.
  abilityIndexAnswer(-999999);
  TestUnit *plain = make(unitImage, 300.0f, 100.0f);
  plain->initAbility();
  EXPECT_FALSE(plain->ability);
  EXPECT_EQ(log.count("initAbility"), 8);
}

TEST_F(Abilities, NoneIsMadeWhileSwitchedOffOrWithoutTheImageBit) {
  abilityIndexAnswer(record(Ability::RecordCategory, "ability", {}));
  // The switch is static and acts when a unit is made, so it has to be turned back on before the
  // image bit can be tested alone.
  rpg::BaseUnitAbility::enabled = false;
  EXPECT_FALSE(make(unitImage, 100.0f, 100.0f)->ability);
  rpg::BaseUnitAbility::enabled = true;
  EXPECT_FALSE(make(targetImage, 100.0f, 100.0f)->ability);
  EXPECT_TRUE(make(unitImage, 100.0f, 100.0f)->ability);
}

} // namespace
} // namespace unit_test
