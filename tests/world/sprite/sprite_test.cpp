// Sprite object: defaults with and without the extension block, the primitive's frames, waits and the range bonus.
#include <cmath>

#include <gtest/gtest.h>

#include "core/utils.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "vid/vid.h"

namespace {

// Checks what a sprite reports straight after construction and how its first calls change that,
// using stack sprites around a bare VID. Several getters answer from the optional extension block
// if there is one and otherwise from the image or a fixed default, so a test of the plain case
// must not call GetExtData(), which makes the block. The Primitive tests drive time by writing the
// static MAP::gameClock before each Tact(), and that value outlives the test. The wait, range and
// vector cases are value tables run through one test body each.
class SpriteDefaults : public ::testing::Test {
protected:
  void SetUp() override {
    // Exactly representable in binary, so the tests can compare speeds with EXPECT_EQ.
    image.speed = 0.25f;
    // Becomes the block's lifetime when GetExtData() makes it.
    image.param4 = 999999;
    image.maxHealth = 40;
    image.SetBaseHealth(40);
  }
  // Sprites keep using this image after construction. As a fixture member it outlives the sprites
  // made in the test bodies.
  VID image;
};

TEST_F(SpriteDefaults, PlainSpriteWithoutBlock) {
  SPRITE sprite(&image, VECTOR{10, 20, 3}, ANGLE(64), nullptr);
  // Checked first because the getters below must give their defaults without making a block.
  EXPECT_EQ(sprite.extData, nullptr);
  const VECTOR scale = sprite.GetScale();
  EXPECT_EQ(scale.x, 1.0f);
  EXPECT_EQ(scale.y, 1.0f);
  EXPECT_EQ(scale.z, 1.0f);
  EXPECT_EQ(sprite.GetScriptSlot(), -1);
  EXPECT_EQ(sprite.GetIntListSize(), 0);
  EXPECT_TRUE(sprite.GetStoredGamma().isZero());
  for (int list = 0; list < 4; ++list)
    EXPECT_TRUE(sprite.IsActionListIdle(list));
  EXPECT_EQ(sprite.GetMultiplier(), 1.0f);
  EXPECT_EQ(sprite.GetArmor(), 0.0f);
  EXPECT_TRUE(sprite.IsEnabled());
  EXPECT_TRUE(sprite.IsCooldownOver());
  EXPECT_FALSE(sprite.IsInvulnerable());
  EXPECT_EQ(sprite.GetUnitNumber(), 0);
  EXPECT_FALSE(sprite.Virtual12());
  EXPECT_FALSE(sprite.IsUIFrame());
  EXPECT_FALSE(sprite.HasRect());
  EXPECT_EQ(sprite.GetRectRight(), 0);
  EXPECT_TRUE(sprite.IsTargetable());
  EXPECT_FALSE(sprite.IsDying());
  EXPECT_EQ(sprite.GetDirection().value, 64);
  EXPECT_EQ(sprite.GetX(), 10.0f);
  EXPECT_EQ(sprite.GetZ(), 3.0f);
  // Compared as a whole word, so a new default flag fails here as well as a missing one.
  EXPECT_EQ(sprite.flags, SPRITE::F_TARGETABLE | SPRITE::F_SPAWNING) << "only bits 29 and 30";
  EXPECT_EQ(sprite.flags2, SPRITE::F2_TURN_TO_ATTACKER);
  EXPECT_EQ(sprite.noRef, 0);
  EXPECT_EQ(sprite.GetSpeed(), 0.25f) << "the image's speed without a block";
  EXPECT_EQ(sprite.GetDestructibility(), 40.0f);
  EXPECT_EQ(sprite.GetMaxHealth(), 40.0f);
  // Mirroring negates the reported speed without touching the image's value: 0.25 reads as -0.25.
  sprite.flags2 |= SPRITE::F2_MIRRORED;
  EXPECT_EQ(sprite.GetSpeed(), -0.25f);
}

TEST_F(SpriteDefaults, BaseWeakHolderPointsAtNothingAndIsNewEveryCall) {
  SPRITE sprite(&image, VECTOR{}, ANGLE(), nullptr);
  // Both holders are kept alive together; if the first were released, the second could reuse its
  // address and the comparison would mean nothing.
  auto first = sprite.getWeakHolder();
  auto second = sprite.getWeakHolder();
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  // Code that tests holder->sprite, as the turret fight does, sees a plain SPRITE as already gone.
  EXPECT_EQ(first->sprite, nullptr);
}

TEST_F(SpriteDefaults, ExtensionBlockMadeOnDemand) {
  SPRITE sprite(&image, VECTOR{5, 6, 0}, ANGLE(), nullptr);
  SpriteExtData *block = sprite.GetExtData();
  ASSERT_EQ(sprite.GetExtData(), block) << "made once";
  EXPECT_EQ(block->lifetime, 999999);
  EXPECT_EQ(block->scriptSlot, -1);
  EXPECT_EQ(block->gridFrame, -1);
  EXPECT_EQ(block->spawnInterval, 1u);
  // The block starts from the sprite's own position and the image's speed, so making it does not
  // change what GetSpeed() returns.
  EXPECT_EQ(block->lastPosition.x, 5.0f);
  EXPECT_EQ(block->speed, 0.25f);
  EXPECT_EQ(sprite.GetScriptSlot(), -1);
  // From here the image's 0.25 no longer counts, since GetSpeed() prefers the block.
  block->speed = 0.5f;
  EXPECT_EQ(sprite.GetSpeed(), 0.5f) << "the sprite's own top speed wins";
  block->intList.append(7);
  EXPECT_EQ(sprite.GetIntListSize(), 1);
}

struct IdleCase {
  const char *name;
  // Commands in the order they are appended; the last one decides whether the list is idle.
  std::vector<int> commands;
  bool idle;
};

class ActionListIdle : public ::testing::TestWithParam<IdleCase> {};

TEST_P(ActionListIdle, EmptyOrEndingInTheMarker) {
  VID image;
  SPRITE sprite(&image, VECTOR{}, ANGLE(), nullptr);
  for (int cmd : GetParam().commands)
    sprite.GetExtData()->lists[2].append(ACT{cmd, 0, 0, 0});
  // Makes the block for the Empty case too, where the loop never runs. That case then tests an
  // empty list inside a block, not a sprite without one.
  sprite.GetExtData();
  EXPECT_EQ(sprite.IsActionListIdle(2), GetParam().idle);
  EXPECT_TRUE(sprite.IsActionListIdle(0)) << "other lists untouched";
}

// The marker is 73 in the low byte of the last command. 0x1200 | 73 is 0x1249 and still counts,
// while {73, 12} ends in 12 and is pending. The name field becomes part of the test name, so it
// must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Lists, ActionListIdle,
                         ::testing::Values(IdleCase{"Empty", {}, true}, IdleCase{"Marker", {12, 73}, true},
                                           IdleCase{"MarkerInHighBytes", {0x1200 | 73}, true},
                                           IdleCase{"Pending", {73, 12}, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Primitive, StepsItsFramesAtTheAnimationTimePlusTheKeyTime) {
  VID image;
  WeaponRecord record;
  record.frameTimeKeys[1] = 20;
  image.weapon = &record;
  image.animTime[0] = 100;
  // Set before the sprite is made, so that the first step is due 120 ms later, at 1120.
  MAP::gameClock = 1000;
  PRIMITIVE sprite(&image, VECTOR{}, ANGLE(), nullptr);
  sprite.firstFrame = 3;
  sprite.frame = 3;
  sprite.lastFrame = 5;
  // The level is cut down to a whole index: 1.6 uses key 1, which adds 20 to the animation's 100
  // ms.
  sprite.GetExtData()->delayLevel = 1.6f;
  std::vector<int> shown;
  // Samples every 60 ms, half a step, so each frame shows twice. After lastFrame 5 the animation
  // wraps to firstFrame 3, not to 0.
  for (std::uint32_t t = 1000; t <= 1480; t += 60) {
    MAP::gameClock = t;
    sprite.Tact();
    shown.push_back(sprite.frame);
  }
  // Frames step every 120 ms: at 1120, 1240, 1360 and 1480.
  EXPECT_EQ(shown, (std::vector<int>{3, 3, 4, 4, 5, 5, 3, 3, 4}));
}

TEST(Primitive, OneFrameAnimationStays) {
  VID image;
  image.animTime[0] = 10;
  MAP::gameClock = 0;
  PRIMITIVE sprite(&image, VECTOR{}, ANGLE(), nullptr);
  // The clock passes the 10 ms step time on every round, yet with a single frame there is nothing
  // to move on to.
  for (std::uint32_t t = 0; t < 100; t += 10) {
    MAP::gameClock = t;
    sprite.Tact();
    EXPECT_EQ(sprite.frame, 0);
  }
}

struct WaitCase {
  const char *name;
  int modeBefore;
  std::uint32_t ms;
  int modeAfter;
  std::uint32_t timer;
};

class SpriteWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(SpriteWait, SetsOrEndsTheTimedMode) {
  const WaitCase &c = GetParam();
  VID image;
  SPRITE sprite(&image, VECTOR{}, ANGLE(), nullptr);
  sprite.setMoveMode(c.modeBefore);
  // A value none of the waits would set, so an untouched timer (7) can be told from one reset to
  // 0.
  sprite.timer = 7;
  // Set in every case because Wait() clears this flag even when it leaves mode and timer alone.
  sprite.flags |= SPRITE::F_TIMED_WAIT_TEST;
  sprite.Wait(c.ms);
  EXPECT_EQ(sprite.moveMode(), c.modeAfter);
  EXPECT_EQ(sprite.timer, c.timer);
  EXPECT_EQ(sprite.flags & SPRITE::F_TIMED_WAIT_TEST, 0u);
}

// Mode 18 is the timed wait. Wait(0) ends it with mode 0 and timer 0 but leaves mode 1 as it was;
// Wait(250) replaces mode 4 and loads the timer.
INSTANTIATE_TEST_SUITE_P(Modes, SpriteWait,
                         ::testing::Values(WaitCase{"ZeroEndsAWait", 18, 0, 0, 0},
                                           WaitCase{"ZeroLeavesOtherModes", 1, 0, 1, 7},
                                           WaitCase{"StartsAWait", 4, 250, 18, 250}),
                         [](const auto &info) { return std::string(info.param.name); });

struct RangeCase {
  const char *name;
  float travelled;
  float factor;
};

class RangeFactor : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeFactor, GrowsBetweenStartAndEnd) {
  UnitRPGParameters record;
  record.rangeStart = 100;
  record.rangeEnd = 300;
  record.rangeBonus = 0.5f;
  record.travelled = GetParam().travelled;
  EXPECT_FLOAT_EQ(record.rangeFactor(), GetParam().factor);
}

// The bonus grows linearly and is held at both ends: at 200 the way is (200 - 100) / (300 - 100) =
// 0.5, times the bonus 0.5 gives 0.25.
INSTANTIATE_TEST_SUITE_P(Distances, RangeFactor,
                         ::testing::Values(RangeCase{"BeforeStart", 50.0f, 0.0f}, RangeCase{"AtStart", 100.0f, 0.0f},
                                           RangeCase{"Halfway", 200.0f, 0.25f}, RangeCase{"AtEnd", 300.0f, 0.5f},
                                           RangeCase{"Beyond", 1000.0f, 0.5f}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(UnitRPGParametersDefaults, AsAFreshRecord) {
  auto record = std::make_shared<UnitRPGParameters>();
  EXPECT_EQ(record->damageMultiplier, 1.0f);
  EXPECT_EQ(record->vulnerability[4], 100.0f);
  EXPECT_EQ(record->rangeBonus, -1.0f);
  EXPECT_EQ(record->ricochetKeep, 100);
  EXPECT_TRUE(record->homing);
  // The default bonus is -1, but a fresh record must give 0 and not a negative factor.
  EXPECT_EQ(record->rangeFactor(), 0.0f);
}

} // namespace

namespace {

struct VectorCase {
  const char *name;
  VECTOR a;
  VECTOR b;
  bool differ;
};

class VectorCompare : public ::testing::TestWithParam<VectorCase> {};

// NaN never equals itself, so two vectors with the same NaN must differ; a bytewise comparison
// would call them equal.
TEST_P(VectorCompare, AnyCoordinateOrANanDiffers) { EXPECT_EQ(GetParam().a != GetParam().b, GetParam().differ); }

INSTANTIATE_TEST_SUITE_P(Points, VectorCompare,
                         ::testing::Values(VectorCase{"Equal", {1, 2, 3}, {1, 2, 3}, false},
                                           VectorCase{"Height", {1, 2, 3}, {1, 2, 4}, true},
                                           VectorCase{"NaN", {NAN, 0, 0}, {NAN, 0, 0}, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VectorHelpers, ZeroAndRounding) {
  EXPECT_TRUE((VECTOR{0, 0, 0}).isZero());
  EXPECT_FALSE((VECTOR{0, 0, 1}).isZero());
  EXPECT_FALSE((VECTOR{NAN, NAN, NAN}).isZero());
  EXPECT_EQ(utils::roundf(2.5f), 3.0f);
  // Halves go away from zero. Adding 0.5 and flooring would give -2 here, and rounding halves to
  // even would give 2 for 2.5 above.
  EXPECT_EQ(utils::roundf(-2.5f), -3.0f);
  EXPECT_EQ(utils::roundf(2.4f), 2.0f);
}

} // namespace
