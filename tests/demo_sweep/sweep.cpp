// The sweep's cases and their games: the demo level (solo, or both co-op games one after the other) on a fixed clock,
// every enemy of waves 1 to 3 watched frame by frame.
#include "demo_sweep/sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "core/configuration.h"
#include "democontent/demo_content.h"
#include "democontent/demo_coop.h"
#include "equipment/storage.h"
#include "input/action_states.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/create_man_sprite.pb.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/protocol/game/detailed_sprite.pb.h"
#include "multiplayer/protocol/game/man_sprite.pb.h"
#include "multiplayer/session.h"
#include "opengles/opengles.h"
#include "rpg/processor.h"
#include "script/pointer_storage.h"
#include "script/script.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/fake_lobby.h"
#include "support/log_capture.h"
#include "vid/vid.h"
#include "winapi/crt.h"
#include "world/map/demo_level_places.h"
#include "world/map/demo_level_start.h"
#include "world/map/map.h"
#include "world/map/world_doubles.h"
#include "world/player/player.h"
#include "world/sprite/sprite_collector.h"

namespace sweep {

const char *columnName(Column c) {
  static const char *const names[Columns] = {"late",          "waits by a free place", "left its place",
                                             "on a hero",     "on an enemy",           "in the hedge or a house",
                                             "wave stuck",    "replica apart",         "guest: over a hero",
                                             "script errors"};
  return names[c];
}

void Findings::add(Column c, const std::string &what) {
  ++counts[c];
  if (examples.size() < 12)
    examples.push_back(std::string(columnName(c)) + ": " + what);
}

namespace {

using demo_places::BesideX;
using demo_places::BesideY;
using demo_places::nextTo;

// The demo's images.
constexpr int HeroImage = 2, EnemyImage = 5, HouseImage = 7, TreeImage = 8;
// The level's field inside its hedge, and its size.
constexpr float FieldLeft = 32.0f, FieldTop = 184.0f, FieldRight = 2016.0f, FieldBottom = 1504.0f;
constexpr float LevelWidth = 2048.0f, LevelHeight = 1536.0f;
// An enemy this near to a place's point (on each axis) holds it.
constexpr float AtPlace = 12.0f;
// An enemy waiting for a place stands outside the places' ways in (on the ring where their walkers' boxes end, 214 and
// 246 units out), or, stopped by the enemies that wait there before it, no further out than twice that.
constexpr float WaitReach = 2.0f * (3.0f * 62.0f + 56.0f + 4.0f);
// The promises, in game time.
constexpr std::uint32_t ComeMs = 20000;  // to come beside a hero, or to wait standing
constexpr std::uint32_t StayMs = 20000;  // to stay there once come
constexpr std::uint32_t StillMs = 1500;  // standing: at most StillMove units in this long
constexpr float StillMove = 2.0f;
// A walking hero passes through a standing enemy in less (two arrow keys: 100 units a second across, the two boxes
// 96 units wide), seen a frame later at most.
constexpr std::uint32_t PassMs = 1000;
constexpr std::uint32_t OverlapMs = 1000; // two enemies may overlap in passing, never this long
// The next wave comes 1.5 s after the field is clear.
constexpr std::uint32_t NextWaveMs = 6000;
constexpr int Waves = 3;
// B's handle in the host's game, as B's game would have named its hero.
constexpr std::uint32_t OtherHandle = 10;
// An enemy walks 55 units a second; the host sends its state every 50 ms.
constexpr float EnemySpeed = 55.0f;
constexpr std::uint32_t TickMs = 50;
// How far the hero walks in a wave, at most.
constexpr float WalkReach = 450.0f;

std::string at(const VECTOR &p) {
  std::ostringstream s;
  s << "(" << std::lround(p.x) << ", " << std::lround(p.y) << ")";
  return s.str();
}

float apart(const VECTOR &a, const VECTOR &b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Arrow keys held: the heading the game input makes of them, no aim.
class ArrowKeys : public PLAYER_ARCADE::Controls {
public:
  void hold(int x, int y) {
    held = x != 0 || y != 0;
    if (y == 0)
      heading = ANGLE(std::uint8_t(x > 0 ? 64 : 192));
    else if (x == 0)
      heading = ANGLE(std::uint8_t(y > 0 ? 128 : 0));
    else
      heading = ANGLE(std::uint8_t(y < 0 ? (x > 0 ? 40 : 216) : (x > 0 ? 88 : 168)));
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
  bool held = false;
};

// A hero walking its points with the arrow keys, as a player steers to a spot.
class Walker {
public:
  void start(const Walk &w) {
    points = w.points;
    next = 0;
    walking = !points.empty();
    stuckFor = 0;
  }
  bool active() const { return walking; }
  // Before a frame: the keys for the next point; released once the last is reached.
  void steer(SPRITE *hero, PLAYER_ARCADE *player, std::uint32_t frameMs) {
    if (!walking)
      return;
    const VECTOR p = hero->position;
    const float step = apart(p, last);
    stuckFor = step < 0.01f ? stuckFor + frameMs : 0;
    last = p;
    // Within a step of the point on an axis, that key is let go.
    const float near = std::max(4.0f, step + 0.5f);
    while (next < points.size()) {
      const float dx = points[next].x - p.x, dy = points[next].y - p.y;
      int kx = std::fabs(dx) > near ? (dx > 0 ? 1 : -1) : 0;
      int ky = std::fabs(dy) > near ? (dy > 0 ? 1 : -1) : 0;
      if ((kx == 0 && ky == 0) || stuckFor > 400) {
        ++next;
        stuckFor = 0;
        continue;
      }
      keys.hold(kx, ky);
      player->control(keys);
      return;
    }
    keys.hold(0, 0);
    player->control(keys);
    walking = false;
  }

private:
  std::vector<VECTOR> points;
  std::size_t next = 0;
  bool walking = false;
  std::uint32_t stuckFor = 0;
  VECTOR last;
  ArrowKeys keys;
};

std::vector<SPRITE *> spritesOf(const VID *v) {
  std::vector<SPRITE *> found;
  for (BaseSpriteList<1> &list : MAP::collector->armyLists)
    for (int i = 0; i < list.size(); ++i)
      if (list[i] && list[i]->vid == v)
        found.push_back(list[i]);
  return found;
}

bool overlaps(SPRITE *a, SPRITE *b, float depth = 0.0f) {
  return std::fabs(a->position.x - b->position.x) < a->vid->halfSize[0] + b->vid->halfSize[0] - depth &&
         std::fabs(a->position.y - b->position.y) < a->vid->halfSize[1] + b->vid->halfSize[1] - depth;
}

// One game of the level in this process: its pieces, as the world tests set them up.
class Game {
public:
  Game(const std::filesystem::path &folder, bool coop) : folder(folder), coop(coop) {}
  ~Game() {
    if (map)
      map->release(true);
    map.reset();
    session.reset();
    if (coop)
      multiplayer::Session::clock = &utils::timeFromStartup;
  }

  // The level loaded, its hero handed to the player. Call it under ASSERT_NO_FATAL_FAILURE.
  void start() {
    std::filesystem::current_path(folder);
    if (coop) {
      multiplayer::Session::clock = [] { return MAP::tickClock; };
      session = std::make_unique<multiplayer::Session>();
    }
    ASSERT_NO_FATAL_FAILURE(test::startDemoLevel(folder, configuration, renderer, 1280.0f, 1024.0f, map, log));
    for (int i = 0; i < 300 && !hero(); ++i)
      frame(16);
    ASSERT_NE(hero(), nullptr) << log.text();
    // The walkers' pictures, as the game loads them when it first draws them: their frames become their boxes.
    for (const int image : {HeroImage, EnemyImage})
      map->vids[image]->Load(nullptr);
    // Houses and trees stand in the grid's lists, not the armies'.
    SPRITE_COLLECTOR::RectCursor cursor;
    for (SPRITE *s = MAP::collector->FindFirstInRect(0.0f, 0.0f, LevelWidth, LevelHeight, &cursor); s;
         s = MAP::collector->FindNextInRect(&cursor))
      if (s->vid == map->vids[HouseImage] || s->vid == map->vids[TreeImage])
        obstacles.push_back(s);
  }

  // One frame: the level script, then every sprite (in a session, as the map's tact runs them for one).
  void frame(std::uint32_t ms, const std::function<void()> &arrive = {}) {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += ms;
    if (session)
      MAP::tickClock = MAP::gameClock;
    if (syncing) {
      map->netSyncActive = true;
      map->participantIndexes = {0, 1};
      map->updateParticipantPositions();
      map->tasks.run(*map->script);
      if (arrive)
        arrive();
      MAP::collector->inTact();
    }
    map->script->Tact();
    SPRITE_COLLECTOR *const collector = MAP::collector;
    collector->CompactActiveList();
    int index = 0;
    for (SPRITE *s = collector->GetLastSprite(index); s; s = collector->GetPrevSprite(index))
      s->Tact();
    collector->FlushDeleteQueue();
    if (syncing)
      MAP::collector->outTact();
  }

  SPRITE *hero() const { return map && map->players[0] ? map->players[0]->hero : nullptr; }
  PLAYER_ARCADE *player() const { return static_cast<PLAYER_ARCADE *>(map->players[0]); }

  void putHero(const VECTOR &to) {
    SPRITE *const h = hero();
    MAP::collector->ChangeCoor(h, to);
    h->position = to;
  }

  // A walker of the hero's size fits there: no house, tree or hedge, no other hero (the hero's own test, which
  // passes the enemies).
  bool fits(const VECTOR &p) { return hero()->FindPlacementBlocker(p) == nullptr; }

  // A walker fits there as far as the level goes: no hedge, house or tree (whatever walkers are about).
  bool fitsWalker(const VECTOR &p) {
    SPRITE *const h = hero();
    if (!map->fitsHeightGrid(h->vid, p, h->direction))
      return false;
    return std::none_of(obstacles.begin(), obstacles.end(),
                        [&](SPRITE *o) { return o->OverlapsVidAt(h->vid, p, h->direction); });
  }

  int variable(const char *name) { return std::atoi(map->script->GetVariableStr(STRING(name)).c_str()); }

  std::vector<SPRITE *> enemies() {
    std::vector<SPRITE *> found;
    for (SPRITE *e : spritesOf(map->vids[EnemyImage]))
      if (!e->IsDying())
        found.push_back(e);
    return found;
  }

  // The enemy stands in the hedge, a house or a tree.
  bool inObstacle(SPRITE *e) {
    if (!map->fitsHeightGrid(e->vid, e->position, e->direction))
      return true;
    for (SPRITE *o : obstacles)
      if (o->OverlapsVidAt(e->vid, e->position, e->direction))
        return true;
    return false;
  }

  // Co-op: until the game with the other player has started (the hero handed over again, which registers it for
  // the other game). `local` is this player, 0 the host. Call it under ASSERT_NO_FATAL_FAILURE.
  void startCoop(std::uint8_t local) {
    network.lobby(0).host = 0; // each game has a network of its own: its lobby is the first
    session->onParticipantJoined({0, true, local == 0});
    session->onParticipantJoined({1, false, local == 1});
    for (int i = 0; i < 300 && !log.has("Coop: level ready"); ++i) {
      map->tasks.run(*map->script);
      frame(16);
    }
    ASSERT_TRUE(log.has("Coop: level ready")) << log.text();
    syncing = true;
    session->listeners().onSessionOpened(true);
    int sinceStart = 0;
    for (int i = 0; i < 100 && sinceStart < 2; ++i) {
      frame(16, [] {});
      sinceStart += log.has("Coop: multiplayer_session_opened (1)") ? 1 : 0;
    }
    ASSERT_TRUE(log.has("Coop: multiplayer_session_opened (1)")) << log.text();
    MAP::collector->gameMode = 2;
    MAP::collector->remoteParticipants = {std::uint8_t(1 - session->localIndex())};
  }

  // The level script's run-time errors in this game so far, once per text, into `out`. This setup has no sound
  // engine: its other error records, and the values a built-in without its owner leaves at the statement's end,
  // are the setup's.
  void reportErrors(Findings &out, const std::string &name) {
    std::set<std::string> seen;
    bool ownerMissing = false;
    for (const auto &[level, text] : log.records()) {
      if (level > core::LOG_ERROR)
        continue;
      const bool leftValues = ownerMissing && text.find("\"';' \" runtime error") != std::string::npos;
      ownerMissing = text.rfind("Script: no ", 0) == 0;
      if (text.rfind("SCRIPT:", 0) == 0 && !leftValues && seen.insert(text).second)
        out.add(ScriptError, name + ": " + text);
    }
  }

  std::filesystem::path folder;
  bool coop;
  test::LogCapture log{core::LOG_INFO};
  core::Configuration configuration;
  core::PointerStorage storage;
  equipment::Storage records;
  rpg::Processor rules;
  world_test::TestClock clock;
  OpenGLES renderer;
  test::FakeLobbyNetwork network{false};
  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
  std::unique_ptr<multiplayer::Session> session;
  // The map's tact syncs with the other game (its session's tact says so) once the level is ready and in the
  // room: the replication reads the level's settings from then on, as it keeps what it read first.
  bool syncing = false;
  std::unique_ptr<MAP> map;
  std::vector<SPRITE *> obstacles;
};

// The folders the level is written into, once per process.
const std::filesystem::path &contentFolder(bool coop) {
  static std::filesystem::path solo, coopFolder;
  std::filesystem::path &f = coop ? coopFolder : solo;
  if (f.empty()) {
    f = std::filesystem::temp_directory_path() / ("korvane_sweep_" + std::to_string(::getpid()) + (coop ? "_coop" : ""));
    std::filesystem::remove_all(f);
    std::filesystem::create_directories(f);
    std::string written;
    if (coop) {
      const auto authority = f / "authority.pem";
      std::ofstream(authority) << "-----BEGIN CERTIFICATE-----\n";
      democontent::CoopOptions options;
      options.title = "Korvane co-op";
      options.lobbyUrl = "wss://127.0.0.1:1/";
      options.authorityFile = authority.string();
      written = democontent::writeCoop(f.string(), options);
    } else {
      democontent::Options options;
      options.title = "Korvane demo";
      written = democontent::write(f.string(), options);
    }
    if (!written.empty())
      ADD_FAILURE() << "the demo could not be written: " << written;
    static const struct Cleanup {
      ~Cleanup() {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        for (const auto &p : {solo, coopFolder})
          if (!p.empty())
            std::filesystem::remove_all(p, ignored);
      }
    } cleanup;
  }
  return f;
}

// What the watch keeps of one enemy through its wave.
struct Watched {
  SPRITE *sprite = nullptr;
  std::uint32_t handle = 0; // co-op: its handle in the host's game
  VECTOR from;
  std::deque<std::pair<std::uint32_t, VECTOR>> recent; // positions of the last StillMs
  std::uint32_t settledAt = 0; // when it came beside a hero or stood waiting (0: not yet)
  bool beside = false;         // settled beside a hero (else waiting)
  std::uint32_t onHeroSince[2] = {0, 0};
  std::array<bool, Columns> counted{};
};

// Watches one wave's enemies frame by frame in the game that moves them (solo, or the co-op host).
class WaveWatch {
public:
  WaveWatch(Game &game, const Case &c, Findings &out, int wave) : game(game), c(c), out(out), wave(wave) {}

  void begin(std::vector<SPRITE *> found, const std::vector<SPRITE *> &heroes, std::uint32_t now) {
    for (SPRITE *e : found) {
      Watched w;
      w.sprite = e;
      w.from = e->position;
      if (game.session) {
        const auto info = MAP::collector->spriteInfos.find(e);
        if (info != MAP::collector->spriteInfos.end())
          w.handle = info->second.handle;
      }
      watched.push_back(w);
    }
    out.enemies += int(watched.size());
    came = now;
    stood = now;
    for (SPRITE *h : heroes)
      heroAt.push_back(h->position);
  }

  // After every frame. False once the wave's watch is over.
  bool look(const std::vector<SPRITE *> &heroes, std::uint32_t now) {
    trace(heroes, now);
    bool heroesMoved = false;
    for (std::size_t i = 0; i < heroes.size(); ++i) {
      if (apart(heroes[i]->position, heroAt[i]) > 0.01f)
        heroesMoved = true;
      heroAt[i] = heroes[i]->position;
    }
    // A hero that walks takes the places with it: the enemies come again from where they are, and the time to come
    // counts from when the heroes stand.
    if (heroesMoved) {
      stood = now;
      judged = false;
      for (Watched &w : watched) {
        w.settledAt = 0;
        w.beside = false;
        w.recent.clear();
      }
    }
    const std::uint32_t settleBy = std::max(stood, came) + ComeMs;
    for (Watched &w : watched) {
      SPRITE *const e = w.sprite;
      w.recent.emplace_back(now, e->position);
      while (now - w.recent.front().first > StillMs)
        w.recent.pop_front();
      float moved = 0.0f;
      for (const auto &r : w.recent)
        moved = std::max(moved, apart(r.second, e->position));
      // Standing: at most StillMove units over the last StillMs, all of it since the heroes stood.
      const bool still = now - w.recent.front().first + maxFrame() > StillMs && moved <= StillMove;
      const bool beside = std::any_of(heroes.begin(), heroes.end(), [&](SPRITE *h) { return nextTo(h, e); });
      // (c) on a hero longer than a walking hero takes to pass it.
      for (std::size_t i = 0; i < heroes.size(); ++i) {
        if (!overlaps(heroes[i], e)) {
          w.onHeroSince[i] = 0;
          continue;
        }
        if (w.onHeroSince[i] == 0)
          w.onHeroSince[i] = now;
        else if (now - w.onHeroSince[i] > PassMs + maxFrame())
          fault(w, OnAHero, "on the hero at " + at(heroes[i]->position) + " for " +
                                std::to_string(now - w.onHeroSince[i]) + " ms, at " + at(e->position));
      }
      // (e) in the hedge, a house or a tree.
      if (game.inObstacle(e))
        fault(w, InAnObstacle, "at " + at(e->position));
      // (a) come beside a hero; (b) then stay there.
      if (w.settledAt == 0 && still && beside && now <= settleBy) {
        w.settledAt = now;
        w.beside = true;
      } else if (w.settledAt != 0 && now - w.settledAt <= StayMs && (moved > StillMove || (w.beside && !beside))) {
        fault(w, LeftItsPlace,
              "wave " + std::to_string(wave) + ", " + (w.beside ? "beside a hero" : "waiting") + " since " +
                  std::to_string(now - w.settledAt) + " ms, moved " + std::to_string(int(moved + 0.5f)) +
                  " units to " + at(e->position) + heroesText(heroes));
      }
    }
    // (d) two enemies overlapping a second or more.
    for (std::size_t i = 0; i < watched.size(); ++i)
      for (std::size_t j = i + 1; j < watched.size(); ++j) {
        const auto key = std::make_pair(i, j);
        if (!overlaps(watched[i].sprite, watched[j].sprite)) {
          pairSince.erase(key);
          continue;
        }
        const auto since = pairSince.emplace(key, now).first->second;
        if (now - since >= OverlapMs && counted.insert(key).second)
          out.add(OnAnEnemy, c.name + ": wave " + std::to_string(wave) + ", at " + at(watched[i].sprite->position) +
                                 " and " + at(watched[j].sprite->position) + heroesText(heroes));
      }
    // (a) once the time to come is up: each enemy not beside a hero waits outside the places, standing, near the
    // heroes, with no place free; from then on it stays where it waits.
    if (!judged && now >= settleBy) {
      judged = true;
      const int free = freePlaces(heroes);
      for (Watched &w : watched) {
        if (w.settledAt != 0)
          continue;
        SPRITE *const e = w.sprite;
        float moved = 0.0f;
        for (const auto &r : w.recent)
          moved = std::max(moved, apart(r.second, e->position));
        const bool beside = std::any_of(heroes.begin(), heroes.end(), [&](SPRITE *h) { return nextTo(h, e); });
        const std::string where = "wave " + std::to_string(wave) + ", from " + at(w.from) + " at " +
                                  at(e->position) + ", " + std::to_string(now - came) + " ms after it came, " +
                                  std::to_string(now - stood) + " ms after the heroes stood" + heroesText(heroes);
        if (moved > StillMove || beside || !nearAHero(e, heroes))
          fault(w, Late, where + (moved > StillMove ? ", walking" : beside ? ", beside but not standing" : ", far"));
        else if (free > 0)
          fault(w, WaitsBesideAFreePlace, where + ", " + std::to_string(free) + " places free");
        else {
          w.settledAt = now;
          w.beside = false;
        }
      }
    }
    // Over once the time to come is up and every enemy that came or waits has stayed its time.
    if (!judged)
      return true;
    for (const Watched &w : watched)
      if (w.settledAt != 0 && now - w.settledAt <= StayMs && !w.counted[LeftItsPlace])
        return true;
    return false;
  }

  std::vector<Watched> watched;

private:
  // KORVANE_SWEEP_TRACE: every enemy's place and goal each half second, to standard error.
  void trace(const std::vector<SPRITE *> &heroes, std::uint32_t now) {
    static const bool on = std::getenv("KORVANE_SWEEP_TRACE") != nullptr;
    if (!on || now / 500 == lastTrace / 500)
      return;
    lastTrace = now;
    std::fprintf(stderr, "%6u wave %d%s", now, wave, heroesText(heroes).c_str());
    for (const Watched &w : watched) {
      SPRITE *const e = w.sprite;
      const int value = e->Action(252, 1, 0, 0);
      std::string blocked;
      if (e->goal) {
        const float dx = e->goal->position.x - e->position.x, dy = e->goal->position.y - e->position.y;
        const float d = std::hypot(dx, dy);
        if (d > 1.0f)
          if (SPRITE *b = e->CollideAt(VECTOR{e->position.x + dx / d * 3.0f, e->position.y + dy / d * 3.0f, 0.0f}))
            blocked = " blocked by " + std::to_string(b->vid ? b->vid->nVid : -1) + " at " + at(b->position);
      }
      std::fprintf(stderr, " | %s place %d%s%s%s", at(e->position).c_str(), (value >> 24) & 15, (value >> 28) & 1 ? " in" : "",
                   e->goal ? (" to " + at(e->goal->position)).c_str() : "", blocked.c_str());
    }
    std::fprintf(stderr, "\n");
    const auto lines = game.log.lines();
    for (; shownLines < lines.size(); ++shownLines)
      if (lines[shownLines].find("DEBUG") != std::string::npos || lines[shownLines].find("rror") != std::string::npos ||
          lines[shownLines].find("aside") != std::string::npos)
        std::fprintf(stderr, "   %s\n", lines[shownLines].c_str());
  }
  std::size_t shownLines = 0;
  std::uint32_t lastTrace = 0;

  std::uint32_t maxFrame() const { return c.frameMs == 0 ? 25 : c.frameMs; }

  void fault(Watched &w, Column col, const std::string &what) {
    if (w.counted[col])
      return;
    w.counted[col] = true;
    out.add(col, c.name + ": " + what);
  }

  bool nearAHero(SPRITE *e, const std::vector<SPRITE *> &heroes) {
    return std::any_of(heroes.begin(), heroes.end(), [&](SPRITE *h) {
      return std::fabs(e->position.x - h->position.x) <= WaitReach &&
             std::fabs(e->position.y - h->position.y) <= WaitReach;
    });
  }

  // Places beside the hero that are there to stand on and no enemy holds (the places are the first hero's, the
  // host's own in co-op; the other hero stands where it may take some).
  int freePlaces(const std::vector<SPRITE *> &heroes) {
    int free = 0;
    for (const VECTOR &p : demo_places::placesBeside(heroes.front(), heroes)) {
      const bool held = std::any_of(watched.begin(), watched.end(), [&](const Watched &w) {
        return std::fabs(w.sprite->position.x - p.x) <= AtPlace && std::fabs(w.sprite->position.y - p.y) <= AtPlace;
      });
      free += held ? 0 : 1;
    }
    return free;
  }

  static std::string heroesText(const std::vector<SPRITE *> &heroes) {
    std::string s = heroes.size() > 1 ? ", the heroes at " : ", the hero at ";
    for (std::size_t i = 0; i < heroes.size(); ++i)
      s += (i ? " and " : "") + at(heroes[i]->position);
    return s;
  }

  Game &game;
  const Case &c;
  Findings &out;
  int wave;
  std::uint32_t came = 0, stood = 0;
  std::vector<VECTOR> heroAt;
  bool judged = false;
  std::map<std::pair<std::size_t, std::size_t>, std::uint32_t> pairSince;
  std::set<std::pair<std::size_t, std::size_t>> counted;
};

// The frame lengths of a case, in order.
class Frames {
public:
  explicit Frames(const Case &c) : fixed(c.frameMs), random(c.seed) {}
  std::uint32_t next() { return fixed ? fixed : std::uniform_int_distribution<std::uint32_t>(16, 25)(random); }

private:
  std::uint32_t fixed;
  std::mt19937 random;
};

// What the host's game gives the guest's, frame by frame.
struct HostFrame {
  std::uint32_t ms = 0;
  VECTOR other; // B's place
  std::vector<std::vector<std::uint8_t>> ticks;
  std::map<std::uint32_t, VECTOR> enemies;          // by handle
  std::map<std::uint32_t, std::uint8_t> overHeroes; // by handle: bit 0 over A, bit 1 over B
};

struct HostRun {
  std::uint32_t firstClock = 0; // the clock as the game with the other player started
  std::vector<HostFrame> frames;
};

// The point `d` units round a rectangle about A, `half` from it on each axis, clockwise from its upper right corner.
VECTOR roundA(const VECTOR &a, const VECTOR &half, float d) {
  const float w = 2.0f * half.x, h = 2.0f * half.y;
  d = std::fmod(d, 2.0f * (w + h));
  const VECTOR corner{a.x + half.x, a.y - half.y, 0.0f};
  if (d < h)
    return VECTOR{corner.x, corner.y + d, 0.0f};
  d -= h;
  if (d < w)
    return VECTOR{corner.x - d, corner.y + h, 0.0f};
  d -= w;
  if (d < h)
    return VECTOR{corner.x - w, corner.y + h - d, 0.0f};
  return VECTOR{corner.x - w + (d - h), corner.y, 0.0f};
}

// B's hero as its player steers it in B's game: at a hero's 120 units a second towards where the player heads,
// stopped by the hedge, the houses, the trees and A's hero, sliding along them on one axis. It stands once it
// is there, or once a step took it nowhere for a while.
class OtherHero {
public:
  static constexpr float Speed = 0.12f; // units a millisecond

  VECTOR at;

  void step(const VECTOR &goal, std::uint32_t ms, const std::function<bool(const VECTOR &)> &fits) {
    if (apart(goal, heading) > 8.0f) {
      heading = goal;
      stuckFor = 0;
    }
    const float d = apart(goal, at);
    if (d < 0.5f || stuck())
      return;
    const float k = std::min(1.0f, Speed * float(ms) / d);
    const VECTOR whole{at.x + (goal.x - at.x) * k, at.y + (goal.y - at.y) * k, 0.0f};
    const VECTOR alongX{whole.x, at.y, 0.0f}, alongY{at.x, whole.y, 0.0f};
    const VECTOR before = at;
    for (const VECTOR &p : {whole, alongX, alongY})
      if (fits(p)) {
        at = p;
        break;
      }
    stuckFor = apart(before, at) < 0.05f * float(ms) ? stuckFor + ms : 0;
  }

  bool stuck() const { return stuckFor > 400; }

private:
  VECTOR heading{-1e6f, -1e6f, 0.0f};
  std::uint32_t stuckFor = 0;
};

// Where B's player heads, `sinceWave` ms after the wave came (negative: before it), with A at `a`.
VECTOR otherGoal(const Case &c, const VECTOR &a, std::int64_t sinceWave, std::size_t &nextPoint, int wave,
                 const OtherHero &b) {
  switch (c.otherMoves) {
  case Other::Beside: return VECTOR{a.x + c.other.x, a.y + c.other.y, 0.0f};
  case Other::Round: {
    // Round A, outside its places, for 10 s from as the wave comes; then it stands where it got to.
    const std::int64_t walked = std::clamp<std::int64_t>(sinceWave, 0, 10000);
    const float lap = 4.0f * (c.other.x + c.other.y);
    return roundA(a, c.other, 0.125f * float(walked) + float(c.seed % 97) * lap / 97.0f);
  }
  case Other::Follows: return VECTOR{a.x + c.other.x, a.y + c.other.y, 0.0f};
  case Other::Walks: {
    // Its own walk of the wave, from as the wave comes (plus the walk's delay), a point after another.
    const Walk &w = c.otherWalks[std::size_t(std::clamp(wave, 1, Waves) - 1)];
    if (sinceWave < w.delayMs || w.points.empty())
      return b.at;
    while (nextPoint + 1 < w.points.size() && (apart(w.points[nextPoint], b.at) < 2.0f || b.stuck()))
      ++nextPoint;
    return w.points[std::min(nextPoint, w.points.size() - 1)];
  }
  }
  return b.at;
}

// A game's script errors go into the findings however its play ends.
struct ErrorsAtEnd {
  Game &game;
  Findings &out;
  std::string name;
  ~ErrorsAtEnd() { game.reportErrors(out, name); }
};

// The game that moves the enemies (solo, or the co-op host), through waves 1 to 3; in co-op, what the guest's game
// needs of each frame goes into `host`.
void playHost(const Case &c, Findings &out, HostRun *host) {
  const bool coop = c.kind == Kind::Coop;
  Game game(contentFolder(coop), coop);
  const ErrorsAtEnd errors{game, out, c.name};
  ASSERT_NO_FATAL_FAILURE(game.start());
  winapi::srand(c.seed);
  if (coop) {
    ASSERT_NO_FATAL_FAILURE(game.startCoop(0));
    host->firstClock = MAP::gameClock;
  }
  SPRITE *const a = game.hero();
  game.putHero(c.spot);
  Frames frames(c);
  Walker walker;
  // B's hero in the host's game, as the replication makes it from B's updates.
  multiplayer::game::CreateManSprite other;
  if (coop) {
    MAP::collector->fillCreateManSprite(other, a, OtherHandle);
    other.mutable_man()->mutable_create_sprite()->mutable_detailed()->mutable_base()->set_handle(OtherHandle);
  }
  std::int64_t waveCameAt = -1000000;
  int waveNow = 1;
  bool otherMade = false;
  std::size_t taken = 0;
  OtherHero b;
  b.at = VECTOR{c.spot.x + c.other.x, c.spot.y + c.other.y, 0.0f};
  std::size_t otherPoint = 0;
  // Where B's hero fits in its game: no hedge, house or tree, and not on A's hero.
  const auto otherFits = [&](const VECTOR &p) {
    return game.fitsWalker(p) && !(std::fabs(p.x - a->position.x) < 2.0f * a->vid->halfSize[0] &&
                                   std::fabs(p.y - a->position.y) < 2.0f * a->vid->halfSize[1]);
  };
  const auto step = [&] {
    const std::uint32_t ms = frames.next();
    walker.steer(a, game.player(), ms);
    HostFrame f;
    f.ms = ms;
    game.frame(ms, [&] {
      if (!coop)
        return;
      if (c.otherMoves == Other::Beside)
        b.at = VECTOR{a->position.x + c.other.x, a->position.y + c.other.y, 0.0f};
      else if (otherMade)
        b.step(otherGoal(c, a->position, std::int64_t(MAP::gameClock) - waveCameAt, otherPoint, waveNow, b), ms,
               otherFits);
      f.other = b.at;
      multiplayer::game::BaseSprite &base = *other.mutable_man()->mutable_create_sprite()->mutable_detailed()->mutable_base();
      base.set_x(std::int32_t(f.other.x));
      base.set_y(std::int32_t(f.other.y));
      base.set_pf_speed(0);
      if (!otherMade)
        MAP::collector->applyCreateManSprite(other, 1, MAP::gameClock, false);
      else
        MAP::collector->applyManSprite(other.man(), 1, MAP::gameClock, nullptr);
      otherMade = true;
    });
    if (!coop)
      return;
    game.session->waitUntilSent();
    const auto sent = game.network.lobby(0).sent();
    for (; taken < sent.size(); ++taken)
      if (sent[taken].index == 1)
        f.ticks.push_back(sent[taken].bytes);
    SPRITE *const b = MAP::collector->findRemoteSprite(OtherHandle, 1);
    for (SPRITE *e : game.enemies()) {
      const auto info = MAP::collector->spriteInfos.find(e);
      if (info == MAP::collector->spriteInfos.end())
        continue;
      f.enemies[info->second.handle] = e->position;
      f.overHeroes[info->second.handle] = std::uint8_t((overlaps(a, e) ? 1 : 0) | (b && overlaps(b, e) ? 2 : 0));
    }
    host->frames.push_back(std::move(f));
  };
  const auto heroes = [&] {
    std::vector<SPRITE *> h{a};
    if (coop)
      if (SPRITE *b = MAP::collector->findRemoteSprite(OtherHandle, 1))
        h.push_back(b);
    return h;
  };
  // The hero's walk of a wave that sets off before it: once the wave before it is shot, some way ahead of it.
  std::uint32_t lastShotAt = 0;
  for (int wave = 1; wave <= Waves; ++wave) {
    const Walk &walk = c.walks[std::size_t(wave - 1)];
    const std::uint32_t waitFrom = MAP::gameClock;
    bool setOff = false;
    while (game.variable("wave") < wave && MAP::gameClock < waitFrom + (wave == 1 ? 60000u : NextWaveMs)) {
      // The next wave comes 1500 ms after the field is clear (the level's tact sees it).
      if (!setOff && walk.delayMs < 0 && wave > 1 && MAP::gameClock + std::uint32_t(-walk.delayMs) >= lastShotAt + 1500) {
        walker.start(walk);
        setOff = true;
      }
      step();
    }
    if (game.variable("wave") < wave) {
      out.add(WaveStuck, c.name + ": wave " + std::to_string(wave) + " never came (" +
                             std::to_string(game.enemies().size()) + " enemies left, the script counts " +
                             std::to_string(game.variable("alive")) + ")");
      return;
    }
    ++out.waves;
    waveCameAt = MAP::gameClock;
    waveNow = wave;
    otherPoint = 0;
    WaveWatch watch(game, c, out, wave);
    watch.begin(game.enemies(), heroes(), MAP::gameClock);
    const std::uint32_t cameAt = MAP::gameClock;
    bool watching = true;
    while (watching && MAP::gameClock < cameAt + 90000) {
      if (!setOff && MAP::gameClock >= cameAt + std::uint32_t(std::max(0, walk.delayMs))) {
        walker.start(walk);
        setOff = true;
      }
      step();
      watching = watch.look(heroes(), MAP::gameClock) || walker.active();
    }
    // The player shoots them all.
    for (const Watched &w : watch.watched)
      if (!w.sprite->IsDying())
        w.sprite->Action(ACT_DAMAGE, 1000, 0, 0);
    lastShotAt = MAP::gameClock;
    step();
  }
}

// The guest's game of a co-op case: B stands or walks where the host's game had it, and the host's updates of each
// frame arrive at the start of the next. A replica shows the host's enemy as the last update had it, and walks on
// from there: it must stand where the host's enemy stood over the time the updates take (two of them and a frame),
// or as far from there as an enemy walks in that time; and it is never over a hero where the host's enemy was not
// then. Either for longer than another update is a fault.
void playGuest(const Case &c, Findings &out, const HostRun &run) {
  const std::vector<HostFrame> &host = run.frames;
  Game game(contentFolder(true), true);
  const ErrorsAtEnd errors{game, out, c.name + " (guest)"};
  ASSERT_NO_FATAL_FAILURE(game.start());
  ASSERT_NO_FATAL_FAILURE(game.startCoop(1));
  SPRITE *const b = game.hero();
  MAP::gameClock = MAP::previousGameClock = run.firstClock;
  const std::uint32_t lag = 2 * TickMs + (c.frameMs ? c.frameMs : 25);
  const float reach = EnemySpeed * float(lag) / 1000.0f + 2.0f;
  std::map<std::uint32_t, std::uint32_t> apartSince, overSince;
  std::set<std::uint32_t> apartCounted, overCounted;
  std::vector<std::uint32_t> hostClock(host.size());
  for (std::size_t f = 0; f < host.size(); ++f)
    hostClock[f] = (f ? hostClock[f - 1] : 0) + host[f].ms;
  for (std::size_t f = 0; f < host.size(); ++f) {
    game.frame(host[f].ms, [&] {
      b->SetCoor(host[f].other, false);
      if (f > 0)
        for (const auto &bytes : host[f - 1].ticks)
          game.session->onParticipantData(0, bytes.data(), std::uint32_t(bytes.size()));
    });
    const std::uint32_t now = MAP::gameClock;
    SPRITE *const replicaOfA = MAP::collector->participantSprite(0);
    // The host's frames whose updates this game may not have had yet.
    std::size_t first = f;
    while (first > 0 && hostClock[f] - hostClock[first - 1] <= lag)
      --first;
    for (const auto &[sprite, info] : MAP::collector->spriteInfos) {
      if (!sprite || !sprite->vid || sprite->vid->nVid != EnemyImage || info.owner != 0 || sprite->IsDying())
        continue;
      if (!host[f].enemies.count(info.handle))
        continue;
      float d = std::numeric_limits<float>::max();
      VECTOR nearest;
      std::uint8_t hostOver = 0;
      for (std::size_t g = first; g <= f; ++g) {
        const auto hostAt = host[g].enemies.find(info.handle);
        if (hostAt == host[g].enemies.end())
          continue;
        const float dg = std::max(std::fabs(sprite->position.x - hostAt->second.x),
                                  std::fabs(sprite->position.y - hostAt->second.y));
        if (dg < d) {
          d = dg;
          nearest = hostAt->second;
        }
        hostOver |= host[g].overHeroes.at(info.handle);
      }
      if (d <= reach) {
        apartSince.erase(info.handle);
      } else {
        const std::uint32_t since = apartSince.emplace(info.handle, now).first->second;
        if (now - since > TickMs && apartCounted.insert(info.handle).second)
          out.add(ReplicaApart, c.name + ": replica " + std::to_string(info.handle) + " at " + at(sprite->position) +
                                    ", the host's enemy at " + at(nearest) + " or nearer to it, for " +
                                    std::to_string(now - since) + " ms");
      }
      // B is this game's own: it stands where it is now, ahead of what the host had of it by as far as it walked
      // since.
      const bool over = (replicaOfA && !(hostOver & 1) && overlaps(replicaOfA, sprite, reach)) ||
                        (!(hostOver & 2) && overlaps(b, sprite, reach + apart(host[first].other, b->position)));
      if (!over) {
        overSince.erase(info.handle);
      } else {
        const std::uint32_t since = overSince.emplace(info.handle, now).first->second;
        if (now - since > TickMs && overCounted.insert(info.handle).second)
          out.add(GuestOverAHero,
                  c.name + ": replica " + std::to_string(info.handle) + " at " + at(sprite->position) +
                      " over a hero (A at " + (replicaOfA ? at(replicaOfA->position) : std::string("?")) + ", B at " +
                      at(b->position) + "), the host's enemy at " + at(host[f].enemies.at(info.handle)));
      }
    }
  }
}

} // namespace

void run(const Case &c, Findings &out) {
  HostRun host;
  ASSERT_NO_FATAL_FAILURE(playHost(c, out, c.kind == Kind::Coop ? &host : nullptr));
  if (c.kind == Kind::Coop) {
    ASSERT_NO_FATAL_FAILURE(playGuest(c, out, host));
  }
}

namespace {

// The level's layout, read off the level as loaded: where a walker of the hero's size fits, and the houses and
// trees.
class Layout {
public:
  Layout() : game(contentFolder(false), false) {
    game.start();
    for (SPRITE *o : game.obstacles)
      obstacles.push_back({o->position, o->vid->halfSize[0], o->vid->halfSize[1]});
    heroHalf[0] = game.hero()->vid->halfSize[0];
    heroHalf[1] = game.hero()->vid->halfSize[1];
  }

  bool fits(const VECTOR &p) { return game.hero() && game.fits(p); }

  // The point nearest to p, on a lattice of 2 units, where a walker fits; p itself when none within 60.
  VECTOR nearestFit(const VECTOR &p) {
    if (fits(p))
      return p;
    for (int r = 2; r <= 60; r += 2)
      for (int dx = -r; dx <= r; dx += 2)
        for (int dy = -r; dy <= r; dy += 2) {
          if (std::abs(dx) != r && std::abs(dy) != r)
            continue;
          const VECTOR q{p.x + float(dx), p.y + float(dy), 0.0f};
          if (fits(q))
            return q;
        }
    return p;
  }

  // The way from p to q is clear for the hero (every 4 units).
  bool clear(const VECTOR &p, const VECTOR &q) {
    const float length = apart(p, q);
    for (float t = 0.0f; t <= length; t += 4.0f) {
      const float k = length > 0.0f ? t / length : 0.0f;
      if (!fits(VECTOR{p.x + (q.x - p.x) * k, p.y + (q.y - p.y) * k, 0.0f}))
        return false;
    }
    return fits(q);
  }

  struct Obstacle {
    VECTOR at;
    float halfX, halfY;
  };
  std::vector<Obstacle> obstacles;
  float heroHalf[2] = {24.0f, 28.0f};

private:
  Game game;
};

std::string name(const char *what, const VECTOR &p, std::uint32_t frameMs) {
  std::ostringstream s;
  s << what << " " << at(p) << " " << (frameMs ? std::to_string(frameMs) + " ms" : std::string("16-25 ms"));
  return s.str();
}

std::string frameText(std::uint32_t frameMs) {
  return frameMs ? std::to_string(frameMs) + " ms" : std::string("16-25 ms");
}

// The spots the hero stands at: every 40 units over the field, each moved to the nearest point where the hero fits
// (so that the rows and columns at the hedge and at every house and tree hug them), and the hero touching every
// house and tree on each side and corner.
std::vector<VECTOR> standingSpots(Layout &layout) {
  std::vector<VECTOR> spots;
  std::set<std::pair<int, int>> seen;
  const auto add = [&](const VECTOR &p) {
    const VECTOR q = layout.nearestFit(p);
    if (!layout.fits(q) || !seen.insert({int(std::lround(q.x)), int(std::lround(q.y))}).second)
      return;
    spots.push_back(q);
  };
  for (float y = FieldTop; y <= FieldBottom + 0.5f; y += 40.0f)
    for (float x = FieldLeft; x <= FieldRight + 0.5f; x += 40.0f)
      add(VECTOR{x, y, 0.0f});
  for (const auto &o : layout.obstacles)
    for (const int sx : {-1, 0, 1})
      for (const int sy : {-1, 0, 1})
        if (sx || sy)
          add(VECTOR{o.at.x + float(sx) * (o.halfX + layout.heroHalf[0] + 2.0f),
                     o.at.y + float(sy) * (o.halfY + layout.heroHalf[1] + 2.0f), 0.0f});
  return spots;
}

// A seeded walk's points: from `from`, through up to `middle` points drawn by `pick`, to `to`, every leg clear.
bool walkVia(Layout &layout, std::mt19937 &random, const VECTOR &from, const VECTOR &to,
             const std::function<VECTOR(std::mt19937 &)> &pick, int middle, std::vector<VECTOR> &points) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::vector<VECTOR> p{from};
    const int n = std::uniform_int_distribution<int>(0, middle)(random);
    for (int i = 0; i < n; ++i)
      p.push_back(layout.nearestFit(pick(random)));
    p.push_back(to);
    bool ok = true;
    for (std::size_t i = 1; i < p.size() && ok; ++i)
      ok = layout.clear(p[i - 1], p[i]);
    if (ok) {
      points.assign(p.begin() + 1, p.end());
      return true;
    }
  }
  return false;
}

float uniform(std::mt19937 &random, float a, float b) { return std::uniform_real_distribution<float>(a, b)(random); }

// Walks as a player takes them while the waves come: into each corner, along each edge, round each house and tree.
std::vector<Case> walkingCases(Layout &layout, const std::vector<std::uint32_t> &frameLengths, int perPlace,
                               std::uint32_t seed) {
  std::vector<Case> cases;
  const VECTOR middle{LevelWidth / 2.0f, (FieldTop + FieldBottom) / 2.0f, 0.0f};
  const auto inField = [&](std::mt19937 &r) {
    return VECTOR{uniform(r, FieldLeft + 30.0f, FieldRight - 30.0f), uniform(r, FieldTop + 30.0f, FieldBottom - 30.0f),
                  0.0f};
  };
  // Each wave's walk ends near `target`, from where the last ended, at most WalkReach units on (the enemies, at 55
  // units a second, catch up well within the time they have); it sets off up to 1.5 s before its wave came (waves 2
  // and 3) or up to 2 s after.
  const auto make = [&](const std::string &group, const std::string &what, std::uint32_t frameMs, std::uint32_t s,
                        const VECTOR &start, const std::function<VECTOR(std::mt19937 &, int)> &target,
                        const std::function<VECTOR(std::mt19937 &)> &via) {
    std::mt19937 random(s);
    Case c;
    c.kind = Kind::Walking;
    c.group = group + ", " + frameText(frameMs);
    c.frameMs = frameMs;
    c.seed = s;
    c.spot = layout.nearestFit(start);
    VECTOR from = c.spot;
    for (int wave = 0; wave < Waves; ++wave) {
      Walk &w = c.walks[std::size_t(wave)];
      w.delayMs = std::uniform_int_distribution<int>(wave == 0 ? 0 : -1500, 2000)(random);
      bool found = false;
      for (int attempt = 0; attempt < 40 && !found; ++attempt) {
        const VECTOR to = layout.nearestFit(target(random, wave));
        found = apart(from, to) <= WalkReach && walkVia(layout, random, from, to, via, 2, w.points);
      }
      if (!found)
        return;
      from = w.points.back();
    }
    c.name = what + " " + at(c.spot) + " seed " + std::to_string(s) + " " + frameText(frameMs);
    cases.push_back(c);
  };
  std::uint32_t s = seed;
  for (const std::uint32_t frameMs : frameLengths)
    for (int n = 0; n < perPlace; ++n) {
      // Into each corner: from 150 to 400 units off; waves 2 and 3 out a little and back in.
      for (const int cx : {0, 1})
        for (const int cy : {0, 1}) {
          const VECTOR corner{cx ? FieldRight : FieldLeft, cy ? FieldBottom : FieldTop, 0.0f};
          const float ox = cx ? -1.0f : 1.0f, oy = cy ? -1.0f : 1.0f;
          std::mt19937 r(++s);
          const VECTOR start{corner.x + ox * uniform(r, 100.0f, 400.0f), corner.y + oy * uniform(r, 100.0f, 350.0f),
                             0.0f};
          make("walking into a corner", "into the corner", frameMs, s, start,
               [=](std::mt19937 &g, int) {
                 return VECTOR{corner.x + ox * uniform(g, 0.0f, 150.0f), corner.y + oy * uniform(g, 0.0f, 150.0f),
                               0.0f};
               },
               [=](std::mt19937 &g) {
                 return VECTOR{corner.x + ox * uniform(g, 0.0f, 350.0f), corner.y + oy * uniform(g, 0.0f, 300.0f),
                               0.0f};
               });
        }
      // Along each edge, 0 to 150 units off it, some way on at each wave.
      for (int edge = 0; edge < 4; ++edge) {
        const bool vertical = edge < 2;
        std::mt19937 r(++s);
        const float off = uniform(r, 0.0f, 150.0f);
        const auto onEdge = [=](float along) {
          if (vertical)
            return VECTOR{edge == 0 ? FieldLeft + off : FieldRight - off, along, 0.0f};
          return VECTOR{along, edge == 2 ? FieldTop + off : FieldBottom - off, 0.0f};
        };
        const float lo = vertical ? FieldTop : FieldLeft, hi = vertical ? FieldBottom : FieldRight;
        make("walking along an edge", "along the edge", frameMs, s, onEdge(uniform(r, lo, hi)),
             [=](std::mt19937 &g, int) { return onEdge(uniform(g, lo, hi)); },
             [=](std::mt19937 &g) { return onEdge(uniform(g, lo, hi)); });
      }
      // Round each house and tree, by its corners, stopping beside it or a little off it.
      for (const auto &o : layout.obstacles) {
        std::mt19937 r(++s);
        const float rx = o.halfX + layout.heroHalf[0], ry = o.halfY + layout.heroHalf[1];
        // The point on the ring `gap` off the obstacle's box, at the turn t (0..4, a side of the box each).
        const auto ring = [=](float t, float gap) {
          const float x = rx + gap, y = ry + gap;
          const int side = int(std::floor(t)) & 3;
          const float f = t - std::floor(t);
          switch (side) {
          case 0: return VECTOR{o.at.x - x + 2.0f * x * f, o.at.y - y, 0.0f};
          case 1: return VECTOR{o.at.x + x, o.at.y - y + 2.0f * y * f, 0.0f};
          case 2: return VECTOR{o.at.x + x - 2.0f * x * f, o.at.y + y, 0.0f};
          default: return VECTOR{o.at.x - x, o.at.y + y - 2.0f * y * f, 0.0f};
          }
        };
        Case c;
        c.kind = Kind::Walking;
        c.frameMs = frameMs;
        c.seed = s;
        c.group = "walking round a house or tree, " + frameText(frameMs);
        float t = uniform(r, 0.0f, 4.0f);
        c.spot = layout.nearestFit(ring(t, uniform(r, 60.0f, 160.0f)));
        VECTOR from = c.spot;
        bool ok = true;
        for (int wave = 0; wave < Waves && ok; ++wave) {
          Walk &w = c.walks[std::size_t(wave)];
          w.delayMs = std::uniform_int_distribution<int>(wave == 0 ? 0 : -1500, 2000)(r);
          // Half a side to two sides on, either way round, past the corners 20 to 50 units off.
          const float way = uniform(r, 0.5f, 2.0f) * (r() % 2 ? 1.0f : -1.0f);
          const float gap = uniform(r, 20.0f, 50.0f);
          const float end = t + way;
          for (float k = way > 0 ? std::floor(t) + 1.0f : std::ceil(t) - 1.0f; way > 0 ? k < end : k > end;
               k += way > 0 ? 1.0f : -1.0f)
            w.points.push_back(layout.nearestFit(ring(k, gap)));
          w.points.push_back(layout.nearestFit(ring(end, uniform(r, 1.0f, 40.0f))));
          VECTOR p = from;
          for (const VECTOR &q : w.points) {
            ok = ok && layout.clear(p, q);
            p = q;
          }
          from = w.points.back();
          t = end;
        }
        c.name = "round the obstacle at " + at(o.at) + " from " + at(c.spot) + " seed " + std::to_string(s) + " " +
                 frameText(frameMs);
        if (ok)
          cases.push_back(c);
      }
      // Anywhere to anywhere.
      {
        std::mt19937 r(++s);
        make("walking across the field", "across the field from", frameMs, s, inField(r),
             [=](std::mt19937 &g, int) { return inField(g); }, inField);
      }
    }
  (void)middle;
  return cases;
}

// Co-op: A stands at a spot or walks; B on each side and diagonal of A, touching it and apart, or walking round it.
std::vector<Case> coopCases(Layout &layout, const std::vector<VECTOR> &spots, const std::vector<std::uint32_t> &frameLengths,
                            std::uint32_t seed) {
  std::vector<Case> cases;
  const float touchX = 2.0f * layout.heroHalf[0], touchY = 2.0f * layout.heroHalf[1];
  struct Side {
    const char *name;
    float x, y;
  };
  const Side sides[] = {{"left", -1, 0},      {"right", 1, 0},      {"above", 0, -1},     {"below", 0, 1},
                        {"upper left", -1, -1}, {"upper right", 1, -1}, {"lower left", -1, 1}, {"lower right", 1, 1}};
  std::uint32_t s = seed;
  for (const std::uint32_t frameMs : frameLengths)
    for (const VECTOR &spot : spots) {
      for (const Side &side : sides)
        for (const bool touching : {true, false}) {
          Case c;
          c.kind = Kind::Coop;
          c.frameMs = frameMs;
          c.seed = ++s;
          c.spot = spot;
          c.other = touching ? VECTOR{side.x * touchX, side.y * touchY, 0.0f}
                             : VECTOR{side.x * 3.0f * BesideX, side.y * 3.0f * BesideY, 0.0f};
          const VECTOR b{spot.x + c.other.x, spot.y + c.other.y, 0.0f};
          if (!layout.fits(b))
            continue;
          c.group = std::string("co-op, B ") + (touching ? "touching A" : "apart from A") + ", " + frameText(frameMs);
          c.name = std::string("co-op, A at ") + at(spot) + ", B " + side.name + (touching ? " touching" : " apart") +
                   ", " + frameText(frameMs);
          cases.push_back(c);
        }
      Case c;
      c.kind = Kind::Coop;
      c.frameMs = frameMs;
      c.seed = ++s;
      c.spot = spot;
      c.other = VECTOR{110.0f, 125.0f, 0.0f};
      c.otherMoves = Other::Round;
      c.group = "co-op, B walking round A, " + frameText(frameMs);
      c.name = "co-op, A at " + at(spot) + ", B walking round, " + frameText(frameMs);
      cases.push_back(c);
    }
  return cases;
}

// Co-op with A walking as the waves come (the walks of the solo cases, and up the left edge into the top-left
// corner) and B following it, beside it or behind it, touching it or apart; or standing where it started; and A
// standing while B walks about it as the waves come.
std::vector<Case> coopWalkingCases(Layout &layout, const std::vector<VECTOR> &spots,
                                   const std::vector<std::uint32_t> &frameLengths, int perPlace, std::uint32_t seed) {
  std::vector<Case> cases;
  const float touchX = 2.0f * layout.heroHalf[0], touchY = 2.0f * layout.heroHalf[1];
  // Where B keeps to from A: touching it on a side or a corner, or a place or two off.
  const std::vector<VECTOR> offsets = {{-touchX, 0.0f, 0.0f},
                                       {touchX, 0.0f, 0.0f},
                                       {0.0f, touchY, 0.0f},
                                       {0.0f, -touchY, 0.0f},
                                       {-touchX, touchY, 0.0f},
                                       {touchX, touchY, 0.0f},
                                       {-2.0f * BesideX, 0.0f, 0.0f},
                                       {2.0f * BesideX, 0.0f, 0.0f},
                                       {0.0f, 2.0f * BesideY, 0.0f},
                                       {0.0f, -2.0f * BesideY, 0.0f},
                                       {-BesideX, 2.0f * BesideY, 0.0f},
                                       {2.0f * BesideX, BesideY, 0.0f}};
  std::uint32_t s = seed;
  // B's start: `offset` from A's spot, or the nearest point to it where B fits beside A.
  const auto start = [&](Case &c, const VECTOR &offset) {
    const VECTOR b = layout.nearestFit(VECTOR{c.spot.x + offset.x, c.spot.y + offset.y, 0.0f});
    if (!layout.fits(b) || (std::fabs(b.x - c.spot.x) < touchX && std::fabs(b.y - c.spot.y) < touchY))
      return false;
    c.other = VECTOR{b.x - c.spot.x, b.y - c.spot.y, 0.0f};
    return true;
  };
  const auto offsetText = [](const VECTOR &o) {
    return " (" + std::to_string(std::lround(o.x)) + ", " + std::to_string(std::lround(o.y)) + ")";
  };
  // A's walks of the solo cases, B following or standing.
  for (Case &w : walkingCases(layout, frameLengths, perPlace, seed)) {
    Case c = w;
    c.kind = Kind::Coop;
    const VECTOR offset = offsets[(++s) % offsets.size()];
    if (!start(c, offset))
      continue;
    const bool follows = s % 3 != 0;
    c.otherMoves = follows ? Other::Follows : Other::Walks;
    c.group =
        std::string("co-op, A walking, B ") + (follows ? "following" : "standing") + w.group.substr(w.group.find(','));
    c.name = "co-op, A " + w.name + (follows ? ", B following at" : ", B standing at") + offsetText(c.other);
    cases.push_back(c);
  }
  for (const std::uint32_t frameMs : frameLengths)
    for (int n = 0; n < perPlace; ++n) {
      // A up the left edge, 0 to 150 units off it, from the lower half into the top-left corner over the three
      // waves; B following below it or at its side.
      for (const VECTOR &offset : {VECTOR{0.0f, touchY, 0.0f}, VECTOR{0.0f, 2.0f * BesideY, 0.0f},
                                   VECTOR{touchX, touchY, 0.0f}, VECTOR{2.0f * BesideX, 0.0f, 0.0f}}) {
        std::mt19937 r(++s);
        const float off = uniform(r, 0.0f, 150.0f);
        Case c;
        c.kind = Kind::Coop;
        c.frameMs = frameMs;
        c.seed = s;
        c.spot = layout.nearestFit(VECTOR{FieldLeft + off, uniform(r, 1000.0f, FieldBottom - 100.0f), 0.0f});
        const float ends[Waves] = {uniform(r, 700.0f, 950.0f), uniform(r, 350.0f, 600.0f),
                                   uniform(r, FieldTop, FieldTop + 60.0f)};
        VECTOR from = c.spot;
        bool ok = start(c, offset);
        for (int wave = 0; wave < Waves && ok; ++wave) {
          Walk &w = c.walks[std::size_t(wave)];
          w.delayMs = std::uniform_int_distribution<int>(0, 2000)(r);
          const VECTOR to = layout.nearestFit(VECTOR{FieldLeft + off + uniform(r, -20.0f, 20.0f), ends[wave], 0.0f});
          ok = layout.clear(from, to);
          w.points = {to};
          from = to;
        }
        c.otherMoves = Other::Follows;
        c.group = "co-op, A up the left edge, B following, " + frameText(frameMs);
        c.name = "co-op, A up the left edge from " + at(c.spot) + " seed " + std::to_string(s) + ", B following at" +
                 offsetText(c.other) + ", " + frameText(frameMs);
        if (ok)
          cases.push_back(c);
      }
    }
  // A standing where the beside cases have it, B walking about it as the waves come: to points up to 300 units
  // from A, setting off up to 2 s after the wave came.
  for (const std::uint32_t frameMs : frameLengths)
    for (const VECTOR &spot : spots) {
      std::mt19937 r(++s);
      Case c;
      c.kind = Kind::Coop;
      c.frameMs = frameMs;
      c.seed = s;
      c.spot = spot;
      if (!start(c, offsets[s % offsets.size()]))
        continue;
      VECTOR from{spot.x + c.other.x, spot.y + c.other.y, 0.0f};
      bool ok = true;
      for (int wave = 0; wave < Waves && ok; ++wave) {
        Walk &w = c.otherWalks[std::size_t(wave)];
        w.delayMs = std::uniform_int_distribution<int>(0, 2000)(r);
        const auto near = [&](std::mt19937 &g) {
          return VECTOR{spot.x + uniform(g, -300.0f, 300.0f), spot.y + uniform(g, -300.0f, 300.0f), 0.0f};
        };
        ok = false;
        for (int attempt = 0; attempt < 40 && !ok; ++attempt) {
          const VECTOR to = layout.nearestFit(near(r));
          ok = layout.fits(to) && (std::fabs(to.x - spot.x) >= touchX || std::fabs(to.y - spot.y) >= touchY) &&
               walkVia(layout, r, from, to, near, 2, w.points);
        }
        if (ok)
          from = w.points.back();
      }
      c.otherMoves = Other::Walks;
      c.group = "co-op, A standing, B walking, " + frameText(frameMs);
      c.name = "co-op, A at " + at(spot) + ", B walking from" + offsetText(c.other) + " seed " + std::to_string(s) +
               ", " + frameText(frameMs);
      if (ok)
        cases.push_back(c);
    }
  return cases;
}

// Where A stands in the co-op cases: the corners, the edges' middles and near their ends, beside each house and
// tree, and the open field.
std::vector<VECTOR> coopSpots(Layout &layout) {
  std::vector<VECTOR> spots;
  for (const float x : {FieldLeft, 300.0f, LevelWidth / 2.0f, LevelWidth - 300.0f, FieldRight})
    for (const float y : {FieldTop, 400.0f, (FieldTop + FieldBottom) / 2.0f, FieldBottom - 200.0f, FieldBottom})
      spots.push_back(layout.nearestFit(VECTOR{x, y, 0.0f}));
  for (const auto &o : layout.obstacles)
    spots.push_back(layout.nearestFit(VECTOR{o.at.x, o.at.y + o.halfY + layout.heroHalf[1] + 2.0f, 0.0f}));
  return spots;
}

} // namespace

std::vector<Case> wholeField() {
  Layout layout;
  std::vector<Case> cases;
  for (const std::uint32_t frameMs : {16u, 50u, 100u})
    for (const VECTOR &spot : standingSpots(layout)) {
      Case c;
      c.group = "standing, " + frameText(frameMs);
      c.name = name("standing at", spot, frameMs);
      c.frameMs = frameMs;
      c.spot = spot;
      cases.push_back(c);
    }
  for (Case &c : walkingCases(layout, {16u, 0u, 50u, 100u}, 3, 1000))
    cases.push_back(std::move(c));
  for (Case &c : coopCases(layout, coopSpots(layout), {16u, 100u}, 5000))
    cases.push_back(std::move(c));
  for (Case &c : coopWalkingCases(layout, coopSpots(layout), {16u, 0u, 100u}, 4, 7000))
    cases.push_back(std::move(c));
  return cases;
}

std::vector<Case> sample() {
  // Of each group of the whole, one case; of the standing ones, at each frame length, the spots nearest to the
  // field's corners, to the middles of its edges and to the spots where enemies were seen to fail; and walks on
  // which enemies were seen to fail (pressed on a free place not their own, two pressing past each other, ways
  // that cross, one walking past another's place, one shut in between the heroes and the hedge, one shut in
  // between a hero and the hedge).
  const char *const failedOn[] = {
      "along the edge (1954, 1116) seed 1226 100 ms",
      "along the edge (213, 1379) seed 1108 16-25 ms",
      "co-op, A at (604, 542), B left apart, 100 ms",
      "co-op, A up the left edge from (135, 1276) seed 7244, B following at (108, 0), 16 ms",
      "co-op, A up the left edge from (125, 1274) seed 7266, B following at (0, 124), 16-25 ms",
      "co-op, A into the corner (1690, 1286) seed 7024 16 ms, B following at (-48, 56)"};
  const std::vector<Case> all = wholeField();
  const VECTOR keySpots[] = {{FieldLeft, FieldTop, 0},           {FieldRight, FieldTop, 0},
                             {FieldLeft, FieldBottom, 0},        {FieldRight, FieldBottom, 0},
                             {LevelWidth / 2.0f, FieldTop, 0},   {FieldLeft, LevelHeight / 2.0f, 0},
                             {1936.0f, 800.0f, 0},               {1700.0f, 1410.0f, 0},
                             {1700.0f, 280.0f, 0},               {120.0f, 1400.0f, 0}};
  std::vector<std::string> order;
  std::map<std::string, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!groups.count(all[i].group))
      order.push_back(all[i].group);
    groups[all[i].group].push_back(i);
  }
  std::vector<Case> some;
  for (const std::string &g : order) {
    const std::vector<std::size_t> &members = groups[g];
    if (all[members.front()].kind != Kind::Standing) {
      some.push_back(all[members[members.size() / 2]]);
      continue;
    }
    for (const VECTOR &k : keySpots)
      some.push_back(all[*std::min_element(members.begin(), members.end(), [&](std::size_t a, std::size_t b) {
        return apart(all[a].spot, k) < apart(all[b].spot, k);
      })]);
  }
  for (const char *name : failedOn) {
    const auto c = std::find_if(all.begin(), all.end(), [&](const Case &c) { return c.name == name; });
    if (c == all.end())
      ADD_FAILURE() << "no case of the whole field is named " << name;
    else if (std::none_of(some.begin(), some.end(), [&](const Case &s) { return s.name == c->name; }))
      some.push_back(*c);
  }
  return some;
}

std::string table(const std::vector<Case> &cases, const std::vector<Findings> &found) {
  struct Row {
    int cases = 0, waves = 0, enemies = 0;
    std::array<int, Columns> counts{};
    std::vector<std::string> examples;
  };
  std::vector<std::string> order;
  std::map<std::string, Row> rows;
  Row total;
  for (std::size_t i = 0; i < cases.size() && i < found.size(); ++i) {
    if (!rows.count(cases[i].group))
      order.push_back(cases[i].group);
    for (Row *r : {&rows[cases[i].group], &total}) {
      ++r->cases;
      r->waves += found[i].waves;
      r->enemies += found[i].enemies;
      for (int c = 0; c < Columns; ++c)
        r->counts[std::size_t(c)] += found[i].counts[std::size_t(c)];
    }
    for (const std::string &e : found[i].examples)
      if (rows[cases[i].group].examples.size() < 8)
        rows[cases[i].group].examples.push_back(e);
  }
  std::ostringstream s;
  const auto line = [&](const std::string &name, const Row &r) {
    s << name;
    for (std::size_t k = name.size(); k < 46; ++k)
      s << ' ';
    s << std::setw(6) << r.cases << std::setw(7) << r.waves << std::setw(8) << r.enemies;
    for (int c = 0; c < Columns; ++c)
      s << std::setw(int(std::string(columnName(Column(c))).size()) + 3) << r.counts[std::size_t(c)];
    s << "\n";
  };
  s << "group                                          cases  waves enemies";
  for (int c = 0; c < Columns; ++c)
    s << " | " << columnName(Column(c));
  s << "\n";
  for (const std::string &g : order)
    line(g, rows[g]);
  line("all", total);
  for (const std::string &g : order)
    for (const std::string &e : rows[g].examples)
      s << "  " << e << "\n";
  return s.str();
}

} // namespace sweep
