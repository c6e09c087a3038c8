// The sprites an animation spawns: counts, barrels, regions, produced units, shots, their aim and ownership.
#include <algorithm>
#include <bit>
#include <cmath>

#include "world/map/region.h"
#include "winapi/crt.h"
#include "world/sprite/sprite_attack_fixture.h"

namespace attack_test {
namespace {

// Roughly 1/√2 (about 0.7071): the expected y offsets below use it to shorten a forward distance,
// so 20 units ahead moves a shot only about 14.14 along y.
constexpr float k = 4096.0f / 5793.0f;

// animParamA, B and C hold the bit pattern of a float in an integer field, so offsets go through
// here. A plain assignment of 10.0f would store the integer 10, which reads back as a tiny float.
// animParamD is a plain count and is set directly.
std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }

// Records the ammunition it is asked to take.
class Shooter : public Armed {
public:
  using Armed::Armed;
  int Action(int cmd, int p1, int p2, int p3) override {
    // Only the low byte of the command selects it, so higher bits do not hide a request. The call
    // is still passed on, so the base behaviour stays as it is without the recording.
    if ((cmd & 0xFF) == 93)
      taken.push_back(p1);
    return Armed::Action(cmd, p1, p2, p3);
  }
  std::vector<int> taken;
};

// Common ground for the cases here: a gun image whose attack animation fires `shot`, plus plain
// images for a target and for debris. Tests adjust the shared images before or between spawn
// calls, and a change to an image reaches the sprites already using it.
class Spawns : public AttackWorld {
protected:
  explicit Spawns(int engineVersion = 21) : AttackWorld(engineVersion) {
    shot = image(50);
    shot->state |= imageBit(ImageState::Dynamic);
    // `weapon` is null until this call fills it in, so the spread can only be set afterwards.
    gunImage = armed(10, shot, weapon);
    weapon->aimSpread = 30.0f;
    targetImage = image(20);
    debris = image(40);
  }
  // A shooter at (1000, 1000) whose goal stands `distance` away along x, in its attack animation.
  Shooter *aiming(float distance, int army = 0) {
    // The goal belongs to army 1 and the shooter to army 0 unless told otherwise. The goal must
    // exist before the move mode is set on it, and the animation is written last so that the
    // shooter is in animation 8 whatever the mode change did.
    Shooter *s = make<Shooter>(gunImage, 1000.0f, 1000.0f, 0.0f, army);
    goal = make(targetImage, 1000.0f + distance, 1000.0f, 0.0f, 1);
    s->SetMoveMode(3, goal);
    s->animation = 8;
    return s;
  }

  VID *shot = nullptr;
  VID *gunImage = nullptr;
  VID *targetImage = nullptr;
  VID *debris = nullptr;
  WeaponRecord *weapon = nullptr;
  Armed *goal = nullptr;
};

// The count asks for two sprites, so an empty result can only come from the NoSpawn bit on the
// child image, which is checked on the child and not on the spawner.
TEST_F(Spawns, HiddenChildSpawnsNothing) {
  gunImage->child[5] = debris;
  gunImage->animParamD[5] = 2;
  debris->state |= imageBit(ImageState::NoSpawn);
  Armed *s = make(gunImage, 100.0f, 100.0f);
  s->animation = 5;
  EXPECT_EQ(s->SpawnAnimationSprites(), nullptr);
  EXPECT_TRUE(spritesOf(debris).empty());
}

// A count of -3 makes three sprites, the same as 3. The returned sprite has to be one of them.
TEST_F(Spawns, CountIgnoresTheSign) {
  gunImage->child[5] = debris;
  gunImage->animParamD[5] = -3;
  Armed *s = make(gunImage, 100.0f, 100.0f);
  s->animation = 5;
  SPRITE *last = s->SpawnAnimationSprites();
  const std::vector<SPRITE *> made = spritesOf(debris);
  EXPECT_EQ(made.size(), 3u);
  EXPECT_NE(std::find(made.begin(), made.end(), last), made.end());
}

TEST_F(Spawns, NoSpawningWhenTheFlagIsClear) {
  gunImage->child[5] = debris;
  gunImage->animParamD[5] = 1;
  Armed *s = make(gunImage, 100.0f, 100.0f);
  s->animation = 5;
  // Image and count would give one sprite here; clearing this flag on the spawner alone suppresses
  // it and makes the call return null.
  s->flags &= ~SPRITE::F_SPAWNING;
  EXPECT_EQ(s->SpawnAnimationSprites(), nullptr);
  EXPECT_TRUE(spritesOf(debris).empty());
}

// With option bit 4 each call fires one barrel, although the count is 2. Flag bit 3 remembers
// whose turn it is, and F2_SHOT_MADE is set only once the second barrel has fired, so a maintainer
// must not raise it after the first.
TEST_F(Spawns, TwoBarrelsTakeTurns) {
  weapon->options |= 1u << 4;
  gunImage->animParamD[8] = 2;
  gunImage->animParamA[8] = bits(10.0f);
  gunImage->animParamB[8] = bits(20.0f);
  Shooter *s = aiming(50.0f);

  SPRITE *left = s->SpawnAnimationSprites();
  ASSERT_NE(left, nullptr);
  // The side offset of 10 puts the first shot at 1000 + 10 and the second at 1000 - 10. Both share
  // the forward offset of 20, giving y = 1000 - 14.14 = 985.86.
  EXPECT_FLOAT_EQ(left->position.x, 1010.0f);
  EXPECT_FLOAT_EQ(left->position.y, 1000.0f - k * 20.0f);
  EXPECT_NE(s->flags & (1u << 3), 0u);
  EXPECT_EQ(s->flags2 & SPRITE::F2_SHOT_MADE, 0u);

  SPRITE *right = s->SpawnAnimationSprites();
  ASSERT_NE(right, nullptr);
  EXPECT_FLOAT_EQ(right->position.x, 990.0f);
  EXPECT_FLOAT_EQ(right->position.y, 1000.0f - k * 20.0f);
  EXPECT_EQ(s->flags & (1u << 3), 0u);
  EXPECT_NE(s->flags2 & SPRITE::F2_SHOT_MADE, 0u);
  EXPECT_EQ(spritesOf(shot).size(), 2u);
}

TEST_F(Spawns, OffsetsTurnWithTheSprite) {
  gunImage->child[5] = debris;
  gunImage->animParamD[5] = 1;
  gunImage->animParamA[5] = bits(0.0f);
  gunImage->animParamB[5] = bits(30.0f);
  gunImage->animParamC[5] = bits(5.0f);
  // The sprite stands at height 2 and faces 64, so the forward offset of 30 gives x = 100 + 30 and
  // the height offset of 5 gives z = 2 + 5 = 7. The child also inherits the direction.
  Armed *s = make(gunImage, 100.0f, 100.0f, 2.0f, 0, ANGLE(64));
  s->animation = 5;
  SPRITE *made = s->SpawnAnimationSprites();
  ASSERT_NE(made, nullptr);
  // Facing +x, the forward offset lies along x; the height offset is added.
  EXPECT_NEAR(made->position.x, 130.0f, 1e-4f);
  EXPECT_NEAR(made->position.y, 100.0f, 1e-4f);
  EXPECT_FLOAT_EQ(made->position.z, 7.0f);
  EXPECT_EQ(made->direction, ANGLE(64));
}

struct RegionCase {
  const char *name;
  bool everywhere;
};

// Runs the same scatter twice, once bounded by the region's own rectangle and once by the whole
// map.
class RegionSpawns : public Spawns, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionSpawns, ScatterOverTheArea) {
  VID *regionImage = image(30, 23);
  regionImage->child[5] = debris;
  regionImage->animParamD[5] = 40;
  regionImage->childVid[5] = -1;
  debris->state |= imageBit(ImageState::Dynamic);
  // A fixed seed makes the scatter repeatable, so the counts below cannot vary from run to run.
  winapi::srand(7);
  auto *region =
      dynamic_cast<REGION *>(map->CreateSprite(regionImage, VECTOR{1000.0f, 1000.0f, 0.0f}, ANGLE(0), nullptr, false));
  ASSERT_NE(region, nullptr);
  // The rectangle is centred on the region's position: 200 by 100 around (1000, 1000) spans 900 to
  // 1100 in x and 950 to 1050 in y, the limits tested below.
  region->width = 200.0f;
  region->height = 100.0f;
  if (GetParam().everywhere)
    region->regionFlags |= REGION::F_EVERYWHERE;
  region->animation = 5;
  region->SpawnAnimationSprites();
  const std::vector<SPRITE *> made = spritesOf(debris);
  ASSERT_EQ(made.size(), 40u);
  int outside = 0;
  for (SPRITE *m : made) {
    const bool inRect =
        m->position.x >= 900.0f && m->position.x <= 1100.0f && m->position.y >= 950.0f && m->position.y <= 1050.0f;
    outside += inRect ? 0 : 1;
    EXPECT_GE(m->position.x, 0.0f);
    EXPECT_LE(m->position.x, 2048.0f);
    EXPECT_GE(m->position.y, 0.0f);
    EXPECT_LE(m->position.y, 2048.0f);
  }
  // The rectangle covers 20000 of about 4.19 million square units, under half a percent of the
  // map. An even scatter of 40 would put almost none inside it, so more than 30 outside leaves a
  // wide margin.
  if (GetParam().everywhere)
    EXPECT_GT(outside, 30);
  else
    EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionSpawns,
                         ::testing::Values(RegionCase{"OwnRectangle", false}, RegionCase{"WholeMap", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// One blocking situation and its outcome. `collisionEvent` goes into the unit image's event 19 and
// `calls` is how often the script must have been asked; `selfBlocks` makes the factory the only
// solid thing at the spot.
struct RoomCase {
  const char *name;
  int collisionEvent;
  int clearsAfter; // calls after which the blocker steps aside; 0 never
  bool selfBlocks;
  std::size_t calls;
  bool made;
};

class UnitRoom : public Spawns, public ::testing::WithParamInterface<RoomCase> {};

// A factory's unit needs room; the factory's collision event may make it.
TEST_P(UnitRoom, AsksTheCollisionEvent) {
  const RoomCase &c = GetParam();
  VID *unit = image(31, 2);
  unit->subKind = 1;
  unit->options |= imageBit(ImageOption::InCellLists);
  unit->scriptEvents[19] = c.collisionEvent;
  VID *factory = image(32);
  factory->child[5] = unit;
  factory->animParamD[5] = 1;
  // The function called is the factory's, index 0 in the script below, while the value in the
  // unit's own event 19 decides whether the factory asks at all: with 0 there, no call is made.
  factory->scriptEvents[19] = 0;
  HookScript &s = script({"F32_19"});
  Armed *maker = make(factory, 500.0f, 500.0f);
  maker->animation = 5;
  VID *blockerImage = image(33);
  blockerImage->subKind = c.selfBlocks ? 0 : 1;
  blockerImage->options |= imageBit(ImageOption::InCellLists);
  // The factory becomes solid and the blocker does not, so the only overlap is between the unit
  // and its maker. That must not count: the unit appears without a single call.
  if (c.selfBlocks) {
    factory->subKind = 1;
    factory->options |= imageBit(ImageOption::InCellLists);
  }
  make(blockerImage, 500.0f, 500.0f);
  // Runs inside the spawn call, between two checks for room. The current call is already in
  // `calls` at this point, so clearsAfter = 2 frees the place during the second ask and the next
  // check succeeds with two calls in total.
  s.onCall = [&](const std::string &) {
    if (c.clearsAfter != 0 && s.calls.size() == std::size_t(c.clearsAfter))
      blockerImage->subKind = 0;
  };
  SPRITE *made = maker->SpawnAnimationSprites();
  EXPECT_EQ(s.calls.size(), c.calls);
  EXPECT_EQ(made != nullptr, c.made);
  EXPECT_EQ(spritesOf(unit).size(), c.made ? 1u : 0u);
}

// The first row fixes the limit: while the place stays blocked the script is asked three times,
// then the spawn gives up and returns null.
INSTANTIATE_TEST_SUITE_P(Room, UnitRoom,
                         ::testing::Values(RoomCase{"StaysBlocked", 1, 0, false, 3, false},
                                           RoomCase{"ClearedOnSecondAsk", 1, 2, false, 2, true},
                                           RoomCase{"NoCollisionEvent", 0, 0, false, 0, false},
                                           RoomCase{"OnlyTheFactoryItself", 1, 0, true, 0, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Spawns, LateFramesCatchUp) {
  gunImage->animTime[8] = 100;
  Shooter *s = aiming(50.0f);
  // 350 ms at 100 ms per period is three whole periods and 50 ms over. The time base keeps that
  // remainder and ends at the clock minus 50. One shot more than usual is made, and ammunition is
  // taken once through the command, with -1.
  s->frameHoldTime = MAP::gameClock - 350;
  s->SpawnAnimationSprites();
  EXPECT_EQ(spritesOf(shot).size(), 2u);
  EXPECT_EQ(s->taken, std::vector<int>{-1});
  EXPECT_EQ(s->frameHoldTime, MAP::gameClock - 50);
  // In time: one shot, the time base moves on.
  s->frameHoldTime = MAP::gameClock - 150;
  s->SpawnAnimationSprites();
  EXPECT_EQ(spritesOf(shot).size(), 3u);
  EXPECT_EQ(s->frameHoldTime, MAP::gameClock - 50);
  // A time base of zero counts as not started: it is set to the current clock, with no remainder
  // carried and no further ammunition command.
  s->frameHoldTime = 0;
  s->SpawnAnimationSprites();
  EXPECT_EQ(s->frameHoldTime, MAP::gameClock);
  EXPECT_EQ(s->taken.size(), 1u);
}

// The aim point of the shot, drawn again from the same seed.
struct SpreadCase {
  const char *name;
  float distance;
  float spread;
};

class Spread : public Spawns, public ::testing::WithParamInterface<SpreadCase> {};

TEST_P(Spread, GrowsWithDistance) {
  const SpreadCase &c = GetParam();
  Shooter *s = aiming(c.distance);
  // The spawn has to draw x first and then y as its first random numbers after seeding. Another
  // draw before them, or a swapped order, would break the comparison with the values redrawn
  // below.
  winapi::srand(11);
  SPRITE *made = s->SpawnAnimationSprites();
  ASSERT_NE(made, nullptr);
  // The shot does not aim at the goal itself but at a probe sprite placed at the scattered point,
  // at half the target's height.
  ASSERT_NE(made->goal, nullptr);
  EXPECT_TRUE(made->goal->IsProbe());
  winapi::srand(11);
  // A draw from 0 to twice the spread, shifted down by the spread, lies between minus and plus the
  // spread.
  const float rx = utils::randomFloat(2.0f * c.spread) - c.spread;
  const float ry = utils::randomFloat(2.0f * c.spread) - c.spread;
  EXPECT_FLOAT_EQ(made->goal->position.x, goal->position.x + rx);
  EXPECT_FLOAT_EQ(made->goal->position.y, goal->position.y + ry);
  EXPECT_FLOAT_EQ(made->goal->position.z, goal->position.z + targetImage->size.z / 2.0f);
}

INSTANTIATE_TEST_SUITE_P(Distances, Spread,
                         ::testing::Values(SpreadCase{"Near", 99.0f, 0.0f}, SpreadCase{"Full", 266.0f, 30.0f},
                                           SpreadCase{"Half", 133.0f, 15.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

class OldSpawns : public Spawns {
protected:
  OldSpawns() : Spawns(10) {}
};

// At distance 99 the newer engine has no spread, but version 10 applies the weapon's full 30
// whatever the distance: a draw of 60 less 30.
TEST_F(OldSpawns, SpreadIsAlwaysTheWeaponsBelowVersion15) {
  Shooter *s = aiming(99.0f);
  winapi::srand(3);
  SPRITE *made = s->SpawnAnimationSprites();
  ASSERT_NE(made, nullptr);
  winapi::srand(3);
  const float rx = utils::randomFloat(60.0f) - 30.0f;
  EXPECT_FLOAT_EQ(made->goal->position.x, goal->position.x + rx);
}

// At distance 50 there is no spread, so the aim point is exact and needs no seeding. Only the lead
// of 0.5 * 10 = 5 units separates it from the goal.
TEST_F(Spawns, ShotLeadsAMovingGoal) {
  Shooter *s = aiming(50.0f);
  goal->direction = ANGLE(64);
  goal->speed = 0.5f;
  SPRITE *made = s->SpawnAnimationSprites();
  ASSERT_NE(made, nullptr);
  // One tact of 10 ms at 0.5 units per millisecond towards +x.
  EXPECT_FLOAT_EQ(made->goal->position.x, goal->position.x + 5.0f);
  EXPECT_FLOAT_EQ(made->goal->position.y, goal->position.y);
}

// With option bit 5 the shot takes the real goal instead of a probe. The distance of 300 would
// otherwise call for full spread, so equality with the goal shows that scatter was skipped.
TEST_F(Spawns, HomingShotAttacksTheGoal) {
  weapon->options |= 1u << 5;
  // Cannon shells take any target.
  shot->spriteClass = image_class::Cannon;
  Shooter *s = aiming(300.0f);
  SPRITE *made = s->SpawnAnimationSprites();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->goal, goal);
}

TEST_F(Spawns, NoGoalNoShot) {
  Shooter *s = aiming(50.0f);
  s->SetMoveMode(0, nullptr);
  // Set again after the mode change, so the sprite is still in its attack animation and the
  // missing goal is the only reason for no shot.
  s->animation = 8;
  EXPECT_EQ(s->SpawnAnimationSprites(), nullptr);
  EXPECT_TRUE(spritesOf(shot).empty());
}

TEST_F(Spawns, ShotCarriesItsEndOfLifeDamage) {
  Shooter *s = aiming(50.0f);
  SPRITE *plain = s->SpawnAnimationSprites();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetIntListSize(), 0);
  // The damage comes from the shooter's image, not the shot's. A maximum of zero or below adds no
  // list at all, where a positive one adds all five entries.
  gunImage->death_DamageMax = -40.5f;
  EXPECT_EQ(s->SpawnAnimationSprites()->GetIntListSize(), 0);
  gunImage->death_DamageMax = 40.5f;
  gunImage->death_DamageMin = -12.5f;
  gunImage->range = 300.7f;
  gunImage->deathRadius = 3.9f;
  SPRITE *armedShot = s->SpawnAnimationSprites();
  ASSERT_NE(armedShot, nullptr);
  ASSERT_EQ(armedShot->GetIntListSize(), 5);
  // Fractions are dropped and the minimum loses its sign: 300.7 becomes 300, -12.5 becomes 12 and
  // 40.5 becomes 40. The radius is cut to 3 before the shift, giving 3072; shifting first would
  // give 3993.
  const int expected[] = {123456, 300, 12, 40, 3 << 10};
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(armedShot->GetIntListItem(i), expected[i]) << i;
}

// Without a range the shot holds the very same record, so later changes to the shooter's reach it.
// Once rangeEnd is set the shot gets its own copy with the range enabled.
TEST_F(Spawns, ShotsShareTheShootersRecordOrCopyARangedOne) {
  Shooter *s = aiming(50.0f);
  s->rpgParameters = std::make_shared<UnitRPGParameters>();
  SPRITE *shared = s->SpawnAnimationSprites();
  EXPECT_EQ(shared->rpgParameters, s->rpgParameters);
  s->rpgParameters->rangeEnd = 500;
  SPRITE *ranged = s->SpawnAnimationSprites();
  ASSERT_NE(ranged->rpgParameters, nullptr);
  EXPECT_NE(ranged->rpgParameters, s->rpgParameters);
  EXPECT_EQ(ranged->rpgParameters->rangeEnabled, 1);
  EXPECT_EQ(ranged->rpgParameters->rangeEnd, 500);
}

// The shooter's network flags, its army and the collector's replicaControl decide together whether
// a shot is made here and whether it is marked as synchronised.
struct NetCase {
  const char *name;
  int replication;
  int army;
  std::uint32_t shooterFlags;
  bool spawns;
  bool synchronised;
};

class ShotOwnership : public Spawns, public ::testing::WithParamInterface<NetCase> {};

// A net-created shooter fires here only when replicaControl is 0 and its army is not 0. A
// synchronised shooter fires in all its rows, but marks the shot only when replicaControl is set
// or its army is 0.
TEST_P(ShotOwnership, WhoMakesAndSharesTheShot) {
  const NetCase &c = GetParam();
  MAP::collector->replicaControl = c.replication;
  Shooter *s = aiming(50.0f, c.army);
  s->flags |= c.shooterFlags;
  SPRITE *made = s->SpawnAnimationSprites();
  EXPECT_EQ(made != nullptr, c.spawns);
  EXPECT_EQ(spritesOf(shot).size(), c.spawns ? 1u : 0u);
  if (made) {
    EXPECT_EQ((made->flags & SPRITE::F_NET_SYNC) != 0, c.synchronised);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Network, ShotOwnership,
    ::testing::Values(NetCase{"LocalShooter", 0, 2, 0, true, false},
                      NetCase{"NetShooterReplicated", 1, 2, SPRITE::F_NET_CREATED, false, false},
                      NetCase{"NetShooterOfThePlayersSide", 0, 0, SPRITE::F_NET_CREATED, false, false},
                      NetCase{"NetShooterNeutral", 0, 2, SPRITE::F_NET_CREATED, true, false},
                      NetCase{"SynchronisedShooterReplicated", 1, 2, SPRITE::F_NET_SYNC, true, true},
                      NetCase{"SynchronisedShooterOfThePlayersSide", 0, 0, SPRITE::F_NET_SYNC, true, true},
                      NetCase{"SynchronisedNeutralUnshared", 0, 2, SPRITE::F_NET_SYNC, true, false}),
    [](const auto &info) { return std::string(info.param.name); });

// The gun itself carries no network flag, so both results come from the carrier. F_NET_CREATED
// outweighs F_NET_SYNC: with both set on the carrier, no shot is made.
TEST_F(Spawns, ShotOfACarriedWeaponFollowsTheCarriersOwnership) {
  MAP::collector->replicaControl = 1;
  Shooter *s = aiming(50.0f, 2);
  Armed *carrier = make(image(30), 1000.0f, 1000.0f, 0.0f, 2);
  carrier->AttachLink(s);
  carrier->flags |= SPRITE::F_NET_SYNC;
  SPRITE *made = s->SpawnAnimationSprites();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(made->flags & SPRITE::F_NET_SYNC, 0u);
  carrier->flags |= SPRITE::F_NET_CREATED;
  EXPECT_EQ(s->SpawnAnimationSprites(), nullptr);
}

// Mode 4 is used up by one shot: mode and goal are cleared and the shooter thinks once, right
// within the spawn call. Under mode 3 the other tests fire repeatedly.
TEST_F(Spawns, OneShotAttackEndsAfterItsShot) {
  Shooter *s = aiming(50.0f);
  s->SetMoveMode(4, goal);
  ASSERT_NE(s->SpawnAnimationSprites(), nullptr);
  EXPECT_EQ(s->moveMode(), 0);
  EXPECT_EQ(s->goal, nullptr);
  EXPECT_EQ(s->thinks, 1);
}

// `fires` also tells whether the soldier keeps its goal, since a blocked shot ends the attack.
struct MuzzleCase {
  const char *name;
  int obstacleClass; // -1 none
  bool fires;
};

class Muzzle : public Spawns, public ::testing::WithParamInterface<MuzzleCase> {};

// A soldier's weapon does not fire into what stands right at its muzzle; the soldier stops attacking.
TEST_P(Muzzle, ObstacleAtTheMuzzle) {
  const MuzzleCase &c = GetParam();
  VID *bullet = image(51);
  bullet->subKind = 1;
  shot->child[8] = bullet;
  // The muzzle lies 60 ahead, at y = 1000 - 42.4 = 957.6, so the obstacle at y = 980 stands
  // between the soldier and the muzzle.
  gunImage->animParamB[8] = bits(60.0f);
  Shooter *gun = aiming(200.0f);
  Armed *soldier = make(image(30, 7), 1000.0f, 1000.0f);
  soldier->AttachLink(gun);
  // The carrier needs a goal of its own, otherwise the check that a blocked shot clears it would
  // prove nothing.
  soldier->SetMoveMode(3, goal);
  if (c.obstacleClass >= 0) {
    VID *wall = image(52, c.obstacleClass);
    wall->subKind = 1;
    wall->options |= imageBit(ImageOption::InCellLists);
    make(wall, 1000.0f, 980.0f);
  }
  EXPECT_EQ(gun->SpawnAnimationSprites() != nullptr, c.fires);
  EXPECT_EQ(soldier->goal != nullptr, c.fires);
}

// Only the class of the obstacle differs between the last two rows: class 6 stops the shot, while
// class 7, the soldier's own class, is fired past.
INSTANTIATE_TEST_SUITE_P(Obstacles, Muzzle,
                         ::testing::Values(MuzzleCase{"Free", -1, true}, MuzzleCase{"Wall", 6, false},
                                           MuzzleCase{"OtherSoldier", 7, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// The effect takes the attacker's direction, 200, not the sprite's own 10. Afterwards the sprite
// is in animation 0 and the context is null again; being static, a context left behind would still
// be there for later spawns of other sprites.
TEST_F(Spawns, AnimationEffectsSpawnInTheContextsDirection) {
  gunImage->child[7] = debris;
  gunImage->animParamD[7] = 1;
  Armed *s = make(gunImage, 100.0f, 100.0f, 0.0f, 0, ANGLE(10));
  Armed *attacker = make(targetImage, 200.0f, 100.0f, 0.0f, 1, ANGLE(200));
  SPRITE *made = s->PlayAnimationEffects(7, attacker);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->direction, ANGLE(200));
  EXPECT_EQ(s->animation, 0);
  EXPECT_EQ(SPRITE::spawnContext, nullptr);
}

} // namespace
} // namespace attack_test
