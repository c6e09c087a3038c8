// The demo's level as the game runs it, frame by frame on a fixed clock: the map, images and level script the
// demo builder writes, a hero that walks as the keyboard runs walk it, and shots that hit the nearest enemy.
// Every enemy must keep coming at the hero, and every wave must end; the carbine dropped after the first wave
// lies in sight, out of the hero's reach, until the hero walks straight to it.
#include <gtest/gtest.h>

#include <cmath>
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
#include "input/action_states.h"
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

// The demo's image numbers of the enemy, the carbine lying on the ground and the tree, and the level's end line.
constexpr int EnemyImage = 5;
constexpr int CarbineImage = 17;
constexpr int TreeImage = 8;
const char *const Won = "Demo: all waves destroyed";
// A hero within this reach of the carbine takes it up.
constexpr float PickupReach = 60.0f;
// Game time the level may take; the runs below win it in well under half of it.
constexpr std::uint32_t LevelLimitMs = 300000;
// The hero's rifle: a shot every 220 ms within 380 units; a hit takes 12 of an enemy's 30.
constexpr std::uint32_t ShotIntervalMs = 220;
constexpr float ShotReach = 380.0f;
constexpr int ShotDamage = 12;
// What an enemy of the level may never do: stand still this long away from the hero (beside it, it stays), be
// this far from the hero, or stay this long on a way round (the script ends one after 3 s, and looks every half
// second).
constexpr std::uint32_t StandingLimitMs = 10000;
// Beside the hero: the two walkers' drawn boxes (48 x 56) at most 10 units apart on each axis.
constexpr float BesideX = 58.0f, BesideY = 66.0f;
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
      const bool beside = std::fabs(e->position.x - hero->position.x) <= BesideX &&
                          std::fabs(e->position.y - hero->position.y) <= BesideY;
      auto [it, made] = standing.try_emplace(e, Seen{e->position, now});
      if (beside || (!made && it->second.at != e->position))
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

// Arrow keys held: the heading the game input makes of them (0 up, 64 right; two keys walk 0.83 across for 0.56
// along y), no aim.
class ArrowKeys : public PLAYER_ARCADE::Controls {
public:
  static ANGLE headingOf(int x, int y) {
    if (y == 0)
      return ANGLE(std::uint8_t(x > 0 ? 64 : 192));
    if (x == 0)
      return ANGLE(std::uint8_t(y > 0 ? 128 : 0));
    return ANGLE(std::uint8_t(y < 0 ? (x > 0 ? 40 : 216) : (x > 0 ? 88 : 168)));
  }
  input::ActionStates &actions() override { return states; }
  bool aimTarget(const SPRITE &, VECTOR2 *, bool *pointerAim) override {
    *pointerAim = false;
    return false;
  }
  bool moveDirection(ANGLE *direction) override {
    if (held)
      *direction = heading;
    return held;
  }
  VECTOR2 stickVector() override { return {}; }
  VECTOR2 pointerWorld() override { return {}; }
  bool isHybridAimTriggerPulled() override { return false; }
  void updateArcadeAimOrigin() override {}

  input::ActionStates states;
  ANGLE heading;
  bool held = true;
};

// A hero walking on one of the arrow keys' ways (x and y of -1, 0 or 1) until it stops.
struct DropLeg {
  int x, y;
};

struct DropCase {
  const char *name;
  friend void PrintTo(const DropCase &c, std::ostream *out) { *out << c.name; }
  // Where the hero is put on the first frame ((0, 0) leaves it at its start), then the ways it walks, each
  // until it stops (at the field's edge).
  float x, y;
  std::vector<DropLeg> legs;
  // Trees planted at these offsets from the hero.
  std::vector<std::pair<int, int>> trees;
  // The way the carbine must fall, and where from the hero in units.
  const char *way;
  int dx, dy;
  // Whether the hero must take it up walking straight at it (all but the last resort, which lies towards the
  // field's middle whatever stands there).
  bool straight = true;
};

// Trees on the four ways along the axes, `across` from the hero along x and `along` along y, and `distance` from
// it on the four ways of two arrow keys.
std::vector<std::pair<int, int>> onTheAxes(int across, int along) {
  return {{across, 0}, {-across, 0}, {0, along}, {0, -along}};
}
std::vector<std::pair<int, int>> onTheDiagonals(int distance) {
  const int across = distance * 5 / 6, along = distance * 5 / 9;
  return {{across, along}, {-across, along}, {across, -along}, {-across, -along}};
}
std::vector<std::pair<int, int>> joined(std::vector<std::pair<int, int>> a, const std::vector<std::pair<int, int>> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The carbine's picture (40 x 24) and the heads-up lines (their last one's bottom edge 132 pixels below the
// window's top).
constexpr float LyingSide = 20.0f, LyingAbove = 12.0f, HeadsUpLinesBottom = 132.0f;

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

  // The hero walks as the arrow keys walk it (through the local player's control step, with the heading the
  // game input makes of the keys), until the line is logged or it has stood still for a while; true when the
  // line is logged (null: until it stands).
  bool walkKeys(SPRITE *hero, int x, int y, const char *line) {
    const auto logged = [&] { return line && log.has(line); };
    ArrowKeys keys;
    keys.heading = ArrowKeys::headingOf(x, y);
    auto *const player = static_cast<PLAYER_ARCADE *>(map->players[0]);
    VECTOR last = hero->position;
    for (int still = 0, n = 0; still < 10 && n < 1000 && !logged(); ++n) {
      player->control(keys);
      frame(16);
      still = hero->position != last ? 0 : still + 1;
      last = hero->position;
    }
    keys.held = false;
    player->control(keys);
    frame(16);
    return logged();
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

// A hero standing through the first wave: the carbine falls a few steps off, out of reach, on the way named in
// the log, wholly in the window and below the heads-up lines; it stays there while the hero stands, and the
// hero that walks straight the way the log names takes it up.
TEST_P(CarbineDropRun, FallsInSightOutOfReachAndIsTakenUpByWalkingStraightToIt) {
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
  for (const DropLeg &leg : c.legs)
    walkKeys(hero, leg.x, leg.y, nullptr);
  for (const auto &[x, y] : c.trees)
    ASSERT_NE(map->CreateSprite(map->vids[TreeImage], hero->position.x + float(x), hero->position.y + float(y), 0.0f,
                                ANGLE(0), nullptr),
              nullptr);
  ASSERT_TRUE(runUntil("Demo: carbine dropped", 60000)) << log.text();
  EXPECT_TRUE(log.has(std::string("Demo: carbine dropped ") + c.way + " ")) << log.text();
  const std::vector<SPRITE *> lying = lyingCarbines();
  ASSERT_EQ(lying.size(), 1u);
  const VECTOR at = lying[0]->position;
  const std::string where = "the carbine at (" + std::to_string(at.x) + ", " + std::to_string(at.y) +
                            "), the hero at (" + std::to_string(hero->position.x) + ", " +
                            std::to_string(hero->position.y) + ")";
  EXPECT_GT(hero->GetDistanceToSprite(lying[0]), PickupReach) << where;
  EXPECT_NEAR(at.x - hero->position.x, float(c.dx), 1.5f) << where;
  EXPECT_NEAR(at.y - hero->position.y, float(c.dy), 1.5f) << where;
  // Wholly in the window, below the heads-up lines.
  const float left = at.x - LyingSide - map->cameraX, top = at.y - LyingAbove - map->cameraY;
  EXPECT_GE(left, 0.0f) << where;
  EXPECT_LE(left + 2 * LyingSide, renderer.screenWidth) << where;
  EXPECT_GE(top, HeadsUpLinesBottom) << where;
  EXPECT_LE(top + 2 * LyingAbove, renderer.screenHeight) << where;

  EXPECT_FALSE(runUntil("Demo: carbine picked up", 3000)) << "taken up by a hero standing still";
  if (c.straight) {
    EXPECT_TRUE(walkKeys(hero, (c.dx > 0) - (c.dx < 0), (c.dy > 0) - (c.dy < 0), "Demo: carbine picked up"))
        << "the hero walked the way to " << where << " and stands at (" << hero->position.x << ", " << hero->position.y
        << ")";
    return;
  }
  // The last resort: round whatever stands in the way, between two of the trees planted about the hero: down until
  // the one below stops it, then across.
  walkKeys(hero, 0, 1, nullptr);
  EXPECT_TRUE(walkKeys(hero, (c.dx > 0) - (c.dx < 0), 0, "Demo: carbine picked up"))
      << "the hero walked round to " << where << " and stands at (" << hero->position.x << ", " << hero->position.y
      << ")";
}

// A walker (48 x 56) is clear of a tree (24 x 24) whose place is this far off across, or this far along y.
constexpr int ClearAcross = (48 + 24) / 2, ClearAlong = (56 + 24) / 2;

// Left of the tree at (1404, 988), half a unit below where a walker clears its top: the script sees the hero's place
// in whole units, and the way right meets the tree by that half unit.
constexpr float TopEdgeX = float(1404 - ClearAcross - 12), TopEdgeY = float(988 - ClearAlong) + 0.5f;

// A tree this far off along x stops a walker on the way along x (at the latest at the carbine's spot, 90 off) and
// none on the ways of two arrow keys: those are ClearAlong off the axis by the time they are 60 across.
constexpr bool onlyTheWayAcross(int x) { return x < 90 + ClearAcross && x >= ClearAlong * 75 / 50 + ClearAcross; }
// Along y likewise: the ways of two keys are ClearAcross off the axis when they are 24 along y.
constexpr bool onlyTheWayAlong(int y) { return y < 90 + ClearAlong && y >= ClearAcross * 50 / 75 + ClearAlong; }
static_assert(onlyTheWayAcross(108) && onlyTheWayAlong(108));
static_assert(onlyTheWayAcross(100) && onlyTheWayAlong(100) && onlyTheWayAcross(124) && onlyTheWayAlong(124));
std::vector<std::pair<int, int>> onEveryAxis() { return onTheAxes(108, 108); }
// Two side by side.
std::vector<std::pair<int, int>> onEveryAxisTwice() { return joined(onTheAxes(100, 100), onTheAxes(124, 124)); }

// Trees on every way, with a way round them. 60 off across: walking straight at the carbine the hero stops out
// of its reach. 90 below: walking down the hero stops 50 below its place, where it passes under the ones across
// and comes within reach of the carbine's spot beside it. 48 above: in the way up, but clear of its spot (also
// from the next whole unit). On the ways of two keys, beyond their spots (105 across, 70 along y): a walker at a
// spot meets them, and the hero passing under the ones across comes within reach (at 57 across) before them (at
// 69).
static_assert((90 - (126 * 5 / 6 - ClearAcross)) * (90 - (126 * 5 / 6 - ClearAcross)) + 50 * 50 < 60 * 60);
static_assert(90 - (60 - ClearAcross) > PickupReach);
static_assert(90 - ClearAlong >= ClearAlong && 90 - ClearAlong < PickupReach);
static_assert(48 >= ClearAlong && 90 - 48 > ClearAlong + 1);
std::vector<std::pair<int, int>> onEveryWay() {
  return joined({{60, 0}, {-60, 0}, {0, 90}, {0, -48}}, onTheDiagonals(126));
}

// The level is 2048 x 1536 and the hero starts in its middle; a tree stands at (1544, 808), another at (1404,
// 988). The carbine falls on the first of the arrow keys' eight ways (right, left, down, up, then two keys)
// that is free all along and in sight; with none, towards the field's middle all the same.
INSTANTIATE_TEST_SUITE_P(
    Drops, CarbineDropRun,
    ::testing::Values(DropCase{"AtTheStart", 0.0f, 0.0f, {}, {}, "right", 90, 0},
                      DropCase{"LeftOfATree", 1484.0f, 808.0f, {}, {}, "left", -90, 0},
                      DropCase{"LeftOfATreeAtItsTopEdge", TopEdgeX, TopEdgeY, {}, {}, "left", -90, 0},
                      DropCase{"AtTheLeftEdge", 300.0f, 768.0f, {{-1, 0}}, {}, "right", 90, 0},
                      DropCase{"AtTheRightEdge", 1750.0f, 768.0f, {{1, 0}}, {}, "left", -90, 0},
                      DropCase{"AtTheTopEdge", 1000.0f, 400.0f, {{0, -1}}, {}, "right", 90, 0},
                      DropCase{"AtTheBottomEdge", 1000.0f, 1300.0f, {{0, 1}}, {}, "right", 90, 0},
                      DropCase{"InTheTopLeftCorner", 300.0f, 400.0f, {{-1, 0}, {0, -1}}, {}, "right", 90, 0},
                      DropCase{"InTheBottomRightCorner", 1750.0f, 1300.0f, {{1, 0}, {0, 1}}, {}, "left", -90, 0},
                      DropCase{"TreesOnEveryAxis", 0.0f, 0.0f, {}, onEveryAxis(), "down-right", 75, 50},
                      DropCase{"TreesOnEveryAxisTwice", 0.0f, 0.0f, {}, onEveryAxisTwice(), "down-right", 75, 50},
                      // The last resort lies on one of the ways: towards the field's middle from either side.
                      DropCase{"TreesOnEveryWay", 1000.0f, 768.0f, {}, onEveryWay(), "right", 90, 0, false},
                      DropCase{
                          "TreesOnEveryWayRightOfTheMiddle", 1048.0f, 768.0f, {}, onEveryWay(), "left", -90, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
