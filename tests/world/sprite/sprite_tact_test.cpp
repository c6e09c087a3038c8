// The sprite tact: culling, the frame gate, the command lists, the lifetime, the reload timer and the end of life.
#include <string>
#include <vector>

#include "world/sprite/sprite_tact_fixture.h"

namespace {

using namespace tact_test;
using SpriteTact = TactWorld;

// Tact is called directly, without moving the clock, so no time has passed since birth. Although
// the animation has a period of 0, the frame stays put.
TEST_F(SpriteTact, ASpriteBornThisTactDoesNotStep) {
  VID &v = image(1);
  v.animCadrCount[0] = 4;
  Tacter &s = sprite(v, {100.0f, 100.0f, 0.0f});
  s.frame = s.firstFrame;
  s.Tact();
  EXPECT_EQ(s.frame, s.firstFrame) << "birth time is now";

  // The attack animation's first frame before the shot steps at once.
  s.animation = 8;
  // Frames 8 to 11 with the sprite on the first: this step happens with the clock still unmoved,
  // so the attack start bypasses the time check that held the idle frame above.
  s.firstFrame = s.frame = 8;
  s.lastFrame = 11;
  s.Tact();
  EXPECT_EQ(s.frame, 9);
}

// Distance from the hero is the only thing changed between the tacts. The event count of 3 at the
// end shows that event 22 is raised on culled and running tacts alike, so it has to come before
// the culling.
TEST_F(SpriteTact, AnIdleSpriteFarFromTheHeroOnlyRaisesItsTactEvent) {
  VID &v = image(1);
  bindEvent(v, 22, "tact_event");
  Tacter &hero = sprite(image(2), {0.0f, 0.0f, 0.0f});
  Tacter &s = sprite(v, {2500.0f, 0.0f, 0.0f});
  map->players[0]->hero = &hero;
  tact(s, 500);
  EXPECT_EQ(script->count("tact_event"), 1u);
  EXPECT_EQ(s.moves, 0) << "culled before it moves";
  EXPECT_EQ(s.frameTime, 1000u) << "no frame step";

  s.position.x = 1900.0f;
  tact(s, 500);
  EXPECT_EQ(s.moves, 1) << "within 2000 of the hero it runs";

  s.position.x = 2500.0f;
  map->players[0]->hero = nullptr;
  tact(s, 500);
  EXPECT_EQ(s.moves, 2) << "without a hero nothing is culled";
  EXPECT_EQ(s.frameTime, MAP::gameClock);
  EXPECT_EQ(script->count("tact_event"), 3u);
}

// Each entry gives a sprite 2500 from the hero exactly one reason to be busy, and each reason
// alone must let it move.
TEST_F(SpriteTact, BusySpritesAreNotCulled) {
  Tacter &hero = sprite(image(2), {0.0f, 0.0f, 0.0f});
  map->players[0]->hero = &hero;
  struct Case {
    const char *name;
    void (*busy)(Tacter &);
  } cases[] = {
      {"timer", [](Tacter &s) { s.timer = 100000; }},
      {"animation", [](Tacter &s) { s.animation = 2; }},
      {"move mode", [](Tacter &s) { s.setMoveMode(18); }},
      {"listed command", [](Tacter &s) { s.PushAction(0, ACT_SET_PARAM_VALUE, 1, 0, 0); }},
      {"layer bit 5", [](Tacter &s) { s.vid->layerMask = 32; }},
  };
  // Starts at 3 because image 2 belongs to the hero, and image() deletes an earlier image of the
  // same number. A fresh image per case also keeps the layer bit from leaking into another case.
  int n = 3;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tacter &s = sprite(image(n++), {2500.0f, 0.0f, 0.0f});
    c.busy(s);
    tact(s, 16);
    EXPECT_EQ(s.moves, 1);
  }
}

TEST_F(SpriteTact, FramesStepAtTheFrameRateAndKeepTheStepTime) {
  VID &v = image(1);
  v.animTime[0] = 100;
  v.animCadrCount[0] = 3;
  Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
  s.frame = s.firstFrame;
  std::vector<int> stepped;
  for (int i = 1; i <= 21; ++i) {
    const int before = s.frame;
    tact(s, 16);
    if (s.frame != before) {
      stepped.push_back(i);
      EXPECT_EQ(s.frameTime, MAP::gameClock) << "the step's time, not the last plus 100";
    }
  }
  // Six tacts make 96 ms and the seventh 112, so the first step comes late and the next period
  // counts from there. Counting from the last step plus 100 would give steps at 7, 13 and 19
  // instead.
  EXPECT_EQ(stepped, (std::vector<int>{7, 14, 21}));
}

// The list runs from its end: the entry pushed last is on top and blocks the one below. The hero
// first stands far away, then moves to 30 and 10 units from the sprite, about 31.6 in a straight
// line.
TEST_F(SpriteTact, AWaitForTheHeroHoldsTheListUntilItComes) {
  VID &v = image(1);
  Tacter &hero = sprite(image(2), {1000.0f, 1000.0f, 0.0f});
  map->players[0]->hero = &hero;
  Tacter &s = sprite(v, {100.0f, 100.0f, 0.0f});
  s.PushAction(0, ACT_SET_PARAM_VALUE, 7, 0, 0);
  s.PushAction(0, ACT_WHILE_NOT_HERO_NEAR, 100, 100, 50);
  for (int i = 0; i < 5; ++i)
    tact(s, 16);
  EXPECT_EQ(s.paramValue, 0);
  ASSERT_EQ(s.GetActionList(0).size(), 2) << "the waiting entry stays on top";
  EXPECT_EQ(s.GetActionList(0)[1].cmd, ACT_WHILE_NOT_HERO_NEAR);

  hero.position = VECTOR{130.0f, 110.0f, 0.0f};
  for (int i = 0; i < 3; ++i)
    tact(s, 16);
  EXPECT_EQ(s.paramValue, 7) << "the entry below ran";
  EXPECT_TRUE(s.GetActionList(0).isEmpty());
}

// Tacts of 120 ms reach 480 after four and 600 after five, so a lifetime of 500 ends on the fifth.
// The second parameter picks the end: 0 plays animation 15, 1 queues the sprite for deletion
// without any animation change.
TEST_F(SpriteTact, LifetimeEndsInTheDyingAnimationOrDeletion) {
  for (const bool vanish : {false, true}) {
    SCOPED_TRACE(vanish ? "vanishing" : "dying");
    VID &v = image(vanish ? 2 : 1);
    v.animTime[0] = 100;
    Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
    s.Action(ACT_SET_LIFETIME, 500, vanish ? 1 : 0, 0);
    const std::uint32_t start = MAP::gameClock;
    std::uint32_t ended = 0;
    for (int i = 0; i < 10 && !ended; ++i) {
      tact(s, 120);
      if ((!vanish && s.animation == 15) || (vanish && queued(&s)))
        ended = MAP::gameClock;
    }
    EXPECT_EQ(ended, start + 600u) << "the first step after 500 ms";
    if (vanish) {
      EXPECT_TRUE(s.changes.empty());
      // Taken off the test's list before the flush frees it; otherwise the teardown would queue a
      // dangling pointer.
      forget(&s);
      MAP::collector->FlushDeleteQueue();
    } else {
      EXPECT_EQ(s.changes, (std::vector<int>{15}));
      EXPECT_FALSE(queued(&s));
    }
  }
}

TEST_F(SpriteTact, ASpriteBelowTheWorldIsDeleted) {
  struct Case {
    float z;
    const char *record;
  };
  // A height beyond the int range is named at the end of the range.
  const Case cases[] = {{-10001.0f, "[SPRITE] Invalid Z coord (-10001) for 1(falling)"},
                        {-4.3e12f, "[SPRITE] Invalid Z coord (-2147483648) for 1(falling)"}};
  VID &v = image(1);
  v.name = "falling";
  for (const Case &c : cases) {
    Tacter &s = sprite(v, {0.0f, 0.0f, c.z});
    tact(s, 16);
    EXPECT_TRUE(queued(&s)) << c.z;
    EXPECT_TRUE(log.has(c.record, core::LOG_ERROR)) << log.find("");
    // The sprite is already queued; it is freed by the flush at teardown and must not be queued
    // again from the test's list.
    forget(&s);
  }
}

TEST_F(SpriteTact, TheReloadTimerPlaysItsSoundsAndTellsTheScript) {
  VID &v = image(1);
  v.SFX[9] = 5;
  v.SFX[10] = 6;
  // The script finds functions by name and knows only those added, so without this line the reload
  // event would have nothing to call.
  script->function("on_weapon_RELOADED");
  Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
  s.GetExtData()->weaponState = -1;
  // With 16 ms per tact the timer goes 99024, 99008, 98992. The first two are still at 99000 or
  // more and play sound 5; the third crosses the mark, stops it, plays sound 6 and tells the
  // script.
  s.timer = 99000 + 40;
  tact(s, 16);
  tact(s, 16);
  EXPECT_EQ(sound.played, (std::vector<int>{5, 5})) << "played on every tact from 99000 on";
  EXPECT_EQ(script->count("on_weapon_RELOADED"), 0u);
  tact(s, 16);
  EXPECT_EQ(s.timer, 98992u);
  EXPECT_EQ(sound.stopped, (std::vector<int>{5}));
  EXPECT_EQ(sound.played, (std::vector<int>{5, 5, 6}));
  EXPECT_EQ(script->count("on_weapon_RELOADED"), 1u);
  EXPECT_EQ(script->firsts.back(), &s);
  tact(s, 16);
  EXPECT_EQ(script->count("on_weapon_RELOADED"), 1u) << "once per reload";
}

// The wait puts the sprite in mode 18. After 16 ms, 24 are left; the next 30 overshoot, and the
// timer has to stop at 0 instead of wrapping around, which also returns the mode to 0.
TEST_F(SpriteTact, ATimedWaitEndsWithItsTimer) {
  Tacter &s = sprite(image(1), {0.0f, 0.0f, 0.0f});
  s.Wait(40);
  tact(s, 16);
  EXPECT_EQ(s.moveMode(), 18);
  tact(s, 30);
  EXPECT_EQ(s.timer, 0u);
  EXPECT_EQ(s.moveMode(), 0);
}

TEST_F(SpriteTact, AnimationStartRaisesItsEventAndAnAnswerEndsTheTact) {
  VID &v = image(1);
  bindEvent(v, 0, "start_0");
  Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
  tact(s, 16);
  EXPECT_EQ(script->count("start_0"), 1u);
  EXPECT_EQ(s.frameTime, MAP::gameClock);
  // Every animation here has one frame, so each tact starts it anew and raises the event again. A
  // non-zero answer ends the tact before the frame step, which is why the frame time stays.
  script->answers[std::size_t(v.scriptEvents[0])] = 1;
  const std::uint32_t before = s.frameTime;
  tact(s, 16);
  EXPECT_EQ(script->count("start_0"), 2u);
  EXPECT_EQ(s.frameTime, before) << "the script took over the tact";
}

TEST_F(SpriteTact, ThinkFollowsTheWeaponPeriod) {
  VID &v = image(1);
  WeaponRecord weapon;
  weapon.thinkPeriod = 100;
  v.weapon = &weapon;
  Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
  // Ten tacts of 30 ms take the clock from 1000 to 1300. The thoughts fall in the tacts reaching
  // 1120, 1210 and 1300, the ones that pass or land on a multiple of 100.
  for (int i = 0; i < 10; ++i)
    tact(s, 30);
  EXPECT_EQ(s.thoughts, 3) << "multiples of 100 passed at 1100, 1200 and 1300";
  weapon.thinkPeriod = 999999;
  tact(s, 300);
  EXPECT_EQ(s.thoughts, 3);
  // The weapon is a local of the test while the image lives until teardown, so the pointer is
  // cleared before it dangles.
  v.weapon = nullptr;
}

TEST_F(SpriteTact, ADyingSpriteEndsAtItsLastFrame) {
  VID &v = image(1);
  Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
  // The dying animation has a single frame, so it starts on its last one and the next tact already
  // queues the sprite, leaving the frame where it is.
  s.ChangeAnimation(15, false, true);
  tact(s, 16);
  EXPECT_TRUE(queued(&s));
  EXPECT_EQ(s.frame, s.lastFrame);
  forget(&s);
}

// A departed participant's man on the others: ended as balancing ends it (the dying animation, then no
// longer replicated), it dies as a local one does and goes with no reference left behind.
TEST_F(SpriteTact, ADepartedReplicaDiesToItsLastFrameAndGoes) {
  VID &v = image(1);
  Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
  SPRITE_COLLECTOR &collector = *MAP::collector;
  collector.inTactStarted = true;
  s.flags |= SPRITE::F_NET_CREATED | SPRITE::F_NET_SYNC;
  collector.registerSprite(&s, 44, 1);
  collector.registerRemoteSprite(&s, 44, 1);
  // Only errors from the ending itself should count below, so whatever the registration logged is
  // dropped first.
  log.clear();
  // The animation changes while the sprite is still replicated; only then does it leave the
  // replication lists. Both lookups must be empty before the tact that deletes it, or they would
  // keep a pointer to a freed sprite.
  collector.changeAnimation(&s, 15);
  collector.setNetSynchronized(&s, false);
  EXPECT_EQ(collector.netSprites.size(), 0);
  EXPECT_EQ(collector.findRemoteSprite(44, 1), nullptr);
  tact(s, 16);
  EXPECT_TRUE(queued(&s));
  forget(&s);
  collector.FlushDeleteQueue();
  EXPECT_EQ(log.count("", core::LOG_ERROR), 0) << log.text();
}

// Key starts are fractions of keyTime, and the level is the key index plus the share of that key
// already passed. At 750 of 1000 ms the time is halfway from 0.5 to 1.0, so the level is 2.5 and
// the speed 2 + (4 - 2) * 0.5 + 0.5 = 3.5.
TEST_F(SpriteTact, WeaponKeysFollowTheChargeTime) {
  struct Case {
    const char *name;
    float starts[4];
    std::uint32_t elapsed;
    float level;
  } cases[] = {
      {"inside the first key", {0.0f, 0.25f, 0.5f, 1.0f}, 100, 0.4f},
      {"inside the third key", {0.0f, 0.25f, 0.5f, 1.0f}, 750, 2.5f},
      {"a key of no width holds its start", {0.0f, 0.25f, 0.25f, 0.25f}, 300, 2.0f},
      {"past the cycle it restarts", {0.0f, 0.25f, 0.5f, 1.0f}, 1001, 0.0f},
  };
  WeaponRecord weapon;
  weapon.keyTime = 1000;
  weapon.lastKey = 3;
  weapon.floatKeys[0] = 0.0f;
  weapon.floatKeys[1] = 1.0f;
  weapon.floatKeys[2] = 2.0f;
  weapon.floatKeys[3] = 4.0f;
  int n = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VID &v = image(n++);
    v.state |= imageBit(ImageState::IntKeys) | imageBit(ImageState::FloatKeys);
    v.speed = 0.5f;
    v.weapon = &weapon;
    std::copy(std::begin(c.starts), std::end(c.starts), weapon.keyStarts);
    Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
    // The clock runs on from case to case, so the charge has to start now for `elapsed` to be the
    // time charged.
    s.GetExtData()->chargeStart = MAP::gameClock;
    tact(s, c.elapsed);
    EXPECT_FLOAT_EQ(s.extData->delayLevel, c.level);
    // From key 3 on there is no next key to blend towards, so its value stands alone.
    const int k = int(c.level);
    const float expected =
        k >= 3 ? 4.0f : weapon.floatKeys[k] + (weapon.floatKeys[k + 1] - weapon.floatKeys[k]) * (c.level - float(k));
    EXPECT_FLOAT_EQ(s.extData->speed, expected + 0.5f) << "the key track plus the image speed";
    v.weapon = nullptr;
  }
}

TEST_F(SpriteTact, AChargeStartInTheFutureRestartsTheKeys) {
  WeaponRecord weapon;
  weapon.keyTime = 1000;
  weapon.lastKey = 3;
  weapon.keyStarts[1] = 0.5f;
  weapon.keyStarts[2] = 0.75f;
  weapon.keyStarts[3] = 1.0f;
  VID &v = image(1);
  v.state |= imageBit(ImageState::ScaleKeys);
  v.weapon = &weapon;
  Tacter &s = sprite(v, {0.0f, 0.0f, 0.0f});
  // The tact moves the clock to 1100 while the charge starts at 6000, an elapsed time of -4900.
  // The tact has to restart the charge at the current clock and reset the level from 2.5 to 0, not
  // go on from a bogus time.
  s.GetExtData()->chargeStart = MAP::gameClock + 5000;
  s.extData->delayLevel = 2.5f;
  tact(s, 100);
  EXPECT_EQ(s.extData->chargeStart, MAP::gameClock);
  EXPECT_FLOAT_EQ(s.extData->delayLevel, 0.0f);
  v.weapon = nullptr;
}

} // namespace
