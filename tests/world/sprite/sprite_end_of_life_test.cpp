// End-of-life damage: the death damage of a dying sprite to the sprites around it, the push, and the copies that
// pierce on or ricochet off.
#include <cmath>
#include <vector>

#include "world/sprite/sprite_tact_fixture.h"
#include "winapi/crt.h"

namespace {

using namespace tact_test;

// Arranges one shot and one kind of victim with known sizes, so that distances can be worked out
// by hand. The tests add range, damage and push to the shot's image, then call EndOfLife and
// compare the victims' health and push.
class EndOfLife : public TactWorld {
protected:
  EndOfLife() { setUp(); }
  // Kept apart from the constructor because the images belong to the current map: a test that
  // makes another map must run this again to point shot and target at the new images.
  void setUp() {
    shot = &image(1);
    shot->halfSize[0] = shot->halfSize[1] = 1.0f;
    shot->size = VECTOR{2.0f, 2.0f, 10.0f};
    target = &image(2);
    target->halfSize[0] = target->halfSize[1] = 4.0f;
    target->size = VECTOR{8.0f, 8.0f, 20.0f};
    target->maxHealth = 100;
    target->weapon = &heavy;
    // With mass 0 the push is divided by 15 alone, which keeps the expected velocities simple.
    heavy.mass = 0.0f;
  }
  // A victim standing dx to the right of the shot at (500, 500).
  Tacter &victim(float dx, float dy = 0.0f) {
    Tacter &v = sprite(*target, {500.0f + dx, 500.0f + dy, 0.0f});
    v.health = 100.0f;
    return v;
  }
  Tacter &dyingShot(ANGLE dir = ANGLE(64)) { return sprite(*shot, {500.0f, 500.0f, 0.0f}, dir); }
  float lost(const Tacter &v) const { return 100.0f - v.health; }

  VID *shot = nullptr;
  VID *target = nullptr;
  WeaponRecord heavy;
};

TEST_F(EndOfLife, WithoutDeathDamageNothingHappens) {
  bindEvent(*shot, 21, "lasting");
  shot->state |= imageBit(ImageState::DeathDamageEvent);
  // Range, push and script event are all set but no damage is, and that alone stops the effects.
  // The sprite must still be queued for deletion.
  shot->range = 50.0f;
  shot->deathRadius = 2048.0f;
  Tacter &v = victim(10.0f);
  Tacter &s = dyingShot();
  s.EndOfLife(nullptr);
  EXPECT_EQ(v.health, 100.0f);
  EXPECT_EQ(v.pushVelocity.x, 0.0f);
  EXPECT_TRUE(script->calls.empty());
  EXPECT_TRUE(queued(&s));
  forget(&s);
}

TEST_F(EndOfLife, TheIntegerListOverridesRadiusDamageAndPush) {
  Tacter &inside = victim(54.0f);
  Tacter &outside = victim(56.0f);
  Tacter &s = dyingShot();
  // After the mark come radius, least damage, greatest damage and push. The push is in 1024ths, so
  // 2048 is 2.0 and gives 2 / 15 = 0.133. The reach is 50 + 1 + 4 = 55, which is why victims stand
  // at 54 and 56.
  for (int value : {123456, 50, 10, 30, 2048})
    s.AddIntListItem(value);
  s.EndOfLife(nullptr);
  EXPECT_GE(lost(inside), 10.0f);
  EXPECT_LE(lost(inside), 30.0f);
  EXPECT_NEAR(inside.pushVelocity.x, 2.0f / 15.0f, 1e-6f) << "push 2.0 against mass 0 + 15, facing +x";
  EXPECT_NEAR(inside.pushVelocity.y, 0.0f, 1e-6f);
  EXPECT_EQ(lost(outside), 0.0f) << "radius 50 + half sizes 1 and 4";
  EXPECT_EQ(outside.pushVelocity.x, 0.0f);
  forget(&s);
}

TEST_F(EndOfLife, OnlyAListOfExactlyFiveStartingWithTheMarkOverrides) {
  shot->range = 20.0f;
  shot->death_DamageMin = shot->death_DamageMax = 7.0f;
  Tacter &v = victim(10.0f);
  // One item too few, one too many and a wrong mark. All three must fall back to the image's own
  // values: damage 7 and no push, as its deathRadius is not set.
  const std::vector<int> lists[] = {{123456, 50, 10, 30}, {123456, 50, 10, 30, 2048, 1}, {123457, 50, 10, 30, 2048}};
  for (const std::vector<int> &list : lists) {
    v.health = 100.0f;
    Tacter &s = dyingShot();
    for (int value : list)
      s.AddIntListItem(value);
    s.EndOfLife(nullptr);
    EXPECT_EQ(lost(v), 7.0f) << list.size();
    EXPECT_EQ(v.pushVelocity.x, 0.0f);
    forget(&s);
    // Removes the ended shot before the next round. The reference s must not be used after this.
    MAP::collector->FlushDeleteQueue();
  }
}

TEST_F(EndOfLife, HigherGroundBetweenHidesTheVictim) {
  shot->range = 50.0f;
  shot->death_DamageMin = shot->death_DamageMax = 10.0f;
  shot->deathRadius = 30.0f;
  Tacter &hidden = victim(40.0f);
  Tacter &open = victim(0.0f, 40.0f);
  // The raised cell lies halfway to the victim at (540, 500), and its 21 is just above the
  // victim's height of 20. The way to the other victim at (500, 540) does not cross it.
  map->maxHeightGrid[std::size_t(map->gridCellOf(520.0f, 500.0f))] = 21;
  Tacter &s = dyingShot();
  s.EndOfLife(nullptr);
  EXPECT_EQ(lost(hidden), 0.0f);
  EXPECT_EQ(hidden.pushVelocity.x, 0.0f);
  EXPECT_EQ(lost(open), 10.0f);
  // This victim stands below the shot, yet it is pushed along x: the push follows the shot's
  // facing, not the line between the two.
  EXPECT_NE(open.pushVelocity.x, 0.0f);
  forget(&s);
}

TEST_F(EndOfLife, AnInvulnerableVictimIsPushedButNotDamaged) {
  script->function("invulnerable_hit_MADE");
  target->maxHealth = 0;
  target->layerMask = 8;
  shot->range = 50.0f;
  shot->death_DamageMin = shot->death_DamageMax = 10.0f;
  shot->deathRadius = 30.0f;
  Tacter &v = victim(10.0f);
  Tacter &s = dyingShot();
  s.EndOfLife(nullptr);
  EXPECT_EQ(lost(v), 0.0f);
  // The push of 30 / 15 = 2.0 is applied although no damage is. The script function receives the
  // victim first and the shot second.
  EXPECT_NEAR(v.pushVelocity.x, 2.0f, 1e-6f);
  ASSERT_EQ(script->count("invulnerable_hit_MADE"), 1u);
  EXPECT_EQ(script->firsts[0], &v);
  EXPECT_EQ(script->seconds[0], &s);
  forget(&s);
}

struct RadialCase {
  int version;
  std::uint32_t state;
  float lost;
};

class RadialDamage : public EndOfLife, public ::testing::WithParamInterface<RadialCase> {};

TEST_P(RadialDamage, HalfwayTakesAShareByVersion) {
  makeMap(GetParam().version);
  // The constructor filled in the images of the first map, so they have to be set up again for the
  // map of the tested version.
  setUp();
  shot->options |= imageBit(ImageOption::RadialDeathDamage);
  shot->state |= GetParam().state;
  // With all half sizes at 0 the distance is purely between centres, so 50 is exactly half of the
  // range of 100.
  shot->halfSize[0] = shot->halfSize[1] = 0.0f;
  target->halfSize[0] = target->halfSize[1] = 0.0f;
  shot->range = 100.0f;
  shot->death_DamageMin = shot->death_DamageMax = 40.0f;
  Tacter &half = victim(50.0f);
  Tacter &edge = victim(0.0f, 99.0f);
  Tacter &s = dyingShot();
  s.EndOfLife(nullptr);
  EXPECT_FLOAT_EQ(lost(half), GetParam().lost);
  EXPECT_GT(lost(edge), 0.0f);
  EXPECT_LT(lost(edge), lost(half)) << "less towards the edge";
  forget(&s);
}

INSTANTIATE_TEST_SUITE_P(Versions, RadialDamage,
                         ::testing::Values(RadialCase{10, 0, 30.0f}, RadialCase{21, 0, 20.0f},
                                           RadialCase{21, 1u << 30, 30.0f}));

TEST_F(EndOfLife, ARicochetCopyCarriesOneLessAndTheKeptShare) {
  MAP::constants = new CONSTANT();
  shot->range = 10.0f;
  shot->death_DamageMin = shot->death_DamageMax = 10.0f;
  Tacter &s = dyingShot();
  s.getRPGParameters();
  s.rpgParameters->ricochets = 2;
  s.rpgParameters->ricochetKeep = 50;
  s.rpgParameters->damageMultiplier = 3.0f;
  // A fixed seed makes the random choices in EndOfLife repeatable.
  winapi::srand(11);
  s.EndOfLife(nullptr);
  EXPECT_TRUE(s.flags & (1u << 10));
  SPRITE *copy = nullptr;
  int index = 0;
  // EndOfLife does not hand the copy back, so it is found by walking the collector for another
  // sprite with the shot's image.
  for (SPRITE *o = MAP::collector->GetLastSprite(index); o; o = MAP::collector->GetPrevSprite(index))
    if (o != &s && o->vid == shot)
      copy = o;
  ASSERT_NE(copy, nullptr);
  made.push_back(copy);
  ASSERT_NE(copy->rpgParameters, nullptr);
  // The copy needs its own record: its count falls from 2 to 1 and its multiplier to 3.0 * 50 /
  // 100 = 1.5, while the ended shot must keep its 2.
  EXPECT_NE(copy->rpgParameters, s.rpgParameters) << "a private record";
  EXPECT_EQ(copy->rpgParameters->ricochets, 1);
  EXPECT_FLOAT_EQ(copy->rpgParameters->damageMultiplier, 1.5f);
  EXPECT_EQ(s.rpgParameters->ricochets, 2);
  forget(&s);
}

TEST_F(EndOfLife, APiercingCopySkipsVictimsInCooldownAndStartsTheirs) {
  MAP::constants = new CONSTANT();
  shot->loadFlags |= 1u << 5;
  shot->range = 50.0f;
  shot->death_DamageMin = shot->death_DamageMax = 10.0f;
  Tacter &resting = victim(10.0f);
  // A victim in cooldown is passed over entirely: it loses nothing and its cooldown is not started
  // again. Without this, a piercing copy could strike the same victim again at once.
  resting.cooling = true;
  Tacter &fresh = victim(-10.0f);
  // Starts at height 5 because the shot flies on only above the ground. The copy must also take
  // over flag bit 14 and the speed of 0.75.
  Tacter &s = sprite(*shot, {500.0f, 500.0f, 5.0f}, ANGLE(64));
  s.flags |= 1u << 14;
  s.speed = 0.75f;
  s.EndOfLife(nullptr);
  EXPECT_EQ(lost(resting), 0.0f);
  EXPECT_EQ(resting.cooldownsStarted, 0);
  EXPECT_EQ(lost(fresh), 10.0f);
  EXPECT_EQ(fresh.cooldownsStarted, 1);
  SPRITE *copy = nullptr;
  int index = 0;
  for (SPRITE *o = MAP::collector->GetLastSprite(index); o; o = MAP::collector->GetPrevSprite(index))
    if (o != &s && o->vid == shot)
      copy = o;
  ASSERT_NE(copy, nullptr) << "above the ground the shot flies on";
  made.push_back(copy);
  EXPECT_TRUE(copy->flags & (1u << 14));
  EXPECT_EQ(copy->speed, 0.75f);
  forget(&s);
}

TEST_F(EndOfLife, CriticalHitsNeedAChanceAndChooseNoneWithoutVictims) {
  MAP::constants = new CONSTANT();
  MAP::constants->criticalFactor = 2.0f;
  script->function("critical_hit_MADE");
  shot->range = 50.0f;
  shot->death_DamageMin = shot->death_DamageMax = 10.0f;
  target->spriteClass = image_class::Unit;
  target->layerMask = 8;
  winapi::srand(1);
  Tacter &s = dyingShot();
  s.getRPGParameters();
  s.rpgParameters->criticalChance = 100;
  s.rpgParameters->criticalBase = 100;
  s.EndOfLife(nullptr);
  // The critical roll marks the shot even with nobody in range, but picking a victim from the
  // empty list must be skipped, so the script is not called.
  EXPECT_TRUE(s.flags & (1u << 9));
  EXPECT_TRUE(script->calls.empty()) << "no victims, none chosen";
  forget(&s);
  MAP::collector->FlushDeleteQueue();

  Tacter &v = victim(10.0f);
  Tacter &again = dyingShot();
  again.getRPGParameters();
  again.rpgParameters->criticalChance = 100;
  again.rpgParameters->criticalBase = 100;
  again.EndOfLife(nullptr);
  // A chance of 100 makes the hit certain: 2.0 * 1 * 10 = 20. The script function gets the victim,
  // the shot and this final damage, not the base 10.
  EXPECT_EQ(lost(v), 20.0f) << "critical factor × multiplier × damage";
  ASSERT_EQ(script->count("critical_hit_MADE"), 1u);
  EXPECT_EQ(script->firsts[0], &v);
  EXPECT_EQ(script->seconds[0], &again);
  EXPECT_EQ(script->thirds[0], 20);
  forget(&again);
}

TEST_F(EndOfLife, TheTactEndsADyingShotWithItsDamage) {
  shot->range = 50.0f;
  shot->death_DamageMin = shot->death_DamageMax = 10.0f;
  Tacter &v = victim(10.0f);
  Tacter &s = dyingShot();
  // Animation 16 is the state in which the tact itself runs the end-of-life damage, so this covers
  // the path that the other tests shorten by calling EndOfLife directly.
  s.ChangeAnimation(16, false, true);
  tact(s, 16);
  EXPECT_EQ(lost(v), 10.0f);
  EXPECT_TRUE(queued(&s));
  forget(&s);
}

} // namespace
