// Auto-aim: target classes, the choice by priority, distance and cone, and the gun's target.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "world/sprite/auto_aim.h"
#include "world/sprite/collector_fixture.h"
#include "world/player/player.h"
#include "support/int_store.h"

namespace {

using world_test::CollectorTest;
using world_test::ProbeSprite;
using world_test::VidSpec;

using IntStore = test::IntStore;

// A hero at (500, 400) whose gun looks along +x (direction 64), and enemies of army 1 around it.
class AutoAimTest : public CollectorTest {
protected:
  AutoAimTest() {
    // These values stand in the store that the aim reads its settings from; with the in-game value
    // at 0 it would choose nothing, as a later test shows.
    store.values["scrambled.in.game"] = 1;
    store.values["scrambled.aim.through.walls"] = 1;
    aim.autoAimEnabled = true;
    // Deliberately not 350, because a hero with that number does not aim at boxes or barrels.
    heroVid = vid(350 + 1, VidSpec{.spriteClass = image_class::Man});
    gunVid = vid(2, VidSpec{.spriteClass = image_class::Cannon});
    hero = sprite(heroVid, 500, 400);
    gun = sprite(gunVid, 500, 400);
    hero->link = gun;
    gun->uplink = hero;
    gun->direction = ANGLE(64);
    map.players[0] = new PLAYER();
    map.players[0]->hero = hero;
  }
  // The gun holds a reference on its goal, which is given back here before the pointer is cleared.
  // Hero and gun are also unlinked from each other before the base fixture is taken down.
  ~AutoAimTest() override {
    hero->link = nullptr;
    gun->uplink = nullptr;
    if (gun->goal) {
      gun->goal->Release();
      gun->goal = nullptr;
    }
  }
  // An enemy of the class at the offset from the hero.
  SPRITE *enemy(int targetClass, float dx, float dy) {
    // A reference into the map, so the image made below is stored for the next call. Enemies of
    // one class thus share one image, and a change to its fields affects all of them.
    VID *&image = images[targetClass];
    if (!image) {
      switch (targetClass) {
      case AutoAim::Monster:
        image = vid(10, VidSpec{.options = imageBit(ImageOption::InCellLists),
                                .kind = 0x08,
                                .collision = 2,
                                .spriteClass = image_class::Unit});
        break;
      case AutoAim::Box:
        // Same kind, collision and sprite class as the monster; the number 419 instead of 10 is
        // what makes it a box.
        image = vid(419, VidSpec{.options = imageBit(ImageOption::InCellLists),
                                 .kind = 0x08,
                                 .collision = 2,
                                 .spriteClass = image_class::Unit});
        break;
      case AutoAim::Barrel:
        image = vid(401, VidSpec{.options = imageBit(ImageOption::InCellLists),
                                 .kind = 0x02,
                                 .collision = 2,
                                 .spriteClass = image_class::Terrain});
        break;
      default:
        image = vid(12, VidSpec{.options = imageBit(ImageOption::InCellLists),
                                .kind = 0x02,
                                .collision = 2,
                                .spriteClass = image_class::Primitive});
        break;
      }
    }
    ProbeSprite *s = sprite(image, 500 + dx, 400 + dy);
    // Clears the army bits and sets army 1. The hero has army 0, so the sprite counts as an enemy.
    s->flags = (s->flags & ~SPRITE::F_ARMY) | 1u;
    return s;
  }

  IntStore store;
  AutoAim aim;
  std::map<int, VID *> images;
  VID *heroVid = nullptr;
  VID *gunVid = nullptr;
  ProbeSprite *hero = nullptr;
  ProbeSprite *gun = nullptr;
};

TEST(AutoAimRules, HalfAnglesAndTheConeWithoutWrapAround) {
  // Half of 90 degrees is 45, an eighth of the 256 steps: 32. Half of 360 would be 128, which does
  // not fit into seven bits and becomes 0.
  EXPECT_EQ(AutoAim::halfAngleSteps(90), 32);
  EXPECT_EQ(AutoAim::halfAngleSteps(45), 16);
  EXPECT_EQ(AutoAim::halfAngleSteps(360), 0) << "the half-angle keeps seven bits";
  struct Row {
    int direction, center, half;
    // The bounds are plain numbers. Around 10 with half 32 they run to 42, which is still inside,
    // while 43 is out. Direction 250 is just 16 steps from 10 across zero, yet it counts as
    // outside, and so does 10 around 250.
    bool inside;
  } rows[] = {{42, 10, 32, true}, {0, 10, 32, true}, {43, 10, 32, false}, {250, 10, 32, false}, {10, 250, 32, false}};
  for (const Row &r : rows)
    EXPECT_EQ(AutoAim::inCone(std::uint8_t(r.direction), std::uint8_t(r.center), std::uint8_t(r.half)), r.inside)
        << r.direction << " around " << r.center;
}

TEST_F(AutoAimTest, TargetClassesBeforeVersionTwenty) {
  EXPECT_EQ(AutoAim::targetClass(enemy(AutoAim::Monster, 10, 0)), AutoAim::Monster);
  EXPECT_EQ(AutoAim::targetClass(enemy(AutoAim::Box, 10, 0)), AutoAim::Box);
  EXPECT_EQ(AutoAim::targetClass(enemy(AutoAim::Barrel, 10, 0)), AutoAim::Barrel);
  EXPECT_EQ(AutoAim::targetClass(enemy(AutoAim::None, 10, 0)), AutoAim::None);
  EXPECT_EQ(AutoAim::targetClass(sprite(vid(290, VidSpec{.kind = 0x10, .spriteClass = image_class::Unit}), 0, 0)),
            AutoAim::None);
  // A man is a player target when it is a replica or its VID says so.
  ProbeSprite *man = sprite(vid(20, VidSpec{.spriteClass = image_class::Man}), 0, 0);
  EXPECT_EQ(AutoAim::targetClass(man), AutoAim::None);
  // The same man changes from no target to a player target through this flag alone.
  man->flags |= SPRITE::F_NET_CREATED;
  EXPECT_EQ(AutoAim::targetClass(man), AutoAim::Player);
  EXPECT_EQ(AutoAim::targetClass(nullptr), AutoAim::None);
}

// Bit 21 of the third option word keeps a kind out of reach; the same bit of the second word does not.
TEST_F(AutoAimTest, ThirdOptionWordBit21IsNoTarget) {
  struct Row {
    const char *name;
    std::uint32_t state;
    std::uint32_t options2;
    bool candidate;
  };
  const Row rows[] = {{"plain", 0, 0, true}, {"second word", 1u << 21, 0, true}, {"third word", 0, 1u << 21, false}};
  SPRITE *monster = enemy(AutoAim::Monster, 100, 0);
  for (const Row &row : rows) {
    // Both words are set on the image, not on the sprite, so the aim must read them from there
    // each tact.
    monster->vid->state = row.state;
    monster->vid->options2 = row.options2;
    aim.tact();
    EXPECT_EQ(aim.result(), row.candidate ? monster : nullptr) << row.name;
  }
}

// A man is a player-class target by the fourth option word's 0x800, the network flag aside.
TEST_F(AutoAimTest, ManMarkedInTheFourthOptionWordIsAPlayerTarget) {
  ProbeSprite *man = sprite(vid(21, VidSpec{.spriteClass = image_class::Man}), 0, 0);
  man->vid->options2 = 0x800;
  EXPECT_EQ(AutoAim::targetClass(man), AutoAim::None) << "not the third word";
  man->vid->param5 = 0x800;
  EXPECT_EQ(AutoAim::targetClass(man), AutoAim::Player);
}

TEST_F(AutoAimTest, NearerBarrelBeatsAMonsterOfEqualPriority) {
  enemy(AutoAim::Monster, 80, 0);
  SPRITE *barrel = enemy(AutoAim::Barrel, 60, 0);
  aim.tact();
  EXPECT_EQ(aim.result(), barrel);
  EXPECT_TRUE(aim.coneTaken());
  // The distance is measured from the hero, who stands at x 500 while the barrel is at 560.
  EXPECT_FLOAT_EQ(aim.resultDistance(), 60.0f);
  EXPECT_EQ(gun->goal, barrel);
}

TEST_F(AutoAimTest, BoxOnlyWithoutMonstersOrBarrels) {
  // The box is much nearer, 30 against 90, so distance cannot be what decides for the monster.
  SPRITE *box = enemy(AutoAim::Box, 30, 0);
  SPRITE *monster = enemy(AutoAim::Monster, 90, 0);
  aim.tact();
  EXPECT_EQ(aim.result(), monster);
  // Hiding the monster takes it out of the candidates, and the box becomes the best that is left.
  monster->flags |= SPRITE::F_NOT_CLICKABLE;
  aim.tact();
  EXPECT_EQ(aim.result(), box);
}

TEST_F(AutoAimTest, ConeCandidateBeyondTheRangeIsNotTaken) {
  store.values["scrambled.aim.range.max"] = 300;
  // At 320 the monster is straight ahead but past the maximum of 300, so the cone does not take
  // it; it is still chosen as the best in any direction.
  SPRITE *far = enemy(AutoAim::Monster, 320, 0);
  aim.tact();
  EXPECT_FALSE(aim.coneTaken());
  EXPECT_EQ(aim.result(), far) << "auto-aim takes the any-direction choice";
  // Smart aim measures the cone by the firing range, and takes it.
  aim.smartAim = true;
  aim.tact();
  EXPECT_TRUE(aim.coneTaken());
  EXPECT_EQ(aim.result(), far);
}

struct NearCase {
  const char *name;
  float coneDistance;
  bool nearWins;
};

class NearBehind : public AutoAimTest, public ::testing::WithParamInterface<NearCase> {};

// The monster behind is 40 away. Against 95 and 90 it is nearer by 55 and 50 and wins; against 85
// it is nearer by 45 and the one in the cone is kept. An advantage of 50 is therefore enough and
// 45 is not.
TEST_P(NearBehind, AnyDirectionMonsterWinsOnlyByTheRequiredDelta) {
  SPRITE *behind = enemy(AutoAim::Monster, -40, 0);
  SPRITE *ahead = enemy(AutoAim::Monster, GetParam().coneDistance, 0);
  aim.tact();
  EXPECT_EQ(aim.result(), GetParam().nearWins ? behind : ahead);
  EXPECT_EQ(aim.coneTaken(), !GetParam().nearWins);
}

INSTANTIATE_TEST_SUITE_P(Cases, NearBehind,
                         ::testing::Values(NearCase{"Cone95", 95.0f, true}, NearCase{"Cone90", 90.0f, true},
                                           NearCase{"Cone85", 85.0f, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AutoAimTest, OutOfGameTheGunKeepsItsTarget) {
  SPRITE *old = enemy(AutoAim::Monster, 0, 100);
  gun->goal = old;
  // The goal is set by hand, so its reference is taken by hand too; the fixture's destructor
  // releases it.
  ++old->noRef;
  enemy(AutoAim::Monster, 50, 0);
  // With the game not running, the tact must leave the old target alone even though a nearer enemy
  // stands in the cone.
  store.values["scrambled.in.game"] = 0;
  aim.tact();
  EXPECT_EQ(gun->goal, old);
  EXPECT_EQ(aim.result(), nullptr);
}

TEST_F(AutoAimTest, HeroOfVid350NeverAimsAtBoxesOrBarrels) {
  // Changes the number on the image the hero already uses, from 351 to 350, before any tact has
  // run.
  heroVid->nVid = 350;
  enemy(AutoAim::Barrel, 40, 0);
  enemy(AutoAim::Box, 50, 0);
  aim.tact();
  EXPECT_EQ(aim.result(), nullptr);
  EXPECT_EQ(gun->goal, nullptr);
  SPRITE *monster = enemy(AutoAim::Monster, 200, 0);
  aim.tact();
  EXPECT_EQ(aim.result(), monster);
}

TEST_F(AutoAimTest, FiringDropsATargetFromOutsideTheCone) {
  SPRITE *behind = enemy(AutoAim::Monster, -100, 0);
  aim.tact();
  EXPECT_EQ(gun->goal, behind);
  // Without fire the gun may aim behind itself. Once firing, the choice stays in the result, but
  // the gun lets go of a target that is not in the cone.
  map.gameInput().actionStates().setState(input::ActionStates::Fire, true);
  aim.tact();
  EXPECT_EQ(aim.result(), behind);
  EXPECT_EQ(gun->goal, nullptr);
  // Friends and hidden sprites are never candidates.
  map.gameInput().actionStates().setState(input::ActionStates::Fire, false);
  behind->flags |= SPRITE::F_NOT_CLICKABLE;
  // Clearing the army bits puts this monster into army 0, the hero's own, so it is a friend
  // although it stands straight ahead.
  enemy(AutoAim::Monster, 100, 0)->flags &= ~SPRITE::F_ARMY;
  aim.tact();
  EXPECT_EQ(aim.result(), nullptr);
}

TEST_F(AutoAimTest, ManualAimTargetsTheConeCandidateInTheWantedDirection) {
  aim.autoAimEnabled = false;
  aim.aimWhenManual = true;
  // Before the first tact there is no candidate, so even the gun's own direction is refused.
  EXPECT_FALSE(aim.canTarget(64));
  SPRITE *right = enemy(AutoAim::Monster, 100, 0);
  aim.tact();
  EXPECT_EQ(aim.result(), right);
  // 16 steps is the half-angle of a 45 degree cone.
  EXPECT_EQ(aim.currentHalfAngle(), 16);
  EXPECT_EQ(gun->goal, nullptr) << "without auto-aim or a manual direction the gun is left alone";
  EXPECT_FALSE(aim.canTarget(128));
  // The candidate lies at 64, so 70 is 6 steps off and inside the 16, while 128 was 64 steps off.
  // A successful call also hands the target to the gun, so this is more than a query.
  EXPECT_TRUE(aim.canTarget(70));
  EXPECT_EQ(gun->goal, right);
  aim.setAimPoint(64);
  // Direction 64 points along +x, so the point lies 200 units from the hero: 500 + 200 = 700, with
  // y still at 400.
  EXPECT_NEAR(aim.aimPoint().x, 700.0f, 1e-3f);
  EXPECT_NEAR(aim.aimPoint().y, 400.0f, 1e-3f);
}

} // namespace
