// A turret fighting an enemy that walks at it over real tacts: what happened, and what must have happened.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "world/map/map.h"
#include "world/sprite/sprite_collector.h"
#include "world/unit/unit.h"

namespace turret_fight {

struct Fight {
  int frames = 0;
  int foundAt = -1;
  int firstShotAt = -1;
  int turnAtFirstShot = -1;
  float distanceWhenFound = 0.0f;
  // Each shell by its weak holder: a dead shell's memory may hold the next one.
  std::vector<std::shared_ptr<core::WeakHolder<SPRITE>>> shells;
  std::vector<int> shotFrames;
  float highestShell = 0.0f;
  float farthestShell = 0.0f;
  bool shellWithDamage = false;
  std::vector<float> hits;
  bool turretLost = false;
};

constexpr int frameLimit = 2000;

// Every registered sprite's tact at the next frame's game time, newest first as the map runs them, then
// the deferred deletions.
inline void worldTact(std::uint32_t frameMs) {
  MAP::previousGameClock = MAP::gameClock;
  MAP::gameClock += frameMs;
  SPRITE_COLLECTOR *const c = MAP::collector;
  c->CompactActiveList();
  int index = 0;
  for (SPRITE *s = c->GetLastSprite(index); s; s = c->GetPrevSprite(index))
    s->Tact();
  c->FlushDeleteQueue();
}

// Runs tact() until the enemy dies (or the limit); shellsNow() lists the shells in the world. The turret
// stands at x = turretX and the enemy comes from the right.
template <class Tact, class Shells>
Fight fight(SPRITE *turret, SPRITE *enemy, float turretX, Tact tact, Shells shellsNow) {
  Fight f;
  const auto enemyAlive = enemy->getWeakHolder();
  const auto turretAlive = turret->getWeakHolder();
  float enemyHealth = enemy->health;
  for (; f.frames < frameLimit && enemyAlive->sprite && !enemyAlive->sprite->IsDying(); ++f.frames) {
    tact();
    if (!turretAlive->sprite) {
      f.turretLost = true;
      break;
    }
    if (enemyAlive->sprite && enemyAlive->sprite->health != enemyHealth) {
      f.hits.push_back(enemyHealth - enemyAlive->sprite->health);
      enemyHealth = enemyAlive->sprite->health;
    }
    if (f.foundAt < 0 && turret->goal == enemy) {
      f.foundAt = f.frames;
      f.distanceWhenFound = turret->GetIsoDistanceTo(enemy);
    }
    for (SPRITE *s : shellsNow()) {
      const bool known = std::any_of(f.shells.begin(), f.shells.end(), [s](const auto &h) { return h->sprite == s; });
      if (!known) {
        f.shells.push_back(s->getWeakHolder());
        f.shotFrames.push_back(f.frames);
        if (f.firstShotAt < 0) {
          f.firstShotAt = f.frames;
          f.turnAtFirstShot = std::abs(int(
              static_cast<std::int8_t>(std::uint8_t(turret->GetDirectionTo(enemy).value - turret->direction.value))));
        }
        const core::List<int> *list = s->extData ? &s->extData->intList : nullptr;
        f.shellWithDamage = f.shellWithDamage ||
                            (list && list->size() == 5 && (*list)[0] == 123456 && (*list)[2] == 35 && (*list)[3] == 35);
      }
      f.highestShell = std::max(f.highestShell, s->position.z);
      f.farthestShell = std::max(f.farthestShell, s->position.x - turretX);
    }
  }
  return f;
}

// The turret (100 health, 40 rounds, bursts of three shells of 35) found, turned to and killed an enemy
// of 150 health.
inline void expectTurretKilledEnemy(const Fight &f, const UNIT *turret, float searchRange, std::uint32_t frameMs) {
  ASSERT_FALSE(f.turretLost) << "the turret survives its own shells";
  ASSERT_GE(f.foundAt, 0) << "the turret never took the enemy as its goal";
  EXPECT_LE(f.distanceWhenFound, searchRange) << "seen once within the search range";
  ASSERT_GE(f.firstShotAt, f.foundAt) << "no shell was fired";
  EXPECT_EQ(f.turnAtFirstShot, 0) << "turned to the enemy before firing";
  EXPECT_GT(f.firstShotAt - f.foundAt, 40) << "the turn from facing up to the enemy on the right took its time";
  EXPECT_TRUE(f.shellWithDamage) << "each shell carries the turret's damage to where it ends";
  EXPECT_GT(f.farthestShell, 100.0f) << "the shells flew";
  EXPECT_GE(f.highestShell, 12.0f) << "from the barrel's height";

  // Bursts of three: two short intervals, then the reload pause.
  ASSERT_GE(f.shotFrames.size(), 4u);
  const int shortGap = f.shotFrames[1] - f.shotFrames[0];
  const int longGap = f.shotFrames[3] - f.shotFrames[2];
  EXPECT_EQ(f.shotFrames[2] - f.shotFrames[1], shortGap);
  EXPECT_GE(shortGap * int(frameMs), 150);
  EXPECT_GE(longGap * int(frameMs), 700) << "the reload after the third shot";
  EXPECT_GT(longGap, 3 * shortGap);

  ASSERT_LT(f.frames, frameLimit) << "the enemy survived";
  ASSERT_EQ(f.hits.size(), 5u) << "five shells ended on it";
  for (std::size_t i = 0; i + 1 < f.hits.size(); ++i)
    EXPECT_FLOAT_EQ(f.hits[i], 35.0f) << "each shell's end-of-life damage";
  EXPECT_FLOAT_EQ(f.hits.back(), 10.0f) << "the last takes what was left";
  EXPECT_FLOAT_EQ(turret->health, 100.0f);
  EXPECT_EQ(turret->ammunition, (40 - int(f.shells.size())) * 64) << "one round per shell";
}

} // namespace turret_fight
