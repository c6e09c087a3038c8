// The co-op level (engine version 15), where every PNG image is a layer-15 image: its heroes, enemies and shots
// stand outside the grid, in the menu layer with the heads-up lines. The lines are drawn over all of them, and
// at the end of a game the level's sprites go with the level while its script is still loaded, so that their
// game items' last events (UNSELECT, SAVE) reach the functions the script has for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "core/startup_tables.h"
#include "democontent/demo_coop.h"
#include "multiplayer/protocol/game/base_sprite.pb.h"
#include "multiplayer/protocol/game/create_man_sprite.pb.h"
#include "multiplayer/protocol/game/create_sprite.pb.h"
#include "multiplayer/protocol/game/detailed_sprite.pb.h"
#include "multiplayer/protocol/game/man_sprite.pb.h"
#include "multiplayer/session.h"
#include "multiplayer/session_private.h"
#include "settings/memory_registry_p.h"
#include "settings/registry.h"
#include "support/fake_lobby.h"
#include "vid/vid.h"
#include "world/map/demo_level_start.h"

namespace {

class CoopLevel : public ::testing::Test, public test::DemoLevelWorld {
protected:
  void SetUp() override {
    const auto authority = folder.path() / "authority.pem";
    std::ofstream(authority) << "-----BEGIN CERTIFICATE-----\n";
    democontent::CoopOptions options;
    options.title = "Korvane co-op";
    options.lobbyUrl = "wss://127.0.0.1:1/";
    options.authorityFile = authority.string();
    ASSERT_EQ(democontent::writeCoop(folder.path().string(), options), "");
    ASSERT_NO_FATAL_FAILURE(startWritten(720.0f, 480.0f));
  }

  SPRITE *heroAfterSetup() {
    // The setup hands the hero to player 0 and puts the character, the vest and the gun on it.
    SPRITE *found = nullptr;
    for (int i = 0; i < 200 && !found; ++i) {
      frame();
      found = hero();
    }
    return found;
  }
};

TEST_F(CoopLevel, HeroesGoWithTheLevelWhileItsScriptAnswersTheirItems) {
  SPRITE *const hero = heroAfterSetup();
  ASSERT_NE(hero, nullptr) << log.text();
  for (int i = 0; i < 30; ++i)
    frame();
  ASSERT_EQ(hero->vid->layer, 15) << "the hero's PNG image draws outside the grid at engine version 15";
  // Without a lobby the level's login is refused: records before the end are not this test's.
  const int playing = log.countPrefix("", core::LOG_ERROR);

  map->release(true);
  map.reset();
  EXPECT_EQ(log.countPrefix("", core::LOG_ERROR), playing) << log.text();
  EXPECT_FALSE(log.has("Missing SAVE funcName")) << log.text();
}

// The menu layer draws its sprites by height, lowest first, one height after another: the heads-up lines stand
// higher than every sprite of the level there, so they are drawn last, over the heroes, enemies and shots that
// pass under them. (Without a session the waves are held: the hero, its gun and the stall are the level's.)
TEST_F(CoopLevel, HeadsUpLinesAreDrawnOverEverySpriteOfTheLevel) {
  constexpr int TextFont = 23; // the heads-up lines' font image
  constexpr int Hero = 2;
  ASSERT_NE(heroAfterSetup(), nullptr) << log.text();
  for (int i = 0; i < 30; ++i)
    frame();
  // The layer's draw order: the non-grid list from its end.
  const BaseSpriteList<0> &list = MAP::collector->nonGrid;
  float highestOfLevel = -1e9f, lowestLine = 1e9f;
  int lastOfLevel = -1, firstLine = -1, lines = 0, heroes = 0, drawn = 0;
  for (int i = list.size() - 1; i >= 0; --i, ++drawn) {
    const SPRITE *s = list[i];
    if (!s || !s->vid || (s->vid->layerMask & 0x20)) {
      if (s && s->vid && s->vid->nVid == TextFont) {
        ++lines;
        lowestLine = std::min(lowestLine, s->GetZ());
        if (firstLine < 0)
          firstLine = drawn;
      }
      continue;
    }
    heroes += s->vid->nVid == Hero;
    highestOfLevel = std::max(highestOfLevel, s->GetZ());
    lastOfLevel = drawn;
  }
  ASSERT_EQ(lines, 3) << "the heads-up lines in the menu layer";
  ASSERT_GT(heroes, 0) << "the hero in the menu layer";
  EXPECT_GT(lowestLine, highestOfLevel) << "the lines stand in a height group above the level's sprites";
  EXPECT_GT(firstLine, lastOfLevel) << "the lines are drawn after every sprite of the level";
}

// The level with a session whose lobby answers nothing of itself: what the level asks of it is counted.
class CoopLevelInLobby : public CoopLevel {
protected:
  static constexpr int BackAction = 8;

  void SetUp() override {
    session = std::make_unique<multiplayer::Session>();
    CoopLevel::SetUp();
  }
  void TearDown() override {
    if (map)
      map->release(true);
    map.reset();
    session.reset();
  }

  // Frames, with the session's events run as the map's tact runs them, until `done` or 300 frames.
  bool framesUntil(const std::function<bool()> &done) {
    for (int i = 0; i < 300 && !done(); ++i) {
      map->tasks.run(*map->script);
      frame();
    }
    return done();
  }

  // Esc for one frame: the script loads the main menu.
  void pressBack() {
    map->gameInput().actionStates().setState(BackAction, true);
    frame();
    map->gameInput().actionStates().setState(BackAction, false);
    frame();
  }

  // The level loaded once more, in place of the main menu the script asked for.
  void startAgain() {
    ASSERT_TRUE(map->stateFlags & MAP::LoadPending);
    map->stateFlags &= ~MAP::LoadPending;
    map->load("maps\\level.map");
    for (int i = 0; i < 100 && !map->mapLoader->loaded; ++i)
      map->mapLoader->tick();
    ASSERT_TRUE(map->isMapLoaded()) << log.text();
  }

  test::FakeLobbyNetwork network{false};
  std::unique_ptr<multiplayer::Session> session;
};

// The first start asks for a room once the lobby knows the player; a start with the lobby still open from
// the game before asks at once, as there is no new login. Esc leaves the room each time.
TEST_F(CoopLevelInLobby, EveryStartAsksForARoomAndEscLeavesIt) {
  // The heads-up line the level shows as it starts, until the game with the other player starts; the level
  // reads Esc once it has set itself up.
  static constexpr const char *FirstLine = "Waiting for the other player";
  const auto setUp = [&] { return map->script->GetVariableStr("started") == STRING("1"); };
  test::FakeLobby &lobby = network.lobby(0);
  ASSERT_TRUE(framesUntil([&] { return log.has("Coop: level ready"); })) << log.text();
  EXPECT_EQ(lobby.opens, 0) << "no room before the login";
  lobby.lobbyOpen = true;
  session->listeners().onSelfReady();
  ASSERT_TRUE(framesUntil([&] { return lobby.opens == 1; })) << "the room asked for at the login\n" << log.text();
  ASSERT_TRUE(framesUntil([&] { return log.has(FirstLine) && setUp(); })) << "the level running\n" << log.text();
  EXPECT_EQ(lobby.closes, 0);
  pressBack();
  ASSERT_TRUE(log.has("Demo: back to the menu")) << log.text();
  EXPECT_EQ(lobby.closes, 1) << "Esc leaves the room";

  const int shown = log.count(FirstLine);
  ASSERT_NO_FATAL_FAILURE(startAgain());
  ASSERT_TRUE(framesUntil([&] { return lobby.opens == 2; })) << "the room asked for at the new start\n" << log.text();
  ASSERT_TRUE(framesUntil([&] { return log.count(FirstLine) > shown && setUp(); })) << "the level running\n"
                                                                                    << log.text();
  pressBack();
  ASSERT_EQ(log.count("Demo: back to the menu"), 2) << log.text();
  EXPECT_EQ(lobby.closes, 2) << "Esc leaves the new room";
  EXPECT_EQ(lobby.opens, 2);
}

// Whatever the session or the lobby announces (the end of the lobby sends the squad, an invitation may come
// at any time), the level has a function for it: no event the engine sends is missing from the script.
TEST_F(CoopLevelInLobby, EverySessionAndLobbyEventFindsItsFunction) {
  ASSERT_TRUE(framesUntil([&] { return log.has("Coop: level ready"); })) << log.text();
  for (const STRING *name : core::names::script_calls::sessionEvents)
    EXPECT_GE(map->script->getFunctionIndex(*name, false), 0) << "no function \"" << name->c_str() << "\"";

  multiplayer::detail::SessionEventListener &events = session->listeners();
  const STRING text("x");
  events.onSessionCreated(1);
  events.onSessionOpened(false);
  events.onParticipantJoined(1, false, true);
  events.onParticipantSyncTimeout(1);
  events.onSessionError(7);
  events.onRoomInvitation(true);
  events.onRoomInvitationCanceled(false);
  events.onFriendOffer(2);
  events.onFriendsUpdated(3);
  events.onSearchResults(text, 4);
  events.onNicknameChanged(true);
  events.onSelfReady();
  events.onFriendStatusChanged(5);
  events.onHostChanged(0, 1);
  events.onSquadChanged();
  events.onSquadRequest();
  events.onJoinRoomStatus(text, true);
  events.onSpecifyRoomRequest(text, text);
  events.onParticipantLeft(1);
  events.onSessionClosed();
  ASSERT_TRUE(framesUntil([&] { return log.has("Coop: multiplayer_session_closed"); })) << log.text();
  EXPECT_FALSE(log.has("Can't find function")) << log.text();
  for (const char *line :
       {"Coop: multiplayer_squad_changed ()", "Coop: multiplayer_squad_request ()",
        "Coop: multiplayer_search_results (x, 4)", "Coop: multiplayer_session_specify_room_request (x, x)",
        "Coop: multiplayer_session_participant_sync_timeout (1)"})
    EXPECT_TRUE(log.has(line)) << line << "\n" << log.text();
}

// A player alone in its room is told that it waits, from the level's start through the room until the game
// with the other player starts; from then on the line is the level's own, the first wave coming.
TEST_F(CoopLevelInLobby, TheHeadsUpLineSaysItWaitsForTheOtherPlayerUntilTheGameStarts) {
  static constexpr const char *Waiting = "Waiting for the other player";
  const auto line = [&] { return std::string(map->script->GetVariableStr("hudText").c_str()); };
  test::FakeLobby &lobby = network.lobby(0);
  ASSERT_TRUE(framesUntil([&] { return log.has("Coop: level ready"); })) << log.text();
  EXPECT_EQ(line(), Waiting) << "before the login";
  lobby.lobbyOpen = true;
  session->listeners().onSelfReady();
  ASSERT_TRUE(framesUntil([&] { return lobby.opens == 1; })) << log.text();
  session->listeners().onSessionOpened(false);
  ASSERT_TRUE(framesUntil([&] { return log.has("Coop: multiplayer_session_opened (0)"); })) << log.text();
  for (int i = 0; i < 100; ++i)
    frame();
  EXPECT_EQ(line(), Waiting) << "in the room, the other player not there";
  EXPECT_FALSE(log.has("Wave 1 of 3 is coming")) << "no wave comes before the game starts\n" << log.text();

  session->listeners().onSessionOpened(true);
  ASSERT_TRUE(framesUntil([&] { return log.has("Coop: multiplayer_session_opened (1)"); })) << log.text();
  frame();
  EXPECT_EQ(line(), "Wave 1 of 3 is coming   coins: 0") << "the game has started";
  EXPECT_EQ(log.count(std::string("Coop: hud ")), 2) << "the waiting line, then the first wave's";
}

// Where the co-op heroes stop the enemies. The host moves every enemy: its enemies stop beside the other player's
// hero as beside its own, though the replication makes that hero with its image's class alone. The guest's
// enemies are the host's replicas, set down where the host has them: one set down on the guest's hero is left
// there, never pushed off it, so that both games show it in one place.
class CoopHeroes : public CoopLevelInLobby, public ::testing::WithParamInterface<bool> {
protected:
  static constexpr int HeroImage = 2;
  static constexpr int EnemyImage = 5;

  void SetUp() override {
    CoopLevelInLobby::SetUp();
    // The session's local player, before any room, is the host unless the lobby names another one.
    if (!GetParam())
      network.lobby(0).host = 0;
    ASSERT_TRUE(framesUntil([&] { return log.has("Coop: level ready") && hero(); })) << log.text();
    // The walkers' pictures, as the game loads them when it first draws them: their frames become their boxes.
    for (const int image : {HeroImage, EnemyImage})
      map->vids[image]->Load(nullptr);
    frame();
  }

  SPRITE *enemyAt(const VECTOR &p) {
    SPRITE *const e = map->CreateSprite(EnemyImage, p, ANGLE(0), nullptr);
    EXPECT_NE(e, nullptr);
    return e;
  }
};

TEST_P(CoopHeroes, EnemiesStopBesideTheOtherHeroOnTheHostAndStayWhereTheHostSetsThemOnTheGuest) {
  SPRITE *const own = hero();
  if (GetParam()) {
    // The other player's hero, as the replication makes it on the host, 120 units aside; an enemy walks at it.
    const VECTOR other{own->position.x + 120.0f, own->position.y, 0.0f};
    SPRITE *const replica = map->CreateSprite(HeroImage, other, ANGLE(0), nullptr);
    ASSERT_NE(replica, nullptr);
    frame();
    SPRITE *const e = enemyAt(VECTOR{other.x + 160.0f, other.y, 0.0f});
    ASSERT_NE(e, nullptr);
    e->Action(ACT_MOVE_TO_POINT, int(other.x), int(other.y), 0);
    int onIt = 0;
    for (int i = 0; i < 300; ++i) {
      frame();
      onIt += replica->OverlapsVidAt(e->vid, e->position, e->direction) ? 1 : 0;
    }
    EXPECT_EQ(onIt, 0) << "the enemy stands at (" << e->position.x << ", " << e->position.y
                       << ") on the other hero at (" << other.x << ", " << other.y << ")";
    EXPECT_LT(e->position.x - other.x, 80.0f) << "the enemy came beside the other hero";
    return;
  }
  // A replica set down on the guest's own hero, and its next small step.
  const VECTOR on{own->position.x + 20.0f, own->position.y, 0.0f};
  SPRITE *const e = enemyAt(on);
  ASSERT_NE(e, nullptr);
  e->Action(ACT_MOVE_TO_POINT, int(on.x) + 4, int(on.y), 0);
  for (int i = 0; i < 30; ++i)
    frame();
  EXPECT_LT(std::fabs(e->position.x - on.x), 8.0f) << "the enemy set down at (" << on.x << ", " << on.y
                                                   << ") stands at (" << e->position.x << ", " << e->position.y << ")";
  EXPECT_LT(std::fabs(e->position.y - on.y), 8.0f);
}

INSTANTIATE_TEST_SUITE_P(Coop, CoopHeroes, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "Host" : "Guest"); });

// Where the other player's hero (B) stands or walks, from the host's hero (A).
struct OtherHero {
  const char *name;
  float dx, dy; // B standing here; walking round A when `walks`
  bool walks;
};

// A game of the co-op level in a session on one clock of 16 ms frames, the other player there too.
class CoopGame : public CoopLevelInLobby {
protected:
  static constexpr int HeroImage = 2;
  static constexpr int EnemyImage = 5;
  static constexpr int Frame = 16;

  void SetUp() override {
    multiplayer::Session::clock = [] { return MAP::tickClock; };
    CoopLevelInLobby::SetUp();
  }
  void TearDown() override {
    CoopLevelInLobby::TearDown();
    multiplayer::Session::clock = &utils::timeFromStartup;
  }

  // The session of this game: `local` is this player, 0 the host; the other player has joined too.
  void join(std::uint8_t local) {
    network.lobby(local).host = 0;
    session->onParticipantJoined({0, true, local == 0});
    session->onParticipantJoined({1, false, local == 1});
  }

  // The game until the game with the other player has started (the hero handed over again, which registers
  // it for the other game).
  void startGame() {
    ASSERT_TRUE(framesUntil([&] { return log.has("Coop: level ready") && hero(); })) << log.text();
    for (const int image : {HeroImage, EnemyImage})
      map->vids[image]->Load(nullptr);
    session->listeners().onSessionOpened(true);
    // The event's frame and one more, in which the level hands its hero over again.
    int sinceStart = 0;
    for (int i = 0; i < 100 && sinceStart < 2; ++i) {
      netFrame([] {});
      sinceStart += log.has("Coop: multiplayer_session_opened (1)") ? 1 : 0;
    }
    ASSERT_TRUE(log.has("Coop: multiplayer_session_opened (1)")) << log.text();
    MAP::collector->gameMode = 2;
    MAP::collector->remoteParticipants = {std::uint8_t(1 - session->localIndex())};
  }

  // One frame as the map's tact runs it for a game in a session: the events, what `arrive` brings in (before
  // the replication's input), the script and every sprite, then the replication's output.
  void netFrame(const std::function<void()> &arrive) {
    MAP::previousGameClock = MAP::gameClock;
    MAP::gameClock += Frame;
    MAP::tickClock = MAP::gameClock;
    map->netSyncActive = true;
    map->participantIndexes = {0, 1};
    map->updateParticipantPositions();
    map->tasks.run(*map->script);
    arrive();
    MAP::collector->inTact();
    tactScriptAndSprites();
    MAP::collector->outTact();
  }

  core::Registry registry{[](core::Registry *owner) { return std::make_unique<core::MemoryRegistryPrivate>(owner); }};
};

// Both games of the co-op level, one after the other in this process, on one clock of 16 ms frames: first the
// host's, with B's hero as the replication makes it there from B's updates; then the guest's, where B walks the
// same way and the host's Ticks of each frame arrive at the start of the next one, as over a quick network.
class CoopTwoGames : public CoopGame, public ::testing::WithParamInterface<OtherHero> {
protected:
  // B's handle in the host's game, as B's game would have named its hero.
  static constexpr std::uint32_t OtherHandle = 10;
  // How far a replica may stand from the host's enemy: the enemy's 55 units a second for 100 ms, and 2 units.
  static constexpr float Reach = 55.0f * 0.1f + 2.0f;
  // Frames each game plays once the game with the other has started.
  static constexpr int Frames = 1000;
  static constexpr int Crowd = 6;
  // When B comes to its spot beside A, the enemies standing at theirs.
  static constexpr int ComeAt = 600;
  // A hero walking 2 units a frame passes an enemy (the two boxes 48 wide) in 48 frames.
  static constexpr int PassFrames = 60;
  // A replica shows the host's enemy as the last Tick had it: one every 50 ms of the clock (four frames), which
  // arrives a frame later. One apart from wherever the host's enemy stood over that long (a step that only this
  // game took) for as long again is a fault.
  static constexpr int TickFrames = 5;
  static constexpr int ApartFrames = 4;

  // B's place in frame f, from A's.
  VECTOR otherAt(const VECTOR &a, int f) const {
    const OtherHero &c = GetParam();
    if (!c.walks) {
      // Away from A until the enemies have come, then in a straight line to its spot, where it stays.
      const float away =
          std::max(1.0f, 3.0f - 2.0f * float(std::max(0, f - ComeAt)) / std::hypot(2.0f * c.dx, 2.0f * c.dy));
      return VECTOR{a.x + away * c.dx, a.y + away * c.dy, 0.0f};
    }
    // Round A on a rectangle outside the places beside it, 2 units a frame, clockwise from its upper right corner.
    const float w = 2.0f * c.dx, h = 2.0f * c.dy, lap = 2.0f * (w + h);
    float d = std::fmod(2.0f * float(f), lap);
    const VECTOR corner{a.x + c.dx, a.y - c.dy, 0.0f};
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

  // The living enemies of this game by their handle in the host's game: its own there, the replicas here.
  std::map<std::uint32_t, SPRITE *> enemies() const {
    std::map<std::uint32_t, SPRITE *> out;
    SPRITE_COLLECTOR &net = *MAP::collector;
    for (const auto &[sprite, info] : net.spriteInfos)
      if (sprite && sprite->vid && sprite->vid->nVid == EnemyImage && info.owner == 0 && sprite->GetAnimation() < 15)
        out[info.handle] = sprite;
    return out;
  }

  // Frames in a row each enemy has overlapped a hero: one overlapping longer than a walking hero takes to pass
  // it stands on the hero. Counted with a line for the first few. In the guest's game an enemy may stand as far
  // into a hero as a replica may stand from the host's enemy (`depth`).
  struct OnHeroes {
    const char *game;
    float depth;
    std::map<std::pair<std::uint32_t, const SPRITE *>, int> streak;
    int on = 0;
    void look(const std::map<std::uint32_t, SPRITE *> &found, std::initializer_list<const SPRITE *> heroes, int f) {
      std::map<std::pair<std::uint32_t, const SPRITE *>, int> next;
      for (const auto &[handle, e] : found)
        for (const SPRITE *h : heroes) {
          if (!h || std::fabs(e->position.x - h->position.x) >= h->vid->halfSize[0] + e->vid->halfSize[0] - depth ||
              std::fabs(e->position.y - h->position.y) >= h->vid->halfSize[1] + e->vid->halfSize[1] - depth)
            continue;
          const int n = next[{handle, h}] = streak[{handle, h}] + 1;
          if (n == PassFrames + 1 && on++ < 5)
            ADD_FAILURE() << game << " frame " << f << ": enemy " << handle << " at (" << e->position.x << ", "
                          << e->position.y << ") on the hero at (" << h->position.x << ", " << h->position.y << ") for "
                          << n << " frames";
        }
      streak = std::move(next);
    }
  };
};

TEST_P(CoopTwoGames, EnemiesStopBesideBothHeroesAndEveryReplicaStandsWhereTheHostsEnemyStands) {
  // The host's game.
  join(0);
  ASSERT_NO_FATAL_FAILURE(startGame());
  SPRITE *const a = hero();
  const VECTOR a0 = a->position;
  multiplayer::game::CreateManSprite other;
  MAP::collector->fillCreateManSprite(other, a, OtherHandle);
  multiplayer::game::BaseSprite &otherBase =
      *other.mutable_man()->mutable_create_sprite()->mutable_detailed()->mutable_base();
  otherBase.set_handle(OtherHandle);
  // What B's game sends of B's hero in frame f.
  const auto otherUpdate = [&](int f) {
    const VECTOR at = otherAt(a0, f);
    otherBase.set_x(std::int32_t(at.x));
    otherBase.set_y(std::int32_t(at.y));
    otherBase.set_pf_speed(0);
    if (f == 0)
      MAP::collector->applyCreateManSprite(other, 1, MAP::gameClock, false);
    else
      MAP::collector->applyManSprite(other.man(), 1, MAP::gameClock, nullptr);
  };
  // More enemies than the wave's, from all round, so that every place beside A is wanted and some wait.
  for (int k = 0; k < Crowd; ++k) {
    const float turn = 6.2831853f * (float(k) + 0.5f) / float(Crowd);
    SPRITE *const e = map->CreateSprite(
        EnemyImage, VECTOR{a0.x + 330.0f * std::cos(turn), a0.y + 250.0f * std::sin(turn), 0.0f}, ANGLE(0), nullptr);
    ASSERT_NE(e, nullptr);
    e->Action(119, 1, 0, 0); // its own path finding, as the wave's have
  }
  std::vector<std::vector<std::vector<std::uint8_t>>> ticks(Frames);
  std::vector<std::map<std::uint32_t, VECTOR>> hostEnemies(Frames);
  std::size_t taken = 0;
  OnHeroes onHost{"host", 0.0f, {}, 0};
  int seen = 0;
  const std::uint32_t firstClock = MAP::gameClock;
  for (int f = 0; f < Frames; ++f) {
    netFrame([&] { otherUpdate(f); });
    SPRITE *const b = MAP::collector->findRemoteSprite(OtherHandle, 1);
    ASSERT_NE(b, nullptr) << "B's hero in the host's game";
    const auto found = enemies();
    seen = std::max(seen, int(found.size()));
    onHost.look(found, {a, b}, f);
    for (const auto &[handle, e] : found)
      hostEnemies[std::size_t(f)][handle] = e->position;
    session->waitUntilSent();
    const auto sent = network.lobby(0).sent();
    for (; taken < sent.size(); ++taken)
      if (sent[taken].index == 1)
        ticks[std::size_t(f)].push_back(sent[taken].bytes);
  }
  EXPECT_EQ(onHost.on, 0) << "enemies on a hero in the host's game";
  EXPECT_GT(seen, 0) << "no wave came\n" << log.text();

  // The guest's game.
  map->release(true);
  map.reset();
  session.reset();
  session = std::make_unique<multiplayer::Session>();
  ASSERT_NO_FATAL_FAILURE(startWritten(720.0f, 480.0f));
  join(1);
  ASSERT_NO_FATAL_FAILURE(startGame());
  SPRITE *const b = hero();
  MAP::gameClock = MAP::previousGameClock = firstClock;
  OnHeroes onGuest{"guest", Reach, {}, 0};
  std::map<std::uint32_t, int> apartFor;
  int apart = 0, compared = 0;
  for (int f = 0; f < Frames; ++f) {
    netFrame([&] {
      b->SetCoor(otherAt(a0, f), false);
      if (f > 0)
        for (const auto &bytes : ticks[std::size_t(f - 1)])
          session->onParticipantData(0, bytes.data(), std::uint32_t(bytes.size()));
    });
    SPRITE *const replicaOfA = MAP::collector->participantSprite(0);
    const auto found = enemies();
    onGuest.look(found, {replicaOfA, b}, f);
    for (const auto &[handle, e] : found) {
      if (!hostEnemies[std::size_t(f)].count(handle))
        continue;
      // Where the host's enemy stood in this frame or one of those whose Tick may not have come yet.
      float d = std::numeric_limits<float>::max();
      VECTOR nearest;
      for (int g = std::max(0, f - TickFrames); g <= f; ++g)
        if (const auto host = hostEnemies[std::size_t(g)].find(handle); host != hostEnemies[std::size_t(g)].end()) {
          const float dg =
              std::max(std::fabs(e->position.x - host->second.x), std::fabs(e->position.y - host->second.y));
          if (dg < d) {
            d = dg;
            nearest = host->second;
          }
        }
      ++compared;
      int &n = apartFor[handle];
      n = d > Reach ? n + 1 : 0;
      if (n == ApartFrames && apart++ < 5)
        ADD_FAILURE() << "frame " << f << ": replica " << handle << " at (" << e->position.x << ", " << e->position.y
                      << "), the host's enemy at (" << nearest.x << ", " << nearest.y << ") or nearer to it";
    }
  }
  EXPECT_EQ(onGuest.on, 0) << "enemies on a hero in the guest's game";
  EXPECT_GT(compared, Frames) << "replicas compared with the host's enemies";
  EXPECT_EQ(apart, 0) << "replicas away from the host's enemies";
}

INSTANTIATE_TEST_SUITE_P(Coop, CoopTwoGames,
                         ::testing::Values(OtherHero{"Left", -51.0f, 30.0f, false},
                                           OtherHero{"Right", 51.0f, -30.0f, false},
                                           OtherHero{"Above", 10.0f, -62.0f, false},
                                           OtherHero{"Below", -10.0f, 62.0f, false},
                                           OtherHero{"Round", 110.0f, 125.0f, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Enemies that the host's hero (A) stands on: where the hero stopped on them, at the field's edges and corners,
// under a house, beside another enemy, two on one spot, or after the hero walked up the left edge into the corner
// with two enemies in its way.
struct StandingOnEnemies {
  const char *name;
  VECTOR a; // A's spot (from the first house of the level when `byHouse`)
  bool byHouse;
  std::vector<VECTOR> enemies; // from A's spot
  std::vector<VECTOR> walk;    // A walks from its spot to these points, 2 units a frame, then stands
};

class CoopStepOff : public CoopGame, public ::testing::WithParamInterface<StandingOnEnemies> {
protected:
  static constexpr int HouseImage = 7, TreeImage = 8;

  std::vector<SPRITE *> spritesOf(int image) const {
    std::vector<SPRITE *> found;
    SPRITE_COLLECTOR::RectCursor cursor;
    for (SPRITE *s = MAP::collector->FindFirstInRect(0.0f, 0.0f, 2048.0f, 1536.0f, &cursor); s;
         s = MAP::collector->FindNextInRect(&cursor))
      if (s->vid && s->vid->nVid == image && std::find(found.begin(), found.end(), s) == found.end())
        found.push_back(s);
    return found;
  }

  static bool overlap(const SPRITE *p, const SPRITE *q) {
    return std::fabs(p->position.x - q->position.x) < p->vid->halfSize[0] + q->vid->halfSize[0] &&
           std::fabs(p->position.y - q->position.y) < p->vid->halfSize[1] + q->vid->halfSize[1];
  }

  static std::string where(const SPRITE *s) {
    return "(" + std::to_string(s->position.x) + ", " + std::to_string(s->position.y) + ")";
  }
};

// An enemy that a hero is on steps off, to where an enemy may stand: on no other enemy and no hero, in no hedge,
// house or tree.
TEST_P(CoopStepOff, AnEnemyAHeroIsOnStepsOffWhereAnEnemyMayStand) {
  const StandingOnEnemies &c = GetParam();
  join(0);
  ASSERT_NO_FATAL_FAILURE(startGame());
  SPRITE *const a = hero();
  std::vector<SPRITE *> obstacles = spritesOf(HouseImage);
  for (SPRITE *t : spritesOf(TreeImage))
    obstacles.push_back(t);
  VECTOR spot = c.a;
  if (c.byHouse) {
    const std::vector<SPRITE *> houses = spritesOf(HouseImage);
    ASSERT_FALSE(houses.empty());
    spot = VECTOR{houses[0]->position.x + c.a.x, houses[0]->position.y + c.a.y, 0.0f};
  }
  const auto put = [&](const VECTOR &p) {
    MAP::collector->ChangeCoor(a, p);
    a->position = p;
  };
  put(spot);
  netFrame([] {});
  std::vector<SPRITE *> placed;
  for (const VECTOR &d : c.enemies) {
    SPRITE *const e = map->CreateSprite(EnemyImage, VECTOR{spot.x + d.x, spot.y + d.y, 0.0f}, ANGLE(0), nullptr);
    ASSERT_NE(e, nullptr);
    placed.push_back(e);
  }
  // Every frame: no enemy in the hedge, a house or a tree.
  std::string misplaced;
  const auto frame = [&] {
    netFrame([] {});
    for (std::size_t i = 0; i < placed.size() && misplaced.empty(); ++i) {
      SPRITE *const e = placed[i];
      if (!map->fitsHeightGrid(e->vid, e->position, e->direction))
        misplaced = "enemy " + std::to_string(i) + " in the hedge at " + where(e);
      for (SPRITE *o : obstacles)
        if (misplaced.empty() && o->OverlapsVidAt(e->vid, e->position, e->direction))
          misplaced = "enemy " + std::to_string(i) + " at " + where(e) + " in the house or tree at " + where(o);
    }
  };
  for (const VECTOR &to : c.walk)
    while (a->position.x != to.x || a->position.y != to.y) {
      const float dx = std::clamp(to.x - a->position.x, -2.0f, 2.0f),
                  dy = std::clamp(to.y - a->position.y, -2.0f, 2.0f);
      put(VECTOR{a->position.x + dx, a->position.y + dy, 0.0f});
      frame();
    }
  // The hero stands a second.
  for (int i = 0; i < 60; ++i)
    frame();
  EXPECT_EQ(misplaced, "");
  std::vector<SPRITE *> enemies;
  for (SPRITE *e : placed)
    if (!e->IsDying())
      enemies.push_back(e);
  ASSERT_EQ(enemies.size(), c.enemies.size());
  for (std::size_t i = 0; i < enemies.size(); ++i) {
    SPRITE *const e = enemies[i];
    EXPECT_FALSE(overlap(a, e)) << "enemy " << i << " at " << where(e) << " on the hero at " << where(a);
    for (std::size_t j = i + 1; j < enemies.size(); ++j)
      EXPECT_FALSE(overlap(e, enemies[j]))
          << "enemies " << i << " and " << j << " at " << where(e) << " and " << where(enemies[j]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Coop, CoopStepOff,
    ::testing::Values(
        StandingOnEnemies{"OnTheHero", {1024.0f, 844.0f, 0.0f}, false, {{42.0f, 0.0f, 0.0f}}, {}},
        StandingOnEnemies{
            "NearSideTaken", {1024.0f, 844.0f, 0.0f}, false, {{42.0f, 0.0f, 0.0f}, {100.0f, 0.0f, 0.0f}}, {}},
        StandingOnEnemies{
            "TwoOnOneSpot", {1024.0f, 844.0f, 0.0f}, false, {{40.0f, 4.0f, 0.0f}, {40.0f, 4.0f, 0.0f}}, {}},
        StandingOnEnemies{"RightEdge", {1946.0f, 844.0f, 0.0f}, false, {{42.0f, 0.0f, 0.0f}}, {}},
        StandingOnEnemies{"BottomEdge", {1024.0f, 1422.0f, 0.0f}, false, {{0.0f, 50.0f, 0.0f}}, {}},
        StandingOnEnemies{
            "TopLeftCorner", {53.0f, 209.0f, 0.0f}, false, {{40.0f, 10.0f, 0.0f}, {10.0f, 50.0f, 0.0f}}, {}},
        // Left of a house, the enemy on the hero's house side, a step short of the house.
        StandingOnEnemies{"ByAHouse", {-104.0f, 0.0f, 0.0f}, true, {{42.0f, 0.0f, 0.0f}}, {}},
        StandingOnEnemies{"UpTheLeftEdge",
                          {60.0f, 700.0f, 0.0f},
                          false,
                          {{0.0f, -200.0f, 0.0f}, {4.0f, -300.0f, 0.0f}},
                          {{60.0f, 209.0f, 0.0f}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
