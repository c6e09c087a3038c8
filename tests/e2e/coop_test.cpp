// Two games play the demo level together: the test lobby server on loopback, each game in a window of
// its own on the private display, the peers speaking WebRTC. One game is killed mid-game; the other
// plays on.
#include <gtest/gtest.h>

#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "demo_colours.h"
#include "democontent/demo_coop.h"
#include "lobbyserver/server.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

// The session's agreed start: the game clock every participant starts from.
constexpr int StartTime = 3000;

int timesIn(const std::string &text, const std::string &part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

// The numbers of every match of `pattern` in the log, by its first group.
std::vector<int> numbersOf(const std::string &log, const std::string &pattern) {
  std::vector<int> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back(std::atoi((*it)[1].str().c_str()));
  return out;
}

// One "Coop: sample" line of a hero: game time, owner and position.
struct HeroSample {
  int time, owner, x, y;
};

std::vector<HeroSample> heroSamples(const std::string &log) {
  std::vector<HeroSample> out;
  const std::regex re(R"(Coop: sample (\d+) hero owner (-?\d+) x (-?\d+) y (-?\d+))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back({std::atoi((*it)[1].str().c_str()), std::atoi((*it)[2].str().c_str()),
                   std::atoi((*it)[3].str().c_str()), std::atoi((*it)[4].str().c_str())});
  return out;
}

struct Player {
  std::string title;
  int index = -1; // in the room
  GameFolder folder;
  std::unique_ptr<Game> game;
  std::unique_ptr<Window> window;
};

class Coop : public ::testing::Test {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    server =
        std::make_unique<lobbyserver::Server>(lobbyserver::Options{lobby.root().string(), lobbyserver::Face::Lobby});
    a.title = "Korvane co-op A";
    b.title = "Korvane co-op B";
  }

  // Writes the player's folder, starts the game at its place on the display and starts the level from
  // the main menu with a click, as a person would.
  void start(Player &p, int x) {
    democontent::CoopOptions options;
    options.title = p.title;
    options.lobbyUrl = server->url();
    options.authorityFile = server->caFile();
    options.config = {{"common/SettingsKey", settingsKeyText()}};
    ASSERT_EQ(democontent::writeCoop(p.folder.demo().string(), options), "");
    // 720 × 480: two windows side by side on the display.
    p.game = std::make_unique<Game>(p.folder, "1000=9;IDOK");
    ASSERT_TRUE(p.game->started());
    p.window = std::make_unique<Window>(p.title, 90s);
    ASSERT_TRUE(p.window->found()) << p.title << "\n" << p.game->log();
    ASSERT_TRUE(p.window->moveTo(x, 0));
    ASSERT_TRUE(p.game->waitForLog("Demo: main menu", 90s)) << p.game->log();
    bool started = false;
    for (int attempt = 0; attempt < 30 && !started; ++attempt) {
      p.window->click(p.window->width() / 2, p.window->height() / 2 + 36);
      started = p.game->waitForLog("Demo: menu start", 2s);
    }
    ASSERT_TRUE(started) << p.game->log();
    ASSERT_TRUE(p.game->waitForLog("Coop: logged in", 60s)) << p.game->log();
  }

  // A opens the room, B joins it; both reach the started game and see the other's hero.
  void meet() {
    ASSERT_NO_FATAL_FAILURE(start(a, 0));
    // A's room request is in before B logs in, so that A is the room's first member and host.
    ASSERT_TRUE(server->waitFor(
        [](const std::vector<lobbyserver::Connection> &all) {
          for (const auto &frame : all.empty() ? std::vector<std::string>{} : all[0].frames)
            if (frame.find("multiplayer.lobby.protocol.CreateRoom") != std::string::npos)
              return true;
          return false;
        },
        60s));
    ASSERT_NO_FATAL_FAILURE(start(b, 960));
    for (Player *p : {&a, &b}) {
      ASSERT_TRUE(p->game->waitForLog("Coop: multiplayer_session_opened (1)", 90s)) << p->title << "\n"
                                                                                    << p->game->log();
      const std::vector<int> at = numbersOf(p->game->log(), R"(multiplayer_session_opened \(1\) at (\d+))");
      ASSERT_EQ(at.size(), 1u);
      EXPECT_GE(at[0], StartTime) << p->title;
      EXPECT_LT(at[0], StartTime + 1000) << p->title << ": the start is the agreed one";
      const std::vector<int> index =
          numbersOf(p->game->log(), R"(multiplayer_session_opened \(1\) at \d+ index (\d+))");
      ASSERT_EQ(index.size(), 1u);
      p->index = index[0];
    }
    EXPECT_EQ(a.index, 0);
    EXPECT_EQ(b.index, 1);
    // The lobby gave each a player id, which it keeps.
    // Each hero appears in the other's world as a remote sprite of its owner, within a second.
    for (auto [self, other] : {std::pair{&a, &b}, std::pair{&b, &a}}) {
      const std::string line = "Coop: remote hero of " + std::to_string(other->index) + " at ";
      ASSERT_TRUE(self->game->waitForLog(line, 30s)) << self->title << "\n" << self->game->log();
      const std::vector<int> seen = numbersOf(self->game->log(), "remote hero of \\d+ at (\\d+)");
      ASSERT_FALSE(seen.empty());
      const std::vector<int> opened = numbersOf(self->game->log(), R"(multiplayer_session_opened \(1\) at (\d+))");
      EXPECT_LE(seen[0], opened.at(0) + 1000) << self->title;
    }
  }

  // Both heroes in each window: the own one in the middle, where the camera holds it, the other beside it.
  void expectTwoHeroes(Player &p) {
    const fs::path file = p.folder.demo() / "screenshot.png";
    ASSERT_TRUE(p.window->screenshot(file));
    const Picture shot(file);
    ASSERT_TRUE(shot.valid());
    const int x = p.window->x(), y = p.window->y(), w = p.window->width(), h = p.window->height();
    const int middle = shot.count(x + w / 2 - 40, y + h / 2 - 40, 80, 80, colours::heroBlue);
    const int all = shot.count(x, y, w, h, colours::heroBlue);
    // The host's enemies walk up to its hero and may stand on it.
    const int onIt = shot.count(x + w / 2 - 40, y + h / 2 - 40, 80, 80, colours::enemyRed);
    EXPECT_TRUE(middle > 20 || onIt > 20) << p.title << ": the own hero";
    EXPECT_GT(all - middle, 20) << p.title << ": the other's hero";
  }

  // The two heroes walk apart (each window gets its keys while it has the focus).
  void walkApart() {
    for (auto [p, key] : {std::pair{&a, "Left"}, std::pair{&b, "Right"}}) {
      // The pointer rests on the window too: without a window manager the focus may follow it.
      p->window->pointerTo(p->window->width() / 2, p->window->height() / 4);
      ASSERT_TRUE(p->window->focus());
      p->window->key(key, true);
      ASSERT_TRUE(p->game->waitForLog("Demo: hero moved", 20s)) << p->game->log();
      std::this_thread::sleep_for(600ms);
      p->window->key(key, false);
    }
    // The replicas follow within a few of the 50 ms ticks.
    std::this_thread::sleep_for(1s);
  }

  void killGuestAndPlayOn() {
    const std::string before = a.game->log();
    const int wavesBefore = timesIn(before, "Demo: wave ");
    ASSERT_TRUE(b.game->signal(SIGKILL));
    EXPECT_EQ(b.game->wait(10s), 128 + SIGKILL);
    const auto killed = std::chrono::steady_clock::now();
    const std::string left = "Coop: multiplayer_session_participant_left (" + std::to_string(b.index) + ")";
    ASSERT_TRUE(a.game->waitForLog(left, 10s)) << a.game->log();
    EXPECT_LE(std::chrono::steady_clock::now() - killed, 10s);
    EXPECT_NE(a.game->log().find("Multiplayer: Left user with index:" + std::to_string(b.index)), std::string::npos);
    // A plays on: it fires, and the waves go on.
    ASSERT_TRUE(a.window->focus());
    a.window->key("space", true);
    const bool waves =
        a.game->waitForLog([&](const std::string &log) { return timesIn(log, "Demo: wave ") > wavesBefore; }, 60s);
    a.window->key("space", false);
    EXPECT_TRUE(waves) << a.game->log();
    EXPECT_TRUE(a.window->requestClose());
    EXPECT_EQ(a.game->wait(60s), 0) << a.game->stderrText();
    const std::string errors = a.game->stderrText();
    EXPECT_EQ(errors.find("Sanitizer"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("runtime error"), std::string::npos) << errors;
    EXPECT_FALSE(
        storedStrings(a.folder.configHome(), {"self.multiplayer.player-id"}).at("self.multiplayer.player-id").empty());
  }

  // A replica of a hero at rest lies where its owner has it: each sample of the other's hero that falls
  // between two equal samples of the owner's own (same game time on both) is within 2 units of them.
  static int compareRestingReplicas(const Player &self, const Player &owner) {
    const std::vector<HeroSample> own = heroSamples(owner.game->log());
    int compared = 0;
    for (const HeroSample &replica : heroSamples(self.game->log())) {
      if (replica.owner != owner.index)
        continue;
      for (std::size_t i = 0; i + 1 < own.size(); ++i) {
        const HeroSample &before = own[i];
        std::size_t j = i + 1;
        while (j < own.size() && own[j].owner != owner.index)
          ++j;
        if (before.owner != owner.index || j == own.size())
          continue;
        const HeroSample &after = own[j];
        if (before.time > replica.time || after.time < replica.time || before.x != after.x || before.y != after.y)
          continue;
        EXPECT_LE(std::abs(replica.x - before.x), 2) << self.title << " at " << replica.time;
        EXPECT_LE(std::abs(replica.y - before.y), 2) << self.title << " at " << replica.time;
        ++compared;
        break;
      }
    }
    return compared;
  }

  // Every second's traffic to the peer stays within 80 KB.
  static void expectBandwidth(const Player &p) {
    const std::vector<int> out = numbersOf(p.game->log(), R"(Net Packets last second in = \d+, out = (\d+))");
    EXPECT_FALSE(out.empty()) << p.title;
    for (int bytes : out)
      EXPECT_LE(bytes, 81920) << p.title;
  }

  GameFolder lobby;
  std::unique_ptr<lobbyserver::Server> server;
  Player a, b;
};

// The lobby's leave notice tells A that B has gone.
TEST_F(Coop, TwoPlayersMeetAndTheHostPlaysOnWhenTheGuestIsKilled) {
  ASSERT_NO_FATAL_FAILURE(meet());
  ASSERT_NO_FATAL_FAILURE(walkApart());
  expectTwoHeroes(a);
  expectTwoHeroes(b);
  // Samples of both heroes standing still after the walk: two more in each log.
  for (Player *p : {&a, &b}) {
    const std::size_t seen = heroSamples(p->game->log()).size();
    ASSERT_TRUE(p->game->waitForLog([&](const std::string &log) { return heroSamples(log).size() >= seen + 4; }, 30s));
  }
  EXPECT_GT(compareRestingReplicas(a, b) + compareRestingReplicas(b, a), 0) << "replicas compared at rest";
  expectBandwidth(a);
  expectBandwidth(b);
  killGuestAndPlayOn();
}

} // namespace
} // namespace e2e
