// The demo's level as the game runs it, frame by frame on a fixed clock: the map, images and level script the
// demo builder writes, a hero that walks as the keyboard runs walk it, and shots that hit the nearest enemy.
// Every enemy must keep coming at the hero, and every wave must end; the carbine dropped after the first wave
// lies out of the hero's reach until the hero walks to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/configuration.h"
#include "script/pointer_storage.h"
#include "democontent/demo_content.h"
#include "equipment/storage.h"
#include "world/map/map.h"
#include "world/map/demo_level_start.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "world/player/player.h"
#include "rpg/processor.h"
#include "script/script.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "winapi/crt.h"
#include "world/sprite/collector_fixture.h"
#include "world/map/world_doubles.h"

namespace {

// The demo's image numbers of the enemy and the carbine lying on the ground, and the level's end line.
constexpr int EnemyImage = 5;
constexpr int CarbineImage = 17;
constexpr int TreeImage = 8;
const char *const Won = "Demo: all waves destroyed";
// The carbine falls this far from the hero; a hero within the reach takes it up.
constexpr float CarbineDrop = 90.0f;
constexpr float PickupReach = 60.0f;
// A walk to the carbine keeps this far off its way, clear of the trees a test plants on the ways.
constexpr float WalkAside = 40.0f;
// Game time the level may take; the runs below win it in well under half of it.
constexpr std::uint32_t LevelLimitMs = 300000;
// The hero's rifle: a shot every 220 ms within 380 units; a hit takes 12 of an enemy's 30.
constexpr std::uint32_t ShotIntervalMs = 220;
constexpr float ShotReach = 300.0f;
constexpr int ShotDamage = 12;
// What an enemy of the level may never do: stand still this long, be this far from the hero, or stay this
// long on a way round (the script ends one after 3 s, and looks every half second).
constexpr std::uint32_t StandingLimitMs = 10000;
constexpr float FarLimit = 900.0f;
constexpr int WayRoundLimitMs = 4000;

enum class Walk {
  // Out and back through the eight directions, 200 ms each way, as the keyboard run walks.
  OutAndBack,
  // Round a circle: the eight directions in turn, 400 ms each.
  Circle,
  StandStill,
  // A random point up to 100 units away every half second.
  Wander,
};

struct RunCase {
  const char *name;
  Walk walk;
  unsigned seed;
  // One shot in this many hits.
  int hitOdds;
  // Frames of 16 ms, or of 16 to 35 ms (the game clock of a loaded machine, odd times included).
  bool unevenFrames;
};

class DemoLevel : public ::testing::Test, public test::DemoLevelWorld {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(1280.0f, 1024.0f)); }

  // The hero's next leg of `walk`; the leg's end time is returned.
  std::uint32_t walkOn(SPRITE *hero, Walk walk, int leg) {
    static const int turn[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    const std::uint32_t now = MAP::gameClock;
    float dx = 0.0f, dy = 0.0f;
    std::uint32_t length = 500;
    switch (walk) {
    case Walk::OutAndBack: {
      const int way = leg % 2 ? -1 : 1;
      dx = float(turn[leg / 2 % 8][0] * way) * 40.0f;
      dy = float(turn[leg / 2 % 8][1] * way) * 40.0f;
      length = 200;
      break;
    }
    case Walk::Circle:
      dx = float(turn[leg % 8][0]) * 60.0f;
      dy = float(turn[leg % 8][1]) * 60.0f;
      length = 400;
      break;
    case Walk::StandStill: break;
    case Walk::Wander:
      dx = float(winapi::rand() % 201 - 100);
      dy = float(winapi::rand() % 201 - 100);
      break;
    }
    if (dx != 0.0f || dy != 0.0f)
      hero->MoveToPoint(VECTOR{hero->position.x + dx, hero->position.y + dy, 0.0f});
    return now + length;
  }

  // Hits the nearest living enemy within reach, one time in `odds`.
  static void shoot(SPRITE *hero, const std::vector<SPRITE *> &enemies, int odds) {
    SPRITE *nearest = nullptr;
    float best = ShotReach;
    for (SPRITE *e : enemies)
      if (!e->IsDying() && hero->GetDistanceToSprite(e) < best) {
        best = hero->GetDistanceToSprite(e);
        nearest = e;
      }
    if (nearest && winapi::rand() % odds == 0)
      nearest->Action(ACT_DAMAGE, ShotDamage, 0, 0);
  }

};

class DemoLevelRun : public DemoLevel, public ::testing::WithParamInterface<RunCase> {};

TEST_P(DemoLevelRun, EveryEnemyKeepsComingAtTheHeroUntilTheLevelIsWon) {
  const RunCase &c = GetParam();
  winapi::srand(c.seed);
  struct Seen {
    VECTOR at;
    std::uint32_t since = 0;
  };
  std::map<SPRITE *, Seen> standing;
  // The first of each kind of fault, by kind; the run goes on to show what the fault leads to.
  std::map<std::string, std::string> faults;
  auto fault = [&faults](const std::string &kind, const std::string &text) { faults.try_emplace(kind, text); };
  std::uint32_t legEnd = 0, nextShot = 0;
  int leg = 0, frames = 0;
  while (MAP::gameClock < LevelLimitMs && !log.has(Won)) {
    frame(c.unevenFrames ? 16 + std::uint32_t(frames * 7 + int(c.seed)) % 20 : 16);
    ++frames;
    SPRITE *const hero = map->players[0] ? map->players[0]->hero : nullptr;
    if (!hero)
      continue;
    const std::uint32_t now = MAP::gameClock;
    if (now >= legEnd)
      legEnd = walkOn(hero, c.walk, leg++);
    const std::vector<SPRITE *> enemies = world_test::spritesOf(map->vids[EnemyImage]);
    if (now >= nextShot) {
      shoot(hero, enemies, c.hitOdds);
      nextShot = now + ShotIntervalMs;
    }
    for (SPRITE *e : enemies) {
      if (e->IsDying())
        continue;
      std::ostringstream where;
      where << "at " << now << " ms an enemy at (" << e->position.x << ", " << e->position.y << "), the hero at ("
            << hero->position.x << ", " << hero->position.y << "),";
      const int wayRound = e->Action(ACT_GET_PATH_FINDER_TIME, 0, 0, 0);
      if (wayRound > WayRoundLimitMs)
        fault("way", where.str() + " has been on its way round for " + std::to_string(wayRound) + " ms");
      if (hero->GetDistanceToSprite(e) > FarLimit)
        fault("far", where.str() + " walked away from the hero");
      auto [it, made] = standing.try_emplace(e, Seen{e->position, now});
      if (!made && it->second.at != e->position)
        it->second = Seen{e->position, now};
      else if (now - it->second.since > StandingLimitMs)
        fault("still", where.str() + " has stood still since " + std::to_string(it->second.since) + " ms");
    }
  }
  for (const auto &[kind, text] : faults)
    ADD_FAILURE() << text;
  EXPECT_TRUE(log.has(Won)) << "after " << MAP::gameClock << " ms, kills: " << log.count("Demo: enemy killed");
  EXPECT_EQ(log.count("Demo: enemy killed"), 2 + 3 + 4) << "every enemy of the three waves";
}

// Seeds whose enemies, before ways round were bounded, walked off beside each other or stood behind the hero.
INSTANTIATE_TEST_SUITE_P(Runs, DemoLevelRun,
                         ::testing::Values(RunCase{"OutAndBack16", Walk::OutAndBack, 16, 20, false},
                                           RunCase{"OutAndBack20", Walk::OutAndBack, 20, 20, false},
                                           RunCase{"OutAndBackFastShots", Walk::OutAndBack, 1, 1, false},
                                           RunCase{"Circle", Walk::Circle, 3, 20, false},
                                           RunCase{"StandStill15", Walk::StandStill, 15, 20, false},
                                           RunCase{"Wander1", Walk::Wander, 1, 20, false},
                                           RunCase{"WanderUnevenFrames7", Walk::Wander, 7, 20, true}),
                         [](const auto &info) { return std::string(info.param.name); });

struct DropCase {
  const char *name;
  friend void PrintTo(const DropCase &c, std::ostream *out) { *out << c.name; }
  // Where the hero stands from the first frame on; (0, 0) leaves it at its start.
  float x, y;
  // Trees planted this far from the hero on each of the four ways.
  std::vector<int> trees;
  // The way the carbine must fall, and where from the hero: in drops (90 units) along x and y.
  const char *way;
  int dx, dy;
};

class CarbineDropRun : public DemoLevel, public ::testing::WithParamInterface<DropCase> {
protected:
  // Frames of 16 ms up to the log line or the limit, every shot hitting the nearest enemy.
  bool runUntil(const char *line, std::uint32_t limitMs) {
    const std::uint32_t end = MAP::gameClock + limitMs;
    while (MAP::gameClock < end && !log.has(line)) {
      frame(16);
      SPRITE *const hero = map->players[0] ? map->players[0]->hero : nullptr;
      if (hero && MAP::gameClock >= nextShot) {
        shoot(hero, world_test::spritesOf(map->vids[EnemyImage]), 1);
        nextShot = MAP::gameClock + ShotIntervalMs;
      }
    }
    return log.has(line);
  }

  // The carbines lying on the ground: blinking, they are in the active list.
  std::vector<SPRITE *> lyingCarbines() const {
    std::vector<SPRITE *> found;
    SPRITE_COLLECTOR *const collector = MAP::collector;
    for (int i = 0; i < collector->activeList.size(); ++i)
      if (SPRITE *s = collector->activeList[i]; s && s->vid == map->vids[CarbineImage])
        found.push_back(s);
    return found;
  }

  std::uint32_t nextShot = 0;
};

// A hero standing through the first wave: the carbine falls a few steps off, out of reach, on the way named
// in the log; it stays there while the hero stands, and the hero that walks to it takes it up.
TEST_P(CarbineDropRun, FallsOutOfReachAndIsTakenUpByWalkingToIt) {
  const DropCase &c = GetParam();
  winapi::srand(1);
  frame(16);
  SPRITE *const hero = map->players[0] ? map->players[0]->hero : nullptr;
  ASSERT_NE(hero, nullptr);
  if (c.x != 0.0f) {
    const VECTOR to{c.x, c.y, 0.0f};
    MAP::collector->ChangeCoor(hero, to);
    hero->position = to;
  }
  for (const int distance : c.trees)
    for (const auto &[x, y] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
      ASSERT_NE(map->CreateSprite(map->vids[TreeImage], hero->position.x + float(x * distance),
                                  hero->position.y + float(y * distance), 0.0f, ANGLE(0), nullptr),
                nullptr);
  ASSERT_TRUE(runUntil("Demo: carbine dropped", 60000)) << log.text();
  EXPECT_TRUE(log.has(std::string("Demo: carbine dropped ") + c.way)) << log.text();
  const std::vector<SPRITE *> lying = lyingCarbines();
  ASSERT_EQ(lying.size(), 1u);
  const VECTOR at = lying[0]->position;
  EXPECT_GT(hero->GetDistanceToSprite(lying[0]), PickupReach)
      << "the carbine at (" << at.x << ", " << at.y << "), the hero at (" << hero->position.x << ", "
      << hero->position.y << ")";
  EXPECT_NEAR(at.x - hero->position.x, float(c.dx) * CarbineDrop, 1.5f);
  EXPECT_NEAR(at.y - hero->position.y, float(c.dy) * CarbineDrop, 1.5f);

  EXPECT_FALSE(runUntil("Demo: carbine picked up", 3000)) << "taken up by a hero standing still";
  // Round the trees planted on the ways: between two of them, along the carbine's way beside it, then to it.
  const float asideX = float(-c.dy) * WalkAside, asideY = float(c.dx) * WalkAside;
  const VECTOR legs[] = {
      {hero->position.x + float(c.dx) * WalkAside + asideX, hero->position.y + float(c.dy) * WalkAside + asideY, 0.0f},
      {at.x + asideX, at.y + asideY, 0.0f},
      {at.x, at.y, 0.0f}};
  for (const VECTOR &leg : legs) {
    hero->MoveToPoint(leg);
    if (runUntil("Demo: carbine picked up", 2000))
      break;
  }
  EXPECT_TRUE(log.has("Demo: carbine picked up"))
      << "the hero walked to (" << at.x << ", " << at.y << ") and stands at (" << hero->position.x << ", "
      << hero->position.y << ")";
}

// The level is 2048 x 1536, the hero starts in its middle; a tree stands at (1544, 808). With no way free all
// along, the carbine falls on a free spot beyond a tree; with none, towards the field's middle all the same.
INSTANTIATE_TEST_SUITE_P(Drops, CarbineDropRun,
                         ::testing::Values(DropCase{"AtTheStart", 0.0f, 0.0f, {}, "right", 1, 0},
                                           DropCase{"LeftOfATree", 1484.0f, 808.0f, {}, "left", -1, 0},
                                           DropCase{"AtTheRightEdge", 2010.0f, 768.0f, {}, "left", -1, 0},
                                           DropCase{"TreesOnEveryWay", 0.0f, 0.0f, {60}, "right", 1, 0},
                                           DropCase{"TreesOnEveryWayAndSpot", 0.0f, 0.0f, {60, 90}, "right", 2, 0},
                                           DropCase{"NoSpotFree", 1000.0f, 768.0f, {60, 90, 180}, "right", 1, 0}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
