// The attack step, target choice, shot paths and the damage rules between two sprites.
#include <algorithm>
#include <cmath>

#include "world/sprite/sprite_attack_fixture.h"

namespace attack_test {
namespace {

// The tests share one turret weapon and change single values on it before they take a step. Images
// and records exist from the start, but sprites are made on demand, so a test can still adjust an
// image before a sprite uses it.
class Attack : public AttackWorld {
protected:
  Attack() {
    shot = image(50);
    // The call also fills weapon, which is passed by reference and stays owned by the fixture's
    // list, so the lines below must come after it.
    turretImage = armed(10, shot, weapon);
    weapon->firingRange = 200.0f;
    weapon->searchRange = 150.0f;
    weapon->minRange = 20.0f;
    weapon->shotInterval = 300.0f;
    weapon->reloadTime = 2000.0f;
    targetImage = image(20);
  }
  // An unarmed carrier image whose ammunition answers for the weapons it carries.
  VID *carrierImage(int spriteClass) {
    // It gets a record but no weapon number and no projectile, so the record serves as an
    // ammunition store of 100 and not as a weapon that fires.
    VID *v = image(30, spriteClass);
    weapons.push_back(std::make_unique<WeaponRecord>());
    v->weapon = weapons.back().get();
    v->weapon->reference = 100;
    return v;
  }
  // A turret facing a target `distance` away along x.
  Armed *aimAt(float distance) {
    turret = make(turretImage, 500.0f, 500.0f);
    // Army 1 is hostile to the turret's default army 0.
    target = make(targetImage, 500.0f + distance, 500.0f, 0.0f, 1);
    // The turret is turned to the target beforehand, so a test's first attack step is not spent on
    // turning.
    turret->SetDirection(turret->GetDirectionTo(target), false);
    turret->SetMoveMode(3, target);
    return turret;
  }

  // The pointers to turret and target stay null until aimAt runs. The images and the record are
  // set by the constructor.
  VID *shot = nullptr;
  VID *turretImage = nullptr;
  VID *targetImage = nullptr;
  WeaponRecord *weapon = nullptr;
  Armed *turret = nullptr;
  Armed *target = nullptr;
};

// One row gives the distance and timer before the step, then the attack state and whether a shot
// starts.
struct BandCase {
  const char *name;
  float distance;
  std::uint32_t timer;
  int state;
  bool fires;
};

class AttackBand : public Attack, public ::testing::WithParamInterface<BandCase> {};

// The state is both returned and stored on the sprite, and the two must agree. A shot shows as a
// change to animation 8, which the test sprite records.
TEST_P(AttackBand, StateAndShot) {
  const BandCase &c = GetParam();
  Armed *s = aimAt(c.distance);
  s->timer = c.timer;
  EXPECT_EQ(s->AttackTact(), c.state);
  EXPECT_EQ(s->attackState(), c.state);
  EXPECT_EQ(s->animations, c.fires ? std::vector<int>{8} : std::vector<int>{});
}

// The firing range of 200 is inclusive and the minimum range of 20 is not. State 3 begins at twice
// the larger of firing and search range, 2 * 200 = 400, so 399 still gives state 2. A timer of
// 99000 holds the shot back and 98999 lets it go, and both leave the state at 4 because the target
// is in range.
INSTANTIATE_TEST_SUITE_P(Ranges, AttackBand,
                         ::testing::Values(BandCase{"ExactlyAtFiringRange", 200.0f, 0, 4, true},
                                           BandCase{"JustBeyondFiringRange", 200.5f, 0, 2, false},
                                           BandCase{"AtMinimumRange", 20.0f, 0, 2, false},
                                           BandCase{"TwiceTheLargerRange", 400.0f, 0, 3, false},
                                           BandCase{"SlightlyNearerThanTwice", 399.0f, 0, 2, false},
                                           BandCase{"Reloading", 100.0f, 99000, 4, false},
                                           BandCase{"ShotIntervalOver", 100.0f, 98999, 4, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The carrier class, the running timer and animation 6 match the closing case that switches to
// animation 10. Without a weapon the step must return before that point, yet still reset the old
// attack state from 5 to 0.
TEST_F(Attack, UnarmedGivesNothingAndSkipsTheClosingStep) {
  VID *carrierImage = image(30, 7);
  Armed *carrier = make(carrierImage, 0.0f, 0.0f);
  Armed *unarmed = make(targetImage, 0.0f, 0.0f);
  targetImage->noAnimCadr[10] = 4;
  carrier->AttachLink(unarmed);
  unarmed->animation = 6;
  unarmed->timer = 5;
  unarmed->setAttackState(5);
  EXPECT_EQ(unarmed->AttackTact(), 0);
  EXPECT_EQ(unarmed->attackState(), 0);
  EXPECT_TRUE(unarmed->animations.empty());
}

// A weapon that has to face its target spends the step on turning and reports 0, even with the
// target in range.
TEST_F(Attack, TurningComesFirstUnlessTheWeaponFiresWhileTurning) {
  turretImage->turnRate = 0.5f;
  Armed *s = aimAt(100.0f);
  s->SetDirection(ANGLE(0), false);
  EXPECT_EQ(s->AttackTact(), 0);
  EXPECT_TRUE(s->animations.empty());
  // The tact lasts 10000 - 9990 = 10 and the turn rate is 0.5, so one step turns by 5.
  EXPECT_EQ(s->direction, ANGLE(5));
  // Makes sure that a second step of 5 would not reach the target's direction. The shot below can
  // then be credited to option bit 0 alone.
  ASSERT_NE(s->GetDirectionTo(target), ANGLE(10));
  weapon->options |= 1u;
  EXPECT_EQ(s->AttackTact(), 4);
  EXPECT_EQ(s->animations, std::vector<int>{8});
}

// The turret already faces a target within range, so the flag is what keeps it from firing.
TEST_F(Attack, StopFlagEndsTheStep) {
  Armed *s = aimAt(100.0f);
  s->flags |= SPRITE::F_NO_ATTACK;
  EXPECT_EQ(s->AttackTact(), 0);
  EXPECT_TRUE(s->animations.empty());
}

struct ClosingCase {
  const char *name;
  std::uint32_t timer;
  int animation;
  // Lists the animation changes the step asks for. An empty list means that no change was
  // requested, not even to the animation already running.
  std::vector<int> changes;
};

class AttackClosing : public Attack, public ::testing::WithParamInterface<ClosingCase> {};

// A weapon on a soldier shows its idle aim (10) while the timer runs and leaves it once it ran out.
TEST_P(AttackClosing, IdleAimAnimation) {
  const ClosingCase &c = GetParam();
  turretImage->noAnimCadr[10] = 4;
  // The gun gets no goal, so the step finds nothing to attack and goes on to its closing part. The
  // class 7 carrier is what makes it a soldier's weapon.
  Armed *carrier = make(image(30, 7), 0.0f, 0.0f);
  Armed *gun = make(turretImage, 0.0f, 0.0f);
  carrier->AttachLink(gun);
  gun->timer = c.timer;
  gun->animation = c.animation;
  EXPECT_EQ(gun->AttackTact(), 0);
  EXPECT_EQ(gun->animations, c.changes);
}

// A timer of 50 counts as running and 0 as over. Animation 6 gives way to 10, but standing (0) is
// left alone. When the timer is over just animation 10 is ended, going back to 0, and animation 7
// plays on.
INSTANTIATE_TEST_SUITE_P(Closing, AttackClosing,
                         ::testing::Values(ClosingCase{"TimerRunsFromWalk", 50, 6, {10}},
                                           ClosingCase{"TimerRunsAlreadyAiming", 50, 10, {}},
                                           ClosingCase{"TimerRunsStanding", 50, 0, {}},
                                           ClosingCase{"TimerOverLeavesAim", 0, 10, {0}},
                                           ClosingCase{"TimerOverOtherAnimation", 0, 7, {}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct AmmoCase {
  const char *name;
  bool carried;
  // Tells whether the carrier attacks the same target as its gun, which decides if the shortage
  // ends the carrier's attack as well.
  bool sameGoal;
};

class AttackAmmunition : public Attack, public ::testing::WithParamInterface<AmmoCase> {};

// Five shots needed, four available: the attack ends on the carrier that shares the goal, else on the weapon.
TEST_P(AttackAmmunition, ShortageEndsTheAttack) {
  const AmmoCase &c = GetParam();
  // The negative value stands for five shots per attack, so a store of 4 is one short.
  turretImage->animParamD[8] = -5;
  Armed *gun = aimAt(100.0f);
  Armed *carrier = nullptr;
  if (c.carried) {
    VID *carried = carrierImage(6);
    // With a carrier the ammunition is counted in the carrier's record. The gun's own record still
    // holds 100 and must not rescue the attack.
    carried->weapon->reference = 4;
    carrier = make(carried, 500.0f, 500.0f);
    carrier->AttachLink(gun);
    carried->linkVid = turretImage;
    // The other goal is a second enemy at x 700, so both sprites have valid goals that differ.
    carrier->SetMoveMode(3, c.sameGoal ? target : make(targetImage, 700.0f, 500.0f, 0.0f, 1));
    // The carrier hands its goal to its armed link: put the gun's back.
    gun->SetMoveMode(3, target);
  } else {
    weapon->reference = 4;
  }
  EXPECT_EQ(gun->AttackTact(), 0);
  EXPECT_TRUE(gun->animations.empty());
  // Ending the attack means dropping the goal and returning to move mode 0, so that the next step
  // does not try again.
  EXPECT_EQ(gun->goal, nullptr);
  EXPECT_EQ(gun->moveMode(), 0);
  if (carrier) {
    // A carrier with another goal keeps both its goal and its mode, since the shortage concerns
    // the gun's target and not its own.
    EXPECT_EQ(carrier->goal == nullptr, c.sameGoal);
    EXPECT_EQ(carrier->moveMode() == 0, c.sameGoal);
  }
}

INSTANTIATE_TEST_SUITE_P(Ammunition, AttackAmmunition,
                         ::testing::Values(AmmoCase{"OwnWeapon", false, false},
                                           AmmoCase{"CarrierWithSameGoal", true, true},
                                           AmmoCase{"CarrierWithOtherGoal", true, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The first two shots each set the timer by the interval, 99000 + 300. The third ends the burst
// and uses the reload time, 99000 + 2000, with the weapon state at -1. The fourth starts a new
// burst at 1.
TEST_F(Attack, BurstOfThreeThenReload) {
  weapon->burstSize = 3;
  Armed *s = aimAt(100.0f);
  struct Shot {
    std::uint32_t timer;
    int weaponState;
  };
  const Shot expected[] = {{99300, 1}, {99300, 2}, {101000, -1}, {99300, 1}};
  for (const Shot &e : expected) {
    // Clearing the timer skips the wait, so each round of the loop is ready to fire.
    s->timer = 0;
    // The test sprite records animations without playing them, so the mark for a shot made is set
    // by hand. The step must clear it again, or one shot would count twice.
    s->flags2 |= SPRITE::F2_SHOT_MADE;
    ASSERT_EQ(s->AttackTact(), 4);
    EXPECT_EQ(s->timer, e.timer);
    EXPECT_EQ(s->extData->weaponState, e.weaponState);
    EXPECT_EQ(s->flags2 & SPRITE::F2_SHOT_MADE, 0u);
  }
  // While the attack animation runs without its shot the step only reports it.
  s->timer = 0;
  EXPECT_EQ(s->AttackTact(), 4);
  // Animation 8 is still current and no shot was marked, so the step starts no fifth one although
  // the timer is over.
  EXPECT_EQ(s->animations.size(), 4u);
}

// The row holds what decides about stopping: the carrier's class, its move mode and the weapon's
// option to keep moving.
struct CarrierCase {
  const char *name;
  int carrierClass;
  int carrierMode;
  bool keepMoving;
  int stops;
};

class AttackCarrier : public Attack, public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(AttackCarrier, StopsUnlessItMayMove) {
  const CarrierCase &c = GetParam();
  if (c.keepMoving)
    weapon->options |= 1u << 15;
  // The option is set before this call, and the gun is aimed before it gets its carrier, so the
  // attack step is the first to see the complete setup.
  Armed *gun = aimAt(100.0f);
  Armed *carrier = make(carrierImage(c.carrierClass), 500.0f, 500.0f);
  carrier->AttachLink(gun);
  carrier->setMoveMode(c.carrierMode);
  ASSERT_EQ(gun->AttackTact(), 4);
  // The stop goes to the carrier and not to the gun, as the carrier is the one that moves. The
  // attack state is handed up to it in every row, whether it stops or not.
  EXPECT_EQ(carrier->stops, c.stops);
  EXPECT_EQ(carrier->attackState(), 4);
  EXPECT_EQ(gun->stops, 0);
}

// The stop takes a class 6 carrier in mode 3 and a weapon without option bit 15. Each other row
// changes one of these three and expects no stop.
INSTANTIATE_TEST_SUITE_P(
    Carriers, AttackCarrier,
    ::testing::Values(CarrierCase{"Vehicle", 6, 3, false, 1}, CarrierCase{"Soldier", 7, 3, false, 0},
                      CarrierCase{"Moving", 6, 1, false, 0}, CarrierCase{"SpecialMode8", 6, 8, false, 0},
                      CarrierCase{"SpecialMode10", 6, 10, false, 0}, CarrierCase{"WeaponKeepsMoving", 6, 3, true, 0}),
    [](const auto &info) { return std::string(info.param.name); });

// Without a carrier the firing sprite itself is told to stop, in contrast to the gun in the test
// above.
TEST_F(Attack, OwnWeaponStopsItsSprite) {
  Armed *s = aimAt(100.0f);
  ASSERT_EQ(s->AttackTact(), 4);
  EXPECT_EQ(s->stops, 1);
}

// The target still counts as in range and the state is 4, but animation 8 must not start.
TEST_F(Attack, ProjectileThatFiresItselfMakesNoShot) {
  shot->options2 |= imageBit(ImageOption2::NoShot);
  Armed *s = aimAt(100.0f);
  EXPECT_EQ(s->AttackTact(), 4);
  EXPECT_TRUE(s->animations.empty());
}

// ---- Target choice ----

class Targets : public Attack {
protected:
  // Search and firing range are equal and the minimum is 0, so each enemy found is also reachable
  // unless a test changes that. Option bit 1 lets the search look all around and not just ahead.
  Targets() {
    weapon->searchRange = 300.0f;
    weapon->firingRange = 300.0f;
    weapon->minRange = 0.0f;
    weapon->options = 1u << 1;
  }
  // An enemy of the priority at the offset from the searcher at (1000, 1000) facing -y.
  Armed *enemy(float dx, float dy, int priority = 0, float dz = 0.0f) {
    // The priority belongs to the image's weapon record, so each enemy gets its own image and
    // record. The numbers count up from 60 and must stay clear of the other images a test creates.
    VID *v = image(60 + int(enemies.size()));
    weapons.push_back(std::make_unique<WeaponRecord>());
    weapons.back()->priority = priority;
    v->weapon = weapons.back().get();
    enemies.push_back(make(v, 1000.0f + dx, 1000.0f + dy, dz, 1));
    return enemies.back();
  }
  // Made on request, so tests can change the weapon and place the enemies first.
  Armed *searcher() { return make(turretImage, 1000.0f, 1000.0f); }
  std::vector<Armed *> enemies;
};

// Both stand straight ahead with priority 0, so the distance alone decides: 100 beats 200.
TEST_F(Targets, NearerOfEqualPriority) {
  Armed *far = enemy(0.0f, -200.0f);
  Armed *near = enemy(0.0f, -100.0f);
  EXPECT_EQ(searcher()->FindTarget(false), near);
  (void)far;
}

TEST_F(Targets, PreferredFrontEvenWhenFarther) {
  // This bit makes a target ahead win over one to the side, although the side one is at 100 and
  // the front one at 200.
  weapon->options |= 1u << 2;
  // The nearer one, beside the searcher, is looked at first.
  Armed *front = enemy(0.0f, -200.0f);
  enemy(100.0f, 0.0f);
  EXPECT_EQ(searcher()->FindTarget(false), front);
}

// Priority is weighed before distance: 5 at a distance of 200 beats 1 at a distance of 100.
TEST_F(Targets, HigherPriorityWins) {
  Armed *important = enemy(0.0f, -200.0f, 5);
  enemy(0.0f, -100.0f, 1);
  EXPECT_EQ(searcher()->FindTarget(false), important);
}

TEST_F(Targets, ReachableBeatsUnreachableWhateverItsPriority) {
  // With a search range of 300 and a firing range of 150, enemies between the two are seen but
  // cannot be hit. The one at 250 loses despite priority 9.
  weapon->firingRange = 150.0f;
  // Both orders: an unreachable one never replaces, a reachable one always does.
  Armed *reachable = enemy(0.0f, -140.0f, 0);
  enemy(0.0f, -250.0f, 9);
  EXPECT_EQ(searcher()->FindTarget(false), reachable);
  // At 120 this one is reachable too and nearer than the one at 140, so the usual distance rule
  // applies between them.
  Armed *second = enemy(0.0f, -120.0f, 0);
  EXPECT_EQ(searcher()->FindTarget(false), second);
}

// One row places a single enemy and tells whether the search accepts it, so nothing but the filter
// can reject it.
struct IgnoreCase {
  const char *name;
  std::uint32_t options;
  float dx, dy, dz;
  bool heightFree;
  bool found;
};

class TargetFilter : public Targets, public ::testing::WithParamInterface<IgnoreCase> {};

TEST_P(TargetFilter, Candidate) {
  const IgnoreCase &c = GetParam();
  // The options are replaced and not added to, so a row with 0 also removes the look-all-around
  // bit set by the fixture.
  weapon->options = c.options;
  if (c.heightFree)
    turretImage->state |= imageBit(ImageState::ReachesAbove);
  Armed *e = enemy(c.dx, c.dy, 0, c.dz);
  EXPECT_EQ(searcher()->FindTarget(false), c.found ? e : nullptr);
}

// An enemy 57 aside at 100 ahead is about 30 degrees off and accepted, while 120 aside is about 50
// degrees off and rejected. The limit lies between them. A height difference of 80 is still
// allowed and 80.5 is not, unless the image reaches above. The height rows look all around, so
// direction plays no part in them.
INSTANTIATE_TEST_SUITE_P(Filters, TargetFilter,
                         ::testing::Values(IgnoreCase{"InFront", 0, 0.0f, -100.0f, 0.0f, false, true},
                                           IgnoreCase{"BesideWithoutAllAround", 0, 100.0f, 0.0f, 0.0f, false, false},
                                           IgnoreCase{"BesideAllAround", 2, 100.0f, 0.0f, 0.0f, false, true},
                                           IgnoreCase{"EdgeOfFront", 0, 57.0f, -100.0f, 0.0f, false, true},
                                           IgnoreCase{"PastEdgeOfFront", 0, 120.0f, -100.0f, 0.0f, false, false},
                                           IgnoreCase{"EightyHigher", 2, 0.0f, -100.0f, 80.0f, false, true},
                                           IgnoreCase{"MoreThanEightyHigher", 2, 0.0f, -100.0f, 80.5f, false, false},
                                           IgnoreCase{"HigherButHeightFree", 2, 0.0f, -100.0f, 200.0f, true, true},
                                           IgnoreCase{"OutOfSearchRange", 2, 0.0f, -350.0f, 0.0f, false, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// The enemy is a valid target at 100, so each null comes from the one value that was set to zero.
TEST_F(Targets, NothingWithoutSearchRangeOrMask) {
  enemy(0.0f, -100.0f);
  weapon->searchRange = 0.0f;
  EXPECT_EQ(searcher()->FindTarget(false), nullptr);
  weapon->searchRange = 300.0f;
  weapon->targetMask = 0;
  EXPECT_EQ(searcher()->FindTarget(false), nullptr);
}

// All three stand nearer than the enemy at 100, at 50, 40 and 30, so any of them would be chosen
// if the filter let it through.
TEST_F(Targets, FriendsNeutralsAndTheUntouchableAreIgnored) {
  Armed *e = enemy(0.0f, -100.0f);
  Armed *friendly = make(e->vid, 1000.0f, 950.0f, 0.0f, 0);
  Armed *neutral = make(e->vid, 1000.0f, 960.0f, 0.0f, 2);
  // It has its own image because the zero health set below belongs to the image and would
  // otherwise spoil the enemy too.
  Armed *indestructible = make(image(90), 1000.0f, 970.0f, 0.0f, 1);
  indestructible->vid->maxHealth = 0;
  (void)friendly;
  (void)neutral;
  EXPECT_EQ(searcher()->FindTarget(false), e);
}

// With bit 7 a friend is a valid target, and the searcher would then be the nearest candidate at
// distance 0. It has to be left out explicitly.
TEST_F(Targets, EveryArmyNeverTheSearcherItself) {
  weapon->options |= 1u << 7;
  Armed *s = searcher();
  Armed *friendly = make(targetImage, 1000.0f, 900.0f, 0.0f, 0);
  EXPECT_EQ(s->FindTarget(false), friendly);
}

// ---- Hits ----

struct RpgCase {
  const char *name;
  float typedPercent;
  int damageType;
  float vulnerability;
  // What remains of a hit of 100.
  float result;
};

class Hits : public Attack, public ::testing::WithParamInterface<RpgCase> {};

// The hit is split by the attacker's percentage, and just the typed part is scaled by the victim's
// vulnerability: 40 of 100 is typed, half of it is 20, and with the normal 60 that makes 80.
TEST_P(Hits, TypedShare) {
  const RpgCase &c = GetParam();
  Armed *victim = make(targetImage, 0.0f, 0.0f);
  Armed *attacker = make(turretImage, 10.0f, 0.0f);
  victim->rpgParameters = std::make_shared<UnitRPGParameters>();
  attacker->rpgParameters = std::make_shared<UnitRPGParameters>();
  attacker->rpgParameters->typedDamagePercent = c.typedPercent;
  attacker->rpgParameters->damageType = std::uint8_t(c.damageType);
  // All kinds get the same value, so the rows do not depend on which entry the damage type
  // selects.
  for (float &v : victim->rpgParameters->vulnerability)
    v = c.vulnerability;
  EXPECT_FLOAT_EQ(victim->processRPGDamageParameters(attacker, 100.0f), c.result);
}

// A share of 0 leaves the whole hit normal. A share above 100 is not applied at all, and neither
// is a kind that has no vulnerability entry, so both keep the full 100 even against a
// vulnerability of 0.
INSTANTIATE_TEST_SUITE_P(Damage, Hits,
                         ::testing::Values(RpgCase{"FortyPercentHalfVulnerable", 40.0f, 2, 50.0f, 80.0f},
                                           RpgCase{"AllTypedImmune", 100.0f, 4, 0.0f, 0.0f},
                                           RpgCase{"NoTypedShare", 0.0f, 1, 0.0f, 100.0f},
                                           RpgCase{"ShareAboveAll", 150.0f, 1, 0.0f, 100.0f},
                                           RpgCase{"KindWithoutVulnerability", 40.0f, 200, 0.0f, 100.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Attack, TypedDamageIsLoggedStepByStep) {
  Armed *victim = make(targetImage, 0.0f, 0.0f);
  Armed *attacker = make(turretImage, 10.0f, 0.0f);
  victim->rpgParameters = std::make_shared<UnitRPGParameters>();
  // Just entry 3 is set to 50, so the logged vulnerability shows that the damage type chose the
  // entry.
  victim->rpgParameters->vulnerability[3] = 50.0f;
  attacker->rpgParameters = std::make_shared<UnitRPGParameters>();
  attacker->rpgParameters->typedDamagePercent = 40.0f;
  attacker->rpgParameters->damageType = 3;
  victim->processRPGDamageParameters(attacker, 100.0f);
  std::vector<std::string> lines;
  // Other log records may be present, so the lines are picked by the method's name before they are
  // counted.
  for (const auto &[level, text] : log.records())
    if (text.find("processRPGDamageParameters") != std::string::npos) {
      EXPECT_EQ(level, core::LOG_DEBUG);
      lines.push_back(text);
    }
  // The order follows the calculation: split, kind, vulnerability, scaled part, sum.
  const std::vector<std::string> heads{"typedDamage = 40",   "normalDamage = 60",   "damageType = 3",
                                       "vulnerability = 50", "REZtypedDamage = 20", "result damage = 80"};
  ASSERT_EQ(lines.size(), heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i)
    EXPECT_NE(lines[i].find(heads[i]), std::string::npos) << lines[i];
}

TEST_F(Attack, ScriptHooksOfTheDamageStep) {
  HookScript &s = script({"weapon_typed_damage_FOR", "lasting_effect_FOR"});
  // The script answers in thousandths, so 50000 stands for a damage of 50.
  s.answer = 50000;
  Armed *victim = make(targetImage, 0.0f, 0.0f);
  Armed *attacker = make(turretImage, 10.0f, 0.0f);
  // A health of 40 lies between the two results of this test: 37.5 is survived and the later 75 is
  // not.
  victim->health = 40.0f;
  // This flag makes the step ask the typed-damage hook. Once it is cleared below, just the
  // lasting-effect hook is called.
  victim->flags2 |= SPRITE::F2_TYPED_DAMAGE;
  victim->rpgParameters = std::make_shared<UnitRPGParameters>();
  attacker->rpgParameters = std::make_shared<UnitRPGParameters>();
  attacker->rpgParameters->weaponDamageType = 7;
  attacker->rpgParameters->lastingEffect = 2;
  attacker->rpgParameters->typedDamagePercent = 50.0f;
  // The typed-damage hook's 50 (of 100) is then halved in its typed half: 25 + 12.5.
  for (float &v : victim->rpgParameters->vulnerability)
    v = 50.0f;
  EXPECT_FLOAT_EQ(victim->processRPGDamageParameters(attacker, 100.0f), 37.5f);
  ASSERT_EQ(s.calls.size(), 2u);
  EXPECT_EQ(s.calls[0].name, "weapon_typed_damage_FOR");
  // The third argument is the attacker's weapon damage type for this hook and the kill mark for
  // the other one.
  EXPECT_EQ(s.calls[0].third, 7);
  EXPECT_EQ(s.calls[1].name, "lasting_effect_FOR");
  EXPECT_EQ(s.calls[1].third, 0);
  // Damage that reaches the health reports a kill.
  victim->flags2 &= ~SPRITE::F2_TYPED_DAMAGE;
  // The base of 100 is now kept: 50 normal plus 50 halved to 25 is 75, which is above the health
  // of 40, so the kill mark is 1.
  victim->processRPGDamageParameters(attacker, 100.0f);
  ASSERT_EQ(s.calls.size(), 3u);
  EXPECT_EQ(s.calls[2].third, 1);
}

// A missing attacker or missing records must let the damage through unscaled.
TEST_F(Attack, DamageWithoutRecordsIsUnchanged) {
  Armed *victim = make(targetImage, 0.0f, 0.0f);
  Armed *attacker = make(turretImage, 10.0f, 0.0f);
  EXPECT_FLOAT_EQ(victim->processRPGDamageParameters(nullptr, 70.0f), 70.0f);
  EXPECT_FLOAT_EQ(victim->processRPGDamageParameters(attacker, 70.0f), 70.0f);
  // The image's record is taken when the sprite has none.
  turretImage->rpgParameters = std::make_shared<UnitRPGParameters>();
  // The sprites already exist, so the image's record is looked up during the hit and not when a
  // sprite is made. All 70 are typed and scaled by 10 percent, which gives 7.
  turretImage->rpgParameters->typedDamagePercent = 100.0f;
  targetImage->rpgParameters = std::make_shared<UnitRPGParameters>();
  targetImage->rpgParameters->vulnerability[0] = 10.0f;
  EXPECT_FLOAT_EQ(victim->processRPGDamageParameters(attacker, 70.0f), 7.0f);
  // The sprite shares the image's record and has no copy, so a change made through one sprite
  // would show in the others of that image.
  EXPECT_EQ(victim->rpgParameters, targetImage->rpgParameters);
}

struct ArmorCase {
  const char *name;
  int armorMode;
  bool attacker;
  bool piercing;
  // What is left of a hit of 50.
  float result;
};

class Armor : public Attack, public ::testing::WithParamInterface<ArmorCase> {};

// In mode 1 the attacker's piercing value is the percentage that gets through, 50 * 30 / 100 = 15.
// It counts only if the attacker's image has load flag 16, otherwise nothing passes.
TEST_P(Armor, Filter) {
  const ArmorCase &c = GetParam();
  targetImage->armorMode = std::uint8_t(c.armorMode);
  turretImage->armorPiercing = 30;
  if (c.piercing)
    turretImage->loadFlags |= 16;
  Armed *victim = make(targetImage, 0.0f, 0.0f);
  Armed *attacker = make(turretImage, 10.0f, 0.0f);
  EXPECT_FLOAT_EQ(victim->FilterArmorDamage(c.attacker ? attacker : nullptr, 50.0f), c.result);
}

// Mode 0 and a hit without an attacker skip the filter. Mode 2 stops the damage even from a
// piercing weapon.
INSTANTIATE_TEST_SUITE_P(Modes, Armor,
                         ::testing::Values(ArmorCase{"NoArmor", 0, true, true, 50.0f},
                                           ArmorCase{"NoAttacker", 1, false, false, 50.0f},
                                           ArmorCase{"PiercedArmor", 1, true, true, 15.0f},
                                           ArmorCase{"UnpiercedArmor", 1, true, false, 0.0f},
                                           ArmorCase{"ArmorMode2", 2, true, true, 0.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Shot paths ----

struct LineCase {
  const char *name;
  // A value of -1 means that no blocker is placed.
  int blockerClass;
  bool netCreated;
  int blockerLayers;
  bool clear;
};

class LineOfFire : public Attack, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineOfFire, ThroughWhatStandsBetween) {
  const LineCase &c = GetParam();
  // The projectile has to take part in collisions, since one that does not is never blocked and
  // every row would be clear.
  shot->subKind = 1;
  shot->halfSize[0] = shot->halfSize[1] = 2.0f;
  // Both stand in the cells' collision lists.
  targetImage->subKind = 1;
  targetImage->options |= imageBit(ImageOption::InCellLists);
  VID *blockerImage = image(70, c.blockerClass);
  blockerImage->subKind = 1;
  blockerImage->options |= imageBit(ImageOption::InCellLists);
  blockerImage->layerMask = c.blockerLayers;
  // Shooter and target stand 300 apart on one line, and the blocker goes halfway between them at x
  // 250.
  Armed *gun = make(turretImage, 100.0f, 400.0f);
  Armed *aim = make(targetImage, 400.0f, 400.0f);
  if (c.blockerClass >= 0) {
    // The record is filled by hand because make has no parameter for the network mark. The global
    // pointer is cleared right after creation, before the local record goes out of scope.
    SpriteLoadRecord record;
    record.netCreated = c.netCreated ? 1 : 0;
    spriteLoadRecord = &record;
    new Armed(blockerImage, VECTOR{250.0f, 400.0f, 0.0f}, ANGLE(0), nullptr);
    spriteLoadRecord = nullptr;
  }
  EXPECT_EQ(gun->HasLineOfFire(aim, nullptr), c.clear);
}

// A class 7 blocker stops the shot only when it was created from the network. Class 2 stops it on
// layer 1 but not on layer 4, so the layer matters as well as the class.
INSTANTIATE_TEST_SUITE_P(
    Paths, LineOfFire,
    ::testing::Values(LineCase{"Open", -1, false, 1, true}, LineCase{"LocalSoldier", 7, false, 1, true},
                      LineCase{"NetworkSoldier", 7, true, 1, false}, LineCase{"Building", 6, false, 1, false},
                      LineCase{"LowUnit", 2, false, 4, true}, LineCase{"Unit", 2, false, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Null is answered with false, so a caller may ask without checking its goal first.
TEST_F(Attack, LineOfFireNeedsATarget) { EXPECT_FALSE(make(turretImage, 0.0f, 0.0f)->HasLineOfFire(nullptr, nullptr)); }

TEST_F(Attack, ShotClearFollowsLaunchersToTheProjectile) {
  Armed *gun = make(turretImage, 100.0f, 100.0f);
  const VECTOR point{300.0f, 100.0f, 0.0f};
  // A projectile that does not collide always flies.
  EXPECT_TRUE(gun->IsShotClear(point));
  // Launchers (class 12) hand over to their own projectile.
  VID *launcher = image(80, 12);
  VID *launcher2 = image(81, 12);
  turretImage->child[8] = launcher;
  launcher->child[8] = launcher2;
  // The chain now runs from the turret over images 80 and 81 to the real projectile, so more than
  // one launcher has to be followed.
  launcher2->child[8] = shot;
  EXPECT_TRUE(gun->IsShotClear(point));
  // A launcher ring or no projectile at the end gives no clear shot.
  launcher2->child[8] = launcher;
  // Images 80 and 81 now point at each other. The search has to notice this and give up, or it
  // would never return.
  EXPECT_FALSE(gun->IsShotClear(point));
  launcher2->child[8] = nullptr;
  EXPECT_FALSE(gun->IsShotClear(point));
}

// The weapon's target mask is 8. Layer 2 shares no bit with it and the order is ignored, while 8 |
// 2 shares one and is accepted with move mode 3.
TEST_F(Attack, AttackTargetNeedsAMatchingLayer) {
  Armed *gun = make(turretImage, 0.0f, 0.0f);
  Armed *other = make(targetImage, 50.0f, 0.0f);
  other->vid->layerMask = 2;
  gun->SetAttackTarget(other);
  EXPECT_EQ(gun->goal, nullptr);
  other->vid->layerMask = 8 | 2;
  gun->SetAttackTarget(other);
  EXPECT_EQ(gun->goal, other);
  EXPECT_EQ(gun->moveMode(), 3);
  gun->AttackPoint(VECTOR{70.0f, 80.0f, 0.0f});
  ASSERT_NE(gun->goal, nullptr);
  // An attack on a point is turned into an attack on a probe sprite placed there, so the rest of
  // the attack code still works with a goal sprite.
  EXPECT_TRUE(gun->goal->IsProbe());
  EXPECT_EQ(gun->goal->position.x, 70.0f);
}

TEST_F(Attack, DistancesAndOverlaps) {
  Armed *a = make(targetImage, 0.0f, 0.0f);
  Armed *b = make(targetImage, 30.0f, 10.0f);
  // The y difference is stretched by 1.41442, so 10 becomes 14.1442. The distance is the larger
  // difference plus half the smaller one, about 37.07, which is an approximation and not the true
  // length.
  EXPECT_FLOAT_EQ(a->GetIsoDistanceTo(b), 30.0f + 0.5f * 14.1442f);
  EXPECT_FALSE(a->OverlapsSprite(b));
  b->position = VECTOR{23.0f, 15.0f, 0.0f};
  EXPECT_TRUE(a->OverlapsSprite(b));
  // Bit 12 of param5 takes the image out of the overlap test, although the positions have not
  // changed.
  targetImage->param5 |= 1 << 12;
  EXPECT_FALSE(a->OverlapsSprite(b));
  // A height of 20 still hits and 20.5 does not, so the upper limit is inclusive.
  EXPECT_TRUE(a->IsHitAt(shot, 10.0f, 5.0f, 20.0f));
  EXPECT_FALSE(a->IsHitAt(shot, 10.0f, 5.0f, 20.5f));
  // A sprite in animation 15 cannot be hit, even at height 0 where the same place was within reach
  // before.
  a->animation = 15;
  EXPECT_FALSE(a->IsHitAt(shot, 10.0f, 5.0f, 0.0f));
}

} // namespace
} // namespace attack_test
