// Sprite damage: heals at full health, plain hits, armour, armour modes and indestructible images.
#include <gtest/gtest.h>

#include "world/sprite_motion_fixture.h"

namespace world_test {
namespace {

// A sprite with armour, as the unit classes keep it.
class Armoured : public Mover {
public:
  using Mover::Mover;
  float GetArmor() override { return armour; }
  void SetArmor(float value) override { armour = value; }
  float armour = 0.0f;
};

class Damage : public MotionTest {
protected:
  // The maximum goes into both the image's own field and the slot of army 0, and script event 18
  // is switched on so that tests can count the damage events.
  VID *target(int number, int maximum = 100) {
    VID *v = still(number);
    v->maxHealth = maximum;
    v->armyMaxHealth[0] = maximum;
    v->scriptEvents[18] = 18;
    return v;
  }
  int handleOf(SPRITE *s) { return storage.acquire<SPRITE>(s); }
};

// A heal is negative damage. At 100 of 100 it returns 1 and changes nothing. At 70, a heal of 50
// would reach 120 and is cut to 100, yet the event still carries the full -50 and not the 30
// gained.
TEST_F(Damage, AHealAtFullHealthIsRefusedWithoutEvent) {
  Mover *s = make(target(1), 100, 100);
  s->health = 100.0f;
  EXPECT_EQ(s->Damage(-20.0f, -1, 0, true, false, -1), 1);
  EXPECT_FLOAT_EQ(s->health, 100.0f);
  EXPECT_EQ(script().count(18), 0);
  s->health = 70.0f;
  EXPECT_EQ(s->Damage(-50.0f, -1, 0, true, false, -1), 0);
  EXPECT_FLOAT_EQ(s->health, 100.0f) << "a heal stops at the maximum";
  ASSERT_EQ(script().count(18), 1);
  EXPECT_EQ(script().calls.back().value, -50);
}

// The third argument is the armour part. This sprite has no armour, so the 5 is ignored: health
// goes from 100 to 90 and the event reports 10.
TEST_F(Damage, APlainSpriteLosesTheHealthPartOnly) {
  Mover *s = make(target(1), 100, 100);
  s->health = 100.0f;
  EXPECT_EQ(s->Damage(10.0f, -1, 5, true, false, -1), 0);
  EXPECT_FLOAT_EQ(s->health, 90.0f);
  ASSERT_EQ(script().count(18), 1);
  EXPECT_EQ(script().calls.back().self, s);
  EXPECT_EQ(script().calls.back().value, 10);
}

TEST_F(Damage, ArmourTakesTheArmourPartAndShieldsTheHealth) {
  struct Row {
    const char *name;
    int armorMode;
    std::uint8_t attackerLoadFlags;
    float armourAfter;
    float healthAfter;
    int events;
  };
  // Each hit has an armour part of 20 against 30 armour. Mode 0 takes it whole, leaving 10. Mode 1
  // takes nothing unless the attacker's image has load flag bit 4; then the piercing of 50 percent
  // lets 10 through, leaving 20. Armour stays above zero in all three rows, so the health part of
  // 50 is never applied.
  const Row rows[] = {{"armour mode 0", 0, 0, 10.0f, 100.0f, 1},
                      {"mode 1, attacker cannot pierce", 1, 0, 30.0f, 100.0f, 0},
                      {"mode 1, attacker pierces half", 1, 1u << 4, 20.0f, 100.0f, 1}};
  int number = 1;
  for (const Row &row : rows) {
    script().calls.clear();
    // The number moves on twice per row, giving target and gun an image each and every row its own
    // positions.
    VID *image = target(number++);
    image->armorMode = std::uint8_t(row.armorMode);
    VID *gun = still(number++);
    gun->loadFlags = row.attackerLoadFlags;
    // Set in every row, so only the load flag decides whether the piercing counts.
    gun->armorPiercing = 50;
    auto *s = new Armoured(image, VECTOR{50.0f * float(number), 100, 0});
    s->health = 100.0f;
    s->armour = 30.0f;
    Mover *attacker = make(gun, 50.0f * float(number), 200);
    s->Damage(50.0f, handleOf(attacker), 20, true, false, -1);
    EXPECT_FLOAT_EQ(s->armour, row.armourAfter) << row.name;
    EXPECT_FLOAT_EQ(s->health, row.healthAfter) << row.name;
    EXPECT_EQ(script().count(18), row.events) << row.name;
  }
}

TEST_F(Damage, ArmourUsedUpLetsTheSameHitThrough) {
  VID *image = target(1);
  auto *s = new Armoured(image, VECTOR{100, 100, 0});
  s->health = 100.0f;
  s->armour = 10.0f;
  // The armour part of 20 takes 10 armour down to -10, which is stored without being cut at zero.
  // With the armour gone, the same call goes on to take the health part: 100 - 50 = 50.
  s->Damage(50.0f, -1, 20, true, false, -1);
  EXPECT_FLOAT_EQ(s->armour, -10.0f);
  EXPECT_FLOAT_EQ(s->health, 50.0f);
  EXPECT_EQ(script().count(18), 2) << "once for the armour, once for the health";
}

TEST_F(Damage, AnIndestructibleImageLosesHealthOnlyToReplicatedHits) {
  struct Row {
    const char *name;
    std::int16_t origin;
    float health;
  };
  // An origin of -1 marks a local hit and 3 a replicated one. Only the latter takes its 25,
  // leaving 75.
  const Row rows[] = {{"local hit", -1, 100.0f}, {"replicated hit", 3, 75.0f}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = target(number++);
    // A maxHealth of 0 is what makes the image indestructible. The army slot keeps the 100 set by
    // target().
    image->maxHealth = 0;
    Mover *s = make(image, 100.0f * float(number), 100);
    s->health = 100.0f;
    s->Damage(25.0f, -1, 0, true, false, row.origin);
    EXPECT_FLOAT_EQ(s->health, row.health) << row.name;
  }
  // The calls are not cleared between the rows, so 2 means one event for each.
  EXPECT_EQ(script().count(18), 2) << "the event is raised either way";
}

TEST_F(Damage, TheHitReactionNeedsSomethingTakenOrForce) {
  struct Row {
    const char *name;
    float damage;
    bool force;
    int reactions;
  };
  // Zero damage gives no reaction by itself, but the force argument brings it on even then. Real
  // damage needs no force.
  const Row rows[] = {{"nothing taken", 0.0f, false, 0}, {"forced", 0.0f, true, 1}, {"a real hit", 5.0f, false, 1}};
  int number = 1;
  for (const Row &row : rows) {
    script().calls.clear();
    VID *image = target(number++);
    // The reaction has two outputs, script event 7 and the sound in slot 7. Both are set up so
    // that each can be counted, and both records are emptied for every row.
    image->scriptEvents[7] = 7;
    image->SFX[7] = 9;
    Mover *s = make(image, 100.0f * float(number), 100);
    s->health = 50.0f;
    sound.played.clear();
    s->Damage(row.damage, -1, 0, false, row.force, -1);
    EXPECT_EQ(script().count(7), row.reactions) << row.name;
    EXPECT_EQ(int(sound.played.size()), row.reactions) << row.name;
  }
}

} // namespace
} // namespace world_test
