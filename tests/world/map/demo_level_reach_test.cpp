// The demo's level as the game runs it (its map, images and level script, frames on a fixed clock): the
// enemies come next to the hero round every house and tree, from every side, and stop there beside it, never on
// it, while the hero still walks where it likes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "world/map/demo_level_places.h"
#include "world/map/demo_level_start.h"
#include "world/sprite/collector_fixture.h"
#include "winapi/crt.h"

// Named: the test programs compile their files in batches.
namespace demo_level_reach {
namespace {

// The demo's image numbers of the enemy, the house and the tree.
constexpr int EnemyImage = 5;
constexpr int HouseImage = 7;
constexpr int TreeImage = 8;
// The hero's image: the enemies' box is its size too.
constexpr int HeroImage = 2;
// Next to the hero: the two boxes at most this far apart on each axis.
constexpr float NextToGap = 10.0f;
// Where the enemies start: this far from the hero (further out, or nearer, when a house, a tree or the hedge
// stands there).
constexpr float RingRadius = 160.0f;
// Game time an enemy may take to come next to the hero: 160 units straight take 3 s, the way round a house
// a few more, and a way round lost beside another enemy is ended after 3 s.
constexpr std::uint32_t ReachLimitMs = 20000;
// The hero walks towards a point this far on the way to an enemy beside it (and stops once its shape meets the
// point's, some 40 units short): past one at a corner place beside it, 82 units off.
constexpr float WalkThrough = 180.0f;
constexpr float WayRoom = 16.0f;

bool nextTo(const SPRITE *hero, const SPRITE *e) {
  return std::fabs(e->position.x - hero->position.x) <= hero->vid->halfSize[0] + e->vid->halfSize[0] + NextToGap &&
         std::fabs(e->position.y - hero->position.y) <= hero->vid->halfSize[1] + e->vid->halfSize[1] + NextToGap;
}

// The enemy's shape meets the hero's: it stands on the hero's place.
bool onTheHero(SPRITE *hero, SPRITE *e) { return hero->OverlapsVidAt(e->vid, e->position, e->direction); }

std::string at(const VECTOR &p) {
  std::ostringstream s;
  s << "(" << p.x << ", " << p.y << ")";
  return s.str();
}

class ReachLevel : public ::testing::Test, public test::DemoLevelWorld {
protected:
  void SetUp() override {
    winapi::srand(1);
    ASSERT_NO_FATAL_FAILURE(start(1280.0f, 1024.0f));
    // The walkers' pictures, as the game loads them when it first draws them: their frames become the images'
    // boxes (48 x 56).
    for (const int image : {HeroImage, EnemyImage})
      map->vids[image]->Load(nullptr);
    frame(16);
    ASSERT_NE(hero(), nullptr);
  }

  void putHero(const VECTOR &to) {
    SPRITE *const h = hero();
    MAP::collector->ChangeCoor(h, to);
    h->position = to;
  }

  // Whether a walker fits there: no house, tree or hedge (the hero's own test; it walks through enemies).
  bool walkerFits(const VECTOR &p) { return hero()->FindPlacementBlocker(p) == nullptr; }

  // Puts the hero at the spot, moved a unit or a few further into the field where the hedge leaves it no room.
  void putHeroNear(VECTOR &spot) {
    for (int i = 0; i < 40 && !walkerFits(spot); ++i) {
      if (spot.x < 100.0f || spot.x > 1948.0f)
        spot.x += spot.x < 1024.0f ? 1.0f : -1.0f;
      if (spot.y < 300.0f || spot.y > 1436.0f)
        spot.y += spot.y < 768.0f ? 1.0f : -1.0f;
    }
    ASSERT_TRUE(walkerFits(spot)) << at(spot);
    putHero(spot);
  }

  // An enemy made as the level script makes one, on the ring about the hero in direction (dx, dy).
  SPRITE *enemyFrom(float dx, float dy) {
    const float length = std::hypot(dx, dy);
    const VECTOR h = hero()->position;
    for (const float r : {RingRadius, RingRadius + 40.0f, RingRadius - 40.0f, RingRadius + 80.0f, RingRadius - 80.0f}) {
      const VECTOR p{h.x + dx / length * r, h.y + dy / length * r, 0.0f};
      if (!walkerFits(p))
        continue;
      SPRITE *const e = map->CreateSprite(EnemyImage, p, ANGLE(0), nullptr);
      if (e)
        e->Action(ACT_SET_PATH_FINDING, 1, 0, 0);
      return e;
    }
    return nullptr;
  }

  // The obstacle of the image standing at (x, y).
  SPRITE *obstacleAt(int image, float x, float y) {
    SPRITE_COLLECTOR::RectCursor cursor;
    for (SPRITE *s = MAP::collector->FindFirstInRect(x - 1.0f, y - 1.0f, x + 1.0f, y + 1.0f, &cursor); s;
         s = MAP::collector->FindNextInRect(&cursor))
      if (s->vid == map->vids[image] && s->position.x == x && s->position.y == y)
        return s;
    return nullptr;
  }

  // What stops the enemy's step towards the hero.
  std::string blockerOf(SPRITE *e) {
    const VECTOR h = hero()->position;
    const float dx = h.x - e->position.x, dy = h.y - e->position.y, length = std::hypot(dx, dy);
    SPRITE *const b =
        e->CollideAt(VECTOR{e->position.x + dx / length * 2.0f, e->position.y + dy / length * 2.0f, 0.0f});
    return b ? ", its step towards the hero stopped by a sprite at " + at(b->position)
             : ", its step towards the hero free";
  }

  // Frames until every enemy has come next to the hero, or the limit: the enemies that never did.
  std::vector<SPRITE *> runUntilAllNextTo(const std::vector<SPRITE *> &enemies) {
    std::vector<SPRITE *> away = enemies;
    for (std::uint32_t end = MAP::gameClock + ReachLimitMs; !away.empty() && MAP::gameClock < end;) {
      frame(16);
      std::erase_if(away, [&](SPRITE *e) { return nextTo(hero(), e); });
    }
    return away;
  }
};

struct Obstacle {
  const char *name;
  int image;
  float x, y;
  friend void PrintTo(const Obstacle &o, std::ostream *out) { *out << o.name; }
};

class EnemiesRoundAnObstacle : public ReachLevel, public ::testing::WithParamInterface<Obstacle> {};

// The hero stands beside the house or tree on each of its four sides in turn; enemies come from the eight ways
// about it, two at a time from opposite ways, and each must come next to the hero.
TEST_P(EnemiesRoundAnObstacle, EveryEnemyComesNextToTheHeroFromEverySide) {
  const Obstacle &o = GetParam();
  SPRITE *const obstacle = obstacleAt(o.image, o.x, o.y);
  ASSERT_NE(obstacle, nullptr) << "no " << o.name;
  const float halfX = obstacle->vid->halfSize[0], halfY = obstacle->vid->halfSize[1];
  const struct {
    const char *name;
    float x, y;
  } sides[] = {{"left", -1, 0}, {"right", 1, 0}, {"above", 0, -1}, {"below", 0, 1}};
  // Two at a time, from opposite ways: the hero beside a house has room for a few at its sides.
  const float ways[4][2][2] = {{{1, 0}, {-1, 0}}, {{0, 1}, {0, -1}}, {{1, 1}, {-1, -1}}, {{-1, 1}, {1, -1}}};
  std::vector<SPRITE *> last;
  for (const auto &side : sides) {
    const VECTOR spot{o.x + side.x * (halfX + hero()->vid->halfSize[0] + 2.0f),
                      o.y + side.y * (halfY + hero()->vid->halfSize[1] + 2.0f), 0.0f};
    ASSERT_TRUE(walkerFits(spot)) << "the hero does not fit " << side.name << " of " << o.name << " at " << at(spot);
    for (const auto &group : ways) {
      putHero(spot);
      std::vector<SPRITE *> enemies;
      for (const auto &way : group)
        if (SPRITE *e = enemyFrom(way[0], way[1]))
          enemies.push_back(e);
      ASSERT_EQ(enemies.size(), 2u) << "no room for enemies about " << at(spot);
      // The last group goes once the new one stands: the level never sees its field clear.
      for (SPRITE *e : last)
        e->Action(ACT_DAMAGE, 1000, 0, 0);
      std::vector<VECTOR> from;
      for (SPRITE *e : enemies)
        from.push_back(e->position);
      const std::vector<SPRITE *> away = runUntilAllNextTo(enemies);
      for (SPRITE *e : away) {
        std::size_t i = 0;
        while (enemies[i] != e)
          ++i;
        ADD_FAILURE() << "the hero " << side.name << " of " << o.name << " at " << at(spot) << ": an enemy from "
                      << at(from[i]) << " stands at " << at(e->position) << " after " << ReachLimitMs << " ms"
                      << blockerOf(e);
      }
      last = enemies;
    }
  }
}

// The houses and trees of the level (the map's places of 1280 x 960, moved into the middle of 2048 x 1536).
INSTANTIATE_TEST_SUITE_P(Level, EnemiesRoundAnObstacle,
                         ::testing::Values(Obstacle{"HouseAt604_488", HouseImage, 604.0f, 488.0f},
                                           Obstacle{"HouseAt1444_508", HouseImage, 1444.0f, 508.0f},
                                           Obstacle{"HouseAt624_1068", HouseImage, 624.0f, 1068.0f},
                                           Obstacle{"TreeAt804_428", TreeImage, 804.0f, 428.0f},
                                           Obstacle{"TreeAt1244_418", TreeImage, 1244.0f, 418.0f},
                                           Obstacle{"TreeAt504_768", TreeImage, 504.0f, 768.0f},
                                           Obstacle{"TreeAt1544_808", TreeImage, 1544.0f, 808.0f},
                                           Obstacle{"TreeAt904_1128", TreeImage, 904.0f, 1128.0f},
                                           Obstacle{"TreeAt1284_1108", TreeImage, 1284.0f, 1108.0f},
                                           Obstacle{"TreeAt1404_988", TreeImage, 1404.0f, 988.0f},
                                           Obstacle{"TreeAt764_908", TreeImage, 764.0f, 908.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

struct Spot {
  const char *name;
  // Where the hero stands: near the hedge, moved away from it until a walker fits there.
  float x, y;
  friend void PrintTo(const Spot &s, std::ostream *out) { *out << s.name; }
};

class EnemiesBesideTheHero : public ReachLevel, public ::testing::WithParamInterface<Spot> {};

// The level's first wave walks at a hero standing still: its enemies come next to the hero and stay beside it,
// never standing on it, and the hero walks onto the place of each of them all the same.
TEST_P(EnemiesBesideTheHero, TheFirstWaveStopsBesideTheHeroAndNeverTrapsIt) {
  const Spot &s = GetParam();
  VECTOR spot{s.x, s.y, 0.0f};
  ASSERT_NO_FATAL_FAILURE(putHeroNear(spot));
  for (std::uint32_t end = MAP::gameClock + 30000; MAP::gameClock < end && !log.has("Demo: wave 1");)
    frame(16);
  ASSERT_TRUE(log.has("Demo: wave 1")) << log.text();
  frame(16);
  const std::vector<SPRITE *> wave = world_test::spritesOf(map->vids[EnemyImage]);
  ASSERT_EQ(wave.size(), 2u);
  std::vector<VECTOR> from;
  for (SPRITE *e : wave)
    from.push_back(e->position);
  int onIt = 0;
  std::string first;
  const auto look = [&] {
    for (SPRITE *e : wave)
      if (onTheHero(hero(), e) && onIt++ == 0)
        first = "at " + std::to_string(MAP::gameClock) + " ms an enemy stands on the hero at " + at(spot) + ": at " +
                at(e->position);
  };
  std::vector<SPRITE *> away = wave;
  for (std::uint32_t end = MAP::gameClock + ReachLimitMs; !away.empty() && MAP::gameClock < end;) {
    frame(16);
    look();
    std::erase_if(away, [&](SPRITE *e) { return nextTo(hero(), e); });
  }
  for (SPRITE *e : away)
    ADD_FAILURE() << "an enemy stands at " << at(e->position) << ", away from the hero at " << at(spot);
  // Beside the hero for a while: they keep being sent to it twice a second.
  for (std::uint32_t end = MAP::gameClock + 5000; MAP::gameClock < end;) {
    frame(16);
    look();
  }
  EXPECT_EQ(onIt, 0) << first;
  // The hero walks through each of them: its own test of a step never meets an enemy, and where the way is free
  // it walks on along the way to one, past its place.
  for (SPRITE *e : wave) {
    EXPECT_NE(hero()->CollideAt(e->position), e) << "the hero's step onto the enemy at " << at(e->position);
    if (!nextTo(hero(), e))
      continue;
    const VECTOR h = hero()->position;
    const float dx = e->position.x - h.x, dy = e->position.y - h.y, length = std::hypot(dx, dy);
    // Only a way where nothing but the enemy stands, with room on both sides for the hero's turn onto it: the
    // hero's own test of its steps (the hedge, a house or a tree stop the hero as they should).
    bool free = true;
    const float ux = dx / length, uy = dy / length;
    for (float along = 2.0f; along <= WalkThrough; along += 2.0f)
      for (const float across : {-WayRoom, 0.0f, WayRoom})
        free = free && !hero()->CollideAt(VECTOR{h.x + ux * along - uy * across, h.y + uy * along + ux * across, 0.0f});
    if (!free)
      continue;
    hero()->MoveToPoint(VECTOR{h.x + dx / length * WalkThrough, h.y + dy / length * WalkThrough, 0.0f});
    for (int i = 0; i < 120; ++i)
      frame(16);
    EXPECT_GT(std::hypot(hero()->position.x - h.x, hero()->position.y - h.y), length + hero()->vid->halfSize[1])
        << "the hero walking from " << at(h) << " through the enemy at " << at(e->position) << " stopped at "
        << at(hero()->position);
  }
}

// The bottom edge and a corner of the field (its hedge), beside a tree, and the open field.
INSTANTIATE_TEST_SUITE_P(Level, EnemiesBesideTheHero,
                         ::testing::Values(Spot{"AtTheBottomEdge", 1024.0f, 1497.0f},
                                           Spot{"InTheBottomRightCorner", 2006.0f, 1497.0f},
                                           Spot{"InTheTopLeftCorner", 42.0f, 191.0f},
                                           Spot{"LeftOfATree", 1404.0f - 12.0f - 24.0f - 2.0f, 988.0f},
                                           Spot{"InTheOpenField", 1024.0f, 768.0f}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
namespace {

// A wave's enemies are watched this long once the last of them came beside the hero (or the reach limit ran
// out): one beside it stays there, one without a place stands where it waits.
constexpr std::uint32_t StayMs = 4000;
// Game time the last enemy to come beside the hero takes to step into its place.
constexpr std::uint32_t SettleMs = 2000;
// How far an enemy may move while it stays: its steps against the hero's place or a neighbour.
constexpr float StayDrift = 6.0f;

struct WaveSpot {
  const char *name;
  // Where the hero stands (moved off the hedge until it fits), or beside the obstacle of the image standing
  // there, on the side (sx, sy).
  float x, y;
  int obstacle = 0;
  float sx = 0.0f, sy = 0.0f;
  friend void PrintTo(const WaveSpot &s, std::ostream *out) { *out << s.name; }
};

class EveryWaveBesideTheHero : public ReachLevel, public ::testing::WithParamInterface<WaveSpot> {
protected:
  // The places beside the hero that are there to stand on, as the level defines them (each with a way in).
  int placesBeside() { return int(demo_places::placesBeside(hero(), {hero()}).size()); }

  std::vector<SPRITE *> living() {
    std::vector<SPRITE *> found;
    for (SPRITE *e : world_test::spritesOf(map->vids[EnemyImage]))
      if (!e->IsDying())
        found.push_back(e);
    return found;
  }
};

// Every wave in turn, the hero standing still: the wave holds n + 1 enemies; within the reach limit each comes
// to a place beside the hero while one is free, and then stays there; one for which no place is free stands
// where it waits, never sent back and forth. Then the test kills the wave.
TEST_P(EveryWaveBesideTheHero, EachEnemyComesToAFreePlaceAndStays) {
  const WaveSpot &s = GetParam();
  VECTOR spot{s.x, s.y, 0.0f};
  if (s.obstacle) {
    SPRITE *const o = obstacleAt(s.obstacle, s.x, s.y);
    ASSERT_NE(o, nullptr) << s.name;
    spot.x += s.sx * (o->vid->halfSize[0] + hero()->vid->halfSize[0] + 2.0f);
    spot.y += s.sy * (o->vid->halfSize[1] + hero()->vid->halfSize[1] + 2.0f);
  }
  ASSERT_NO_FATAL_FAILURE(putHeroNear(spot));
  const int places = placesBeside();
  for (int wave = 1; wave <= 3; ++wave) {
    const std::string line = "Demo: wave " + std::to_string(wave);
    for (std::uint32_t end = MAP::gameClock + 30000; MAP::gameClock < end && !log.has(line);)
      frame(16);
    ASSERT_TRUE(log.has(line)) << log.text();
    frame(16);
    const std::vector<SPRITE *> enemies = living();
    EXPECT_EQ(int(enemies.size()), wave + 1) << "wave " << wave << " with the hero at " << at(spot);
    const int beside = std::min(int(enemies.size()), places);
    const auto besideNow = [&] {
      return int(std::count_if(enemies.begin(), enemies.end(), [&](SPRITE *e) { return nextTo(hero(), e); }));
    };
    const std::uint32_t from = MAP::gameClock;
    while (besideNow() < beside && MAP::gameClock < from + ReachLimitMs)
      frame(16);
    std::ostringstream where;
    where << "wave " << wave << ", the hero at " << at(spot) << " with " << places << " places beside it, after "
          << MAP::gameClock - from << " ms:";
    for (SPRITE *e : enemies)
      where << " " << at(e->position) << (nextTo(hero(), e) ? " beside" : "");
    EXPECT_EQ(besideNow(), beside) << where.str();
    // The last one to come steps into its place.
    for (const std::uint32_t end = MAP::gameClock + SettleMs; MAP::gameClock < end;)
      frame(16);
    std::vector<VECTOR> settled;
    std::vector<bool> wasBeside;
    for (SPRITE *e : enemies) {
      settled.push_back(e->position);
      wasBeside.push_back(nextTo(hero(), e));
    }
    const int asideBefore = log.count("Demo: enemy sent aside");
    std::vector<float> drift(enemies.size(), 0.0f);
    std::vector<bool> left(enemies.size(), false);
    for (const std::uint32_t end = MAP::gameClock + StayMs; MAP::gameClock < end;) {
      frame(16);
      for (std::size_t i = 0; i < enemies.size(); ++i) {
        const VECTOR p = enemies[i]->position;
        drift[i] = std::max(drift[i], std::hypot(p.x - settled[i].x, p.y - settled[i].y));
        if (wasBeside[i] && !nextTo(hero(), enemies[i]))
          left[i] = true;
      }
    }
    for (std::size_t i = 0; i < enemies.size(); ++i) {
      EXPECT_FALSE(left[i]) << "an enemy beside the hero at " << at(settled[i]) << " left it; " << where.str();
      EXPECT_LE(drift[i], StayDrift) << "an enemy " << (wasBeside[i] ? "beside the hero" : "waiting") << " at "
                                     << at(settled[i]) << " moved on to " << at(enemies[i]->position) << "; "
                                     << where.str();
    }
    EXPECT_EQ(log.count("Demo: enemy sent aside"), asideBefore) << where.str();
    for (SPRITE *e : enemies)
      e->Action(ACT_DAMAGE, 1000, 0, 0);
  }
}

// The field's corners and edges (the hedge), near a corner on an edge, and beside each house and a tree.
INSTANTIATE_TEST_SUITE_P(
    Level, EveryWaveBesideTheHero,
    ::testing::Values(WaveSpot{"InTheTopLeftCorner", 42.0f, 191.0f}, WaveSpot{"InTheTopRightCorner", 2006.0f, 191.0f},
                      WaveSpot{"InTheBottomLeftCorner", 42.0f, 1497.0f},
                      WaveSpot{"InTheBottomRightCorner", 2006.0f, 1497.0f}, WaveSpot{"AtTheTopEdge", 1024.0f, 191.0f},
                      WaveSpot{"AtTheTopEdgeNearTheLeftCorner", 200.0f, 191.0f},
                      WaveSpot{"AtTheBottomEdge", 1024.0f, 1497.0f}, WaveSpot{"AtTheLeftEdge", 42.0f, 768.0f},
                      WaveSpot{"AtTheRightEdge", 2006.0f, 768.0f},
                      WaveSpot{"BelowTheFirstHouse", 604.0f, 488.0f, HouseImage, 0.0f, 1.0f},
                      WaveSpot{"LeftOfTheSecondHouse", 1444.0f, 508.0f, HouseImage, -1.0f, 0.0f},
                      WaveSpot{"AboveTheThirdHouse", 624.0f, 1068.0f, HouseImage, 0.0f, -1.0f},
                      WaveSpot{"RightOfATree", 1404.0f, 988.0f, TreeImage, 1.0f, 0.0f}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
namespace {

// Standing: at most this far off where it stood this long before.
constexpr std::uint32_t StandMs = 1500;
constexpr float StandMove = 2.0f;
// Frame times: the normal frame, and the longest the engine takes (it caps a frame at 100 ms), which a loaded
// machine running the game 1.7 times slower than the clock gives.
constexpr std::uint32_t NormalFrameMs = 16, SlowFrameMs = 100;

struct WalkIn {
  const char *name;
  // Where the hero stands, and the spot it walks on to from there as wave 1 comes.
  float fromX, fromY, toX, toY;
  std::uint32_t frameMs;
  // Game time at which it sets off (0: as wave 1 comes).
  std::uint32_t setsOffAt = 0;
  friend void PrintTo(const WalkIn &w, std::ostream *out) { *out << w.name; }
};

class WalkingHero : public ReachLevel, public ::testing::WithParamInterface<WalkIn> {};

// The hero walks on to its spot as wave 1 comes: the enemies, made about where it stood, follow it there, and
// within the reach limit both stand beside it at once.
TEST_P(WalkingHero, EveryEnemyOfTheFirstWaveComesBesideTheHeroItFollows) {
  const WalkIn &w = GetParam();
  VECTOR from{w.fromX, w.fromY, 0.0f};
  ASSERT_NO_FATAL_FAILURE(putHeroNear(from));
  const VECTOR to{w.toX, w.toY, 0.0f};
  bool setOff = false;
  for (std::uint32_t end = MAP::gameClock + 30000; MAP::gameClock < end && !log.has("Demo: wave 1");) {
    frame(w.frameMs);
    if (!setOff && w.setsOffAt != 0 && MAP::gameClock >= w.setsOffAt) {
      hero()->MoveToPoint(to);
      setOff = true;
    }
  }
  ASSERT_TRUE(log.has("Demo: wave 1")) << log.text();
  if (!setOff)
    hero()->MoveToPoint(to);
  const std::vector<SPRITE *> wave = world_test::spritesOf(map->vids[EnemyImage]);
  ASSERT_EQ(wave.size(), 2u);
  // Come: beside the hero and standing there (at most 2 units off where it stood 1.5 s of game time before); an
  // enemy walking past the hero is beside it for a moment too.
  std::vector<std::deque<std::pair<std::uint32_t, VECTOR>>> recent(wave.size());
  const auto cameNow = [&](std::size_t i) {
    SPRITE *const e = wave[i];
    auto &r = recent[i];
    r.emplace_back(MAP::gameClock, e->position);
    while (MAP::gameClock - r.front().first > StandMs)
      r.pop_front();
    bool still = MAP::gameClock - r.front().first + w.frameMs > StandMs;
    for (const auto &[when, p] : r)
      still = still && std::hypot(p.x - e->position.x, p.y - e->position.y) <= StandMove;
    return still && nextTo(hero(), e);
  };
  const std::uint32_t waveAt = MAP::gameClock;
  const VECTOR before = hero()->position;
  frame(w.frameMs);
  ASSERT_NE(hero()->position, before) << "the hero does not walk on to " << at(to) << " as the wave comes";
  std::vector<bool> came(wave.size(), false);
  while (std::count(came.begin(), came.end(), true) < 2 && MAP::gameClock < waveAt + ReachLimitMs) {
    frame(w.frameMs);
    for (std::size_t i = 0; i < wave.size(); ++i)
      came[i] = cameNow(i);
  }
  for (std::size_t i = 0; i < wave.size(); ++i)
    EXPECT_TRUE(came[i]) << "after " << MAP::gameClock - waveAt << " ms an enemy stands at " << at(wave[i]->position)
                         << (nextTo(hero(), wave[i]) ? " beside the hero, not standing" : "")
                         << ", the hero walked from " << at(from) << " to " << at(hero()->position)
                         << blockerOf(wave[i]) << "; " << log.count("Demo: enemy sent aside") << " sent aside";
}

// Walks that left an enemy behind: into the top-left corner, where the place below the hero is reached from
// below only, past the enemy at the corner place; to the tree by the lower-left house, past which an enemy
// pressed along another tree's face; up to that tree, setting off before the wave, where at long frames an
// enemy circled its corner place, turned off its way at the hero's corner at every step; to the left edge.
INSTANTIATE_TEST_SUITE_P(
    Level, WalkingHero,
    ::testing::Values(WalkIn{"IntoTheTopLeftCorner", 542.0f, 491.0f, 42.0f, 191.0f, NormalFrameMs},
                      WalkIn{"IntoTheTopLeftCornerSlowly", 542.0f, 491.0f, 42.0f, 191.0f, SlowFrameMs},
                      WalkIn{"ToTheTreeByTheLowerLeftHouse", 1160.0f, 928.0f, 960.0f, 1128.0f, NormalFrameMs},
                      WalkIn{"ToTheTreeByTheLowerLeftHouseSlowly", 1160.0f, 928.0f, 960.0f, 1128.0f, SlowFrameMs},
                      WalkIn{"UpToTheTreeByTheLowerLeftHouse", 960.0f, 1378.0f, 960.0f, 1128.0f, NormalFrameMs, 7000},
                      WalkIn{"UpToTheTreeByTheLowerLeftHouseSlowly", 960.0f, 1378.0f, 960.0f, 1128.0f, SlowFrameMs,
                             7000},
                      WalkIn{"ToTheLeftEdge", 342.0f, 968.0f, 42.0f, 768.0f, NormalFrameMs},
                      WalkIn{"ToTheLeftEdgeSlowly", 342.0f, 968.0f, 42.0f, 768.0f, SlowFrameMs}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace demo_level_reach
