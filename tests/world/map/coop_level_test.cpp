// The co-op level (engine version 15), where every PNG image is a layer-15 image: its heroes, enemies and shots
// stand outside the grid, in the menu layer with the heads-up lines. The lines are drawn over all of them, and
// at the end of a game the level's sprites go with the level while its script is still loaded, so that their
// game items' last events (UNSELECT, SAVE) reach the functions the script has for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>

#include "democontent/demo_coop.h"
#include "multiplayer/session.h"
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

} // namespace
