// Sprite damage: heals at full health, plain hits, armour, armour modes and indestructible images.
#include <gtest/gtest.h>

#include "world/sprite/sprite_motion_fixture.h"

namespace world_test {
namespace {

// A sprite with armour, as the unit classes keep it.
class Armoured : public Mover {
public:
  using Mover::Mover;
  // The armour lives in a public field behind the two accessors, so a test can set it before a hit
  // and read it afterwards without a unit class.
  float GetArmor() override { return armour; }
  void SetArmor(float value) override { armour = value; }
  float armour = 0.0f;
};

class Damage : public MotionTest {
protected:
  // Sets the image's maximum and that of army 0, the army in which these sprites are made, so
  // heals have a ceiling to stop at. Event slot 18 is bound to script function 18, which lets the
  // tests count damage events with count(18).
  VID *target(int number, int maximum = 100) {
    VID *v = still(number);
    v->maxHealth = maximum;
    v->armyMaxHealth[0] = maximum;
    v->scriptEvents[18] = 18;
    return v;
  }
  // Damage names its attacker by storage handle rather than by pointer; the tests pass -1 when
  // there is no attacker.
  int handleOf(SPRITE *s) { return storage.acquire<SPRITE>(s); }
};

TEST_F(Damage, AHealAtFullHealthIsRefusedWithoutEvent) {
  // A heal is negative damage. At 100 of 100 the call returns 1 and changes nothing. From 70, a
  // heal of 50 would reach 120 and is cut to 100, yet the event still carries the requested -50,
  // not the 30 that was restored.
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

TEST_F(Damage, APlainSpriteLosesTheHealthPartOnly) {
  Mover *s = make(target(1), 100, 100);
  s->health = 100.0f;
  // The first argument is the health part and the third the armour part. Mover has no armour here,
  // so the 5 is lost: 100 - 10 = 90, and the event reports 10, not 15.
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
  // All rows start with 30 armour and an armour part of 20. Mode 0 takes it whole: 30 - 20 = 10.
  // Mode 1 takes nothing unless the attacker has load flag bit 4; then armorPiercing 50 lets half
  // through: 30 - 10 = 20. Armour is left in all three rows, so the health part of 50 is never
  // dealt.
  const Row rows[] = {{"armour mode 0", 0, 0, 10.0f, 100.0f, 1},
                      {"mode 1, attacker cannot pierce", 1, 0, 30.0f, 100.0f, 0},
                      {"mode 1, attacker pierces half", 1, 1u << 4, 20.0f, 100.0f, 1}};
  int number = 1;
  for (const Row &row : rows) {
    script().calls.clear();
    VID *image = target(number++);
    image->armorMode = std::uint8_t(row.armorMode);
    VID *gun = still(number++);
    gun->loadFlags = row.attackerLoadFlags;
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
  s->Damage(50.0f, -1, 20, true, false, -1);
  // The armour is not clamped at zero: 10 - 20 = -10. Because it is used up, the health part of
  // the same call is dealt in full, 100 - 50 = 50, without being reduced by what the armour
  // absorbed.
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
  const Row rows[] = {{"local hit", -1, 100.0f}, {"replicated hit", 3, 75.0f}};
  int number = 1;
  for (const Row &row : rows) {
    VID *image = target(number++);
    // A maximum of 0 marks the image as indestructible. The last argument of Damage then decides:
    // -1 is a local hit and leaves 100, while origin 3 is a replicated hit and gives 100 - 25 =
    // 75.
    image->maxHealth = 0;
    Mover *s = make(image, 100.0f * float(number), 100);
    s->health = 100.0f;
    s->Damage(25.0f, -1, 0, true, false, row.origin);
    EXPECT_FLOAT_EQ(s->health, row.health) << row.name;
  }
  // The recorded calls are not cleared between the rows, so the 2 is one event from each row.
  EXPECT_EQ(script().count(18), 2) << "the event is raised either way";
}

TEST_F(Damage, TheHitReactionNeedsSomethingTakenOrForce) {
  struct Row {
    const char *name;
    float damage;
    bool force;
    int reactions;
  };
  const Row rows[] = {{"nothing taken", 0.0f, false, 0}, {"forced", 0.0f, true, 1}, {"a real hit", 5.0f, false, 1}};
  int number = 1;
  for (const Row &row : rows) {
    script().calls.clear();
    VID *image = target(number++);
    image->scriptEvents[7] = 7;
    image->SFX[7] = 9;
    Mover *s = make(image, 100.0f * float(number), 100);
    s->health = 50.0f;
    // Cleared after the sprite is made, so only sounds played by Damage itself are counted. Event
    // 7 and sound slot 7 must fire together, once or not at all.
    sound.played.clear();
    s->Damage(row.damage, -1, 0, false, row.force, -1);
    EXPECT_EQ(script().count(7), row.reactions) << row.name;
    EXPECT_EQ(int(sound.played.size()), row.reactions) << row.name;
  }
}

TEST_F(Damage, NetworkHitsGoToTheOwnerOfTheSprite) {
  struct Row {
    const char *name;
    std::uint32_t targetFlags;
    std::uint32_t attackerFlags;
    float health;
    int reports;
  };
  // Both flags matter: the target's flag tells who owns it, the attacker's whether the hit came
  // from a replica. In the second row 50 exceeds the 40 health, so the hit is queued in
  // pendingDamages and the health stays. In the last row 40 - 50 stops at 0.
  const Row rows[] = {
      {"a replica's hit on a synchronised sprite is dropped", SPRITE::F_NET_SYNC, SPRITE::F_NET_CREATED, 40.0f, 0},
      {"a lethal local hit on a replica is reported, not dealt", SPRITE::F_NET_CREATED, 0, 40.0f, 1},
      {"a local hit on a local sprite", 0, 0, 0.0f, 0}};
  map.netSyncActive = true;
  int number = 1;
  for (const Row &row : rows) {
    VID *image = target(number);
    image->param5 = 1 << 9;
    Mover *s = make(image, 100.0f * float(number + 1), 100);
    Mover *attacker = make(still(number + 1), 100.0f * float(number + 2), 300);
    number += 2;
    s->health = 40.0f;
    s->flags |= row.targetFlags;
    attacker->flags |= row.attackerFlags;
    // Number has already moved on by two, so the sprites are registered under the distinct handles
    // 3, 5 and 7.
    MAP::collector->registerSprite(s, std::uint32_t(number), 1);
    MAP::collector->pendingDamages.clear();
    s->Damage(50.0f, handleOf(attacker), 0, true, false, -1);
    EXPECT_FLOAT_EQ(s->health, row.health) << row.name;
    EXPECT_EQ(int(MAP::collector->pendingDamages.size()), row.reports) << row.name;
  }
  map.netSyncActive = false;
}

TEST_F(Damage, CollisionHitsNameNoAttacker) {
  Mover *first = make(still(1), 500, 500);
  // Handle 0 is a real object, so a collision that passed 0 for "no attacker" would resolve to
  // this distant sprite and take its damage type 7. The test depends on this sprite being stored
  // first.
  ASSERT_EQ(handleOf(first), 0) << "the first stored object holds handle 0";
  first->rpgParameters = std::make_shared<UnitRPGParameters>();
  first->rpgParameters->weaponDamageType = 7;
  VID *moving = mover(2);
  moving->weapon = weapon(1.0f, 0.0f, 1u << 17);
  VID *touched = mover(3);
  touched->subKind = 2;
  touched->maxHealth = 100;
  touched->armyMaxHealth[0] = 100;
  Mover *s = make(moving, 100, 100);
  Mover *o = make(touched, 110, 100);
  // Health of 3 is below the touch damage of 5, so one contact is enough to start the dying state
  // and commandValue can be checked.
  o->health = 3.0f;
  s->CollideAt(VECTOR{108, 100, 0});
  EXPECT_TRUE(o->IsDying()) << "the touch damage of 5 was dealt";
  EXPECT_EQ(o->commandValue, 0) << "and no attacker's damage type was taken";
}

} // namespace
} // namespace world_test
