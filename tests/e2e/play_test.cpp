// The demo played to its end as a player plays it: once with keyboard and pointer, once with a joystick.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "demo_colours.h"
#include "democontent/demo_content.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string playTitle = "Korvane demo play";

// Loose colour classes: lighting and blending shift the drawn colours, their kind stays.
using colours::enemyRed;
using colours::heroBlue;
bool groundGreen(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return g >= 60 && g > r + 15 && g > b + 15;
}
// Grass under a lamp's light: greener and brighter than any unlit grass (a few tree centres come close).
bool litGround(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return g >= 180 && g > r + 60 && g > b + 100;
}

// Where the screenshot shows enemies: the window's pixels of the enemies' colour class.
std::vector<bool> enemyPixels(const Picture &shot, int w, int h) {
  std::vector<bool> mask(std::size_t(w) * std::size_t(h));
  for (int y = 0; y < std::min(h, shot.height()); ++y)
    for (int x = 0; x < std::min(w, shot.width()); ++x)
      mask[std::size_t(y) * std::size_t(w) + std::size_t(x)] = enemyRed(shot.at(x, y));
  return mask;
}

int countOf(const std::vector<bool> &mask) { return int(std::count(mask.begin(), mask.end(), true)); }

int differing(const std::vector<bool> &a, const std::vector<bool> &b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
    n += a[i] != b[i] ? 1 : 0;
  return n;
}

int occurrences(const std::string &text, const std::string &part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++n;
  return n;
}

const std::vector<std::string> demoKeys = {"demo.menu.start", "demo.hero.moved", "demo.hero.turned",
                                           "demo.hero.fired", "demo.enemy.hurt", "demo.enemy.killed",
                                           "demo.wave",       "demo.closing",    "aim.enabled"};

class Play : public ::testing::Test {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    democontent::Options options;
    options.title = playTitle;
    options.config = {{"common/SettingsKey", settingsKeyText()}};
    ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  }

  // Checks a screenshot taken while a wave is on: ground all over, the hero where the camera
  // holds it (the middle), enemies somewhere, the lamps' light on the ground.
  void checkLevelShot(const Window &window) {
    const fs::path file = folder.demo() / "screenshot.png";
    ASSERT_TRUE(window.screenshot(file));
    const Picture shot(file);
    ASSERT_TRUE(shot.valid());
    const int w = window.width(), h = window.height();
    EXPECT_GT(shot.count(0, 0, w, h, groundGreen), w * h / 4) << "ground";
    EXPECT_GT(shot.count(w / 2 - 40, h / 2 - 40, 80, 80, heroBlue), 20) << "hero in the middle";
    EXPECT_GT(shot.count(0, 0, w, h, enemyRed), 20) << "enemies";
    // The lamps stand near the hero's start, which the walk out and back keeps close.
    EXPECT_GT(shot.count(0, 0, w, h, litGround), 4000) << "lamp light";
    // Outside the window the root stays white.
    EXPECT_EQ(shot.at(std::min(shot.width() - 1, w + 20), 10), 0xFFFFFFu);
  }

  // The contract's settings agree with what the log says happened.
  void checkStoredProgress(const std::string &log) {
    const auto stored = storedInts(folder.configHome(), demoKeys);
    EXPECT_EQ(stored.at("demo.menu.start"), 1);
    EXPECT_EQ(stored.at("demo.hero.moved"), 1);
    EXPECT_EQ(stored.at("demo.hero.turned"), 1);
    EXPECT_EQ(stored.at("demo.hero.fired"), 1);
    EXPECT_EQ(stored.at("demo.enemy.hurt"), 1);
    EXPECT_EQ(stored.at("demo.closing"), 1);
    EXPECT_EQ(stored.at("demo.enemy.killed"), occurrences(log, "Demo: enemy killed"));
    const std::size_t lastWave = log.rfind("Demo: wave ");
    ASSERT_NE(lastWave, std::string::npos);
    EXPECT_EQ(stored.at("demo.wave"), std::atoi(log.c_str() + lastWave + 11));
    EXPECT_GE(stored.at("demo.wave"), 2) << "more than one wave";
  }

  // The closing text: white letters in the middle of the screen.
  void checkClosingText(const Window &window) {
    const fs::path file = folder.root() / "closing.png";
    ASSERT_TRUE(window.screenshot(file));
    const Picture shot(file);
    ASSERT_TRUE(shot.valid());
    const auto white = [](std::uint32_t c) { return (c >> 16) > 220 && ((c >> 8) & 0xFF) > 220 && (c & 0xFF) > 220; };
    EXPECT_GT(shot.count(window.width() / 2 - 200, window.height() / 2 - 60, 400, 120, white), 100);
  }

  // The log lines in the order a game writes them, up to the last one given.
  static void checkLogOrder(const std::string &log, const std::vector<const char *> &lines) {
    std::size_t at = 0;
    for (const char *line : lines) {
      at = log.find(line, at);
      ASSERT_NE(at, std::string::npos) << line;
    }
  }

  void expectCleanEnd(Game &game, const Window &window) {
    EXPECT_TRUE(window.requestClose());
    EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
    expectNoFaultsAtExit(game);
  }

  // Clicks the start button, under the middle of the main menu, until the level is asked for: the
  // menu shows only once the start map has loaded the images, as a person would click again.
  static bool startFromMenu(Game &game, const Window &window) {
    for (int attempt = 0; attempt < 30; ++attempt) {
      window.click(window.width() / 2, window.height() / 2 + 36);
      if (game.waitForLog("Demo: menu start", 2s))
        return true;
    }
    return false;
  }

  // The start button under the middle of the main menu: its pure white pixels (its frame when lit, the
  // play sign always).
  static int startButtonWhite(const Window &window, const fs::path &file) {
    if (!window.screenshot(file))
      return -1;
    const Picture shot(file);
    return shot.count(window.width() / 2 - 120, window.height() / 2 + 6, 240, 60,
                      [](std::uint32_t c) { return c == 0xFFFFFFu; });
  }

  // Holds the key down until the log holds `line` `times` times, then lets it go. The keys the game
  // reads here count a press once however long it is held; a press and release quicker than a frame
  // of a loaded machine would reach the game as no press at all.
  static bool pressUntil(Game &game, const Window &window, const char *key, const char *line, int times) {
    window.key(key, true);
    const bool seen = game.waitForLog([&](const std::string &log) { return occurrences(log, line) >= times; }, 20s);
    window.key(key, false);
    return seen;
  }

  // Starts the level from the main menu with one arrow key and Enter, as README says, once the menu
  // shows for the `nth` time; the arrow lights the start button. The pointer rests in a corner, on
  // no menu item.
  void startWithKeys(Game &game, const Window &window, const char *arrow, int nth) {
    ASSERT_TRUE(
        game.waitForLog([&](const std::string &log) { return occurrences(log, "Demo: main menu") >= nth; }, 90s))
        << game.log();
    window.pointerTo(window.width() - 4, 4);
    std::this_thread::sleep_for(500ms);
    const int resting = startButtonWhite(window, folder.root() / "menu-resting.png");
    // Held while the screen is looked at until the button shows lit (or the time is up).
    window.key(arrow, true);
    int hovered = resting;
    for (int look = 0; look < 20 && hovered <= resting + 500; ++look) {
      std::this_thread::sleep_for(300ms);
      hovered = startButtonWhite(window, folder.root() / "menu-hovered.png");
    }
    window.key(arrow, false);
    EXPECT_GT(hovered, resting + 500) << "the start button lit while hovered, after " << arrow;
    ASSERT_TRUE(pressUntil(game, window, "Return", "Demo: menu start", nth)) << arrow << " and Enter\n" << game.log();
  }

  // Turns through the eight directions with `press` (x and y of -1, 0 or 1; both 0 to let go), each
  // one out and back, until the goal's log line shows or the time is up; takes the level screenshot once
  // the first enemy is hurt. Walking back faces what follows the hero: an enemy trailing a hero that
  // only walks round a circle stays behind it, outside the aim, for minutes. Out and back also keeps the
  // hero near its start, where the camera holds it in the middle.
  bool playUntil(Game &game, const Window &window, const std::function<void(int, int)> &press, const char *goal) {
    static const int turn[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    // A level that stalls shows no new kill or wave for 200 s. The game's clock takes at most 100 ms a
    // frame, so on a loaded machine the level takes longer than its game time: the wait is for progress.
    auto deadline = std::chrono::steady_clock::now() + 200s;
    int progress = 0;
    bool shot = false;
    while (std::chrono::steady_clock::now() < deadline && game.running()) {
      for (const auto &[x, y] : turn) {
        for (const int way : {1, -1}) {
          press(x * way, y * way);
          std::this_thread::sleep_for(200ms);
        }
        press(0, 0);
      }
      const std::string log = game.log();
      if (const int now = occurrences(log, "Demo: enemy killed") + occurrences(log, "Demo: wave "); now > progress) {
        progress = now;
        deadline = std::chrono::steady_clock::now() + 200s;
      }
      if (!shot && log.find("Demo: enemy hurt") != std::string::npos) {
        shot = true;
        checkLevelShot(window);
      }
      if (log.find(goal) != std::string::npos)
        return shot;
    }
    return false;
  }

  GameFolder folder;
};

const char *const arrows[4] = {"Left", "Up", "Right", "Down"};

TEST_F(Play, KeyboardAndPointerWinTheLevel) {
  Game game(folder, "1000=8;IDOK");
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_TRUE(game.waitForLog("Finished map loading", 60s)) << game.log();
  ASSERT_TRUE(startFromMenu(game, window)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();

  // Hold fire (Space) and walk through the eight directions with the arrow keys, aiming the pointer the
  // same way, so that the hero walks, turns and shoots wherever the enemies come from (the camera keeps
  // the hero in the middle).
  window.key("space", true);
  const bool won = playUntil(
      game, window,
      [&](int x, int y) {
        if (x != 0 || y != 0)
          window.pointerTo(window.width() / 2 + 160 * x, window.height() / 2 + 160 * y);
        window.key(arrows[0], x < 0);
        window.key(arrows[1], y < 0);
        window.key(arrows[2], x > 0);
        window.key(arrows[3], y > 0);
      },
      "Demo: all waves destroyed");
  window.key("space", false);
  ASSERT_TRUE(won) << game.log();
  checkLogOrder(game.log(), {"Demo: menu start", "Demo: wave 1", "Demo: enemy killed", "Demo: all waves destroyed"});
  checkClosingText(window);
  expectCleanEnd(game, window);
  checkStoredProgress(game.log());
}

TEST_F(Play, JoystickWinsTheLevel) {
  const JoystickFile stick(folder.root() / "joystick");
  Game game(folder, "1000=8;IDOK", {{"KORVANE_VIRTUAL_JOYSTICK", stick.path().string()}});
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_TRUE(game.waitForLog("Finished map loading", 60s)) << game.log();
  // The main menu is used with the pointer (the joystick's part is the level).
  ASSERT_TRUE(startFromMenu(game, window)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();

  // Twin sticks: the left one walks, the right one aims and fires; both turn through the eight
  // directions.
  const bool won = playUntil(
      game, window,
      [&](int x, int y) {
        stick.axis(0, x * 32767);
        stick.axis(1, y * 32767);
        stick.axis(2, x * 32767);
        stick.axis(5, y * 32767);
      },
      "Demo: all waves destroyed");
  ASSERT_TRUE(won) << game.log();
  checkLogOrder(game.log(), {"Demo: menu start", "Demo: wave 1", "Demo: enemy killed", "Demo: all waves destroyed"});
  checkClosingText(window);
  expectCleanEnd(game, window);
  checkStoredProgress(game.log());
}

// At 1280 x 1024, the tallest size the start dialog offers: the menu started with keys, the level
// filling the window, Pause holding the world still until the next Pause, Esc back to the main menu,
// which starts the level again.
TEST_F(Play, PauseHoldsTheWorldAndEscLeadsBackToTheMenu) {
  Game game(folder, "1000=5;IDOK");
  ASSERT_TRUE(game.started());
  Window window(playTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_EQ(window.width(), 1280);
  ASSERT_EQ(window.height(), 1024);
  startWithKeys(game, window, "Down", 1);
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();
  // Paused as the first enemies set out from their ring, some 300 units from the hero, which stands:
  // they walk for seconds before they reach it.
  const int w = window.width(), h = window.height();
  const auto shot = [&](const char *name) {
    const fs::path file = folder.root() / name;
    EXPECT_TRUE(window.screenshot(file));
    return Picture(file);
  };
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(pressUntil(game, window, "Pause", "Demo: paused", 1)) << game.log();
  std::this_thread::sleep_for(500ms);
  const Picture first = shot("paused-1.png");
  // Ground to the window's bottom and right edges: the level is larger than the window.
  EXPECT_GT(first.count(0, h - 90, w, 90, groundGreen), w * 90 * 3 / 4) << "ground along the bottom";
  EXPECT_GT(first.count(w - 90, 0, 90, h, groundGreen), h * 90 * 3 / 4) << "ground along the right";
  const auto pausedFirst = enemyPixels(first, w, h);
  std::this_thread::sleep_for(1500ms);
  const auto pausedLater = enemyPixels(shot("paused-2.png"), w, h);
  // The houses' roofs share the enemies' colour class; they stand still anyway. An enemy walking for
  // 1.5 s moves by more than its width, some 200 pixels of its colour.
  ASSERT_GT(countOf(pausedFirst), 20) << "enemies on screen";
  EXPECT_LE(differing(pausedFirst, pausedLater), 30) << "enemies stand still in a pause";

  ASSERT_TRUE(pressUntil(game, window, "Pause", "Demo: resumed", 1)) << game.log();
  std::this_thread::sleep_for(1500ms);
  const auto resumed = enemyPixels(shot("resumed.png"), w, h);
  EXPECT_GT(differing(pausedLater, resumed), 150) << "enemies walk on after the pause";

  ASSERT_TRUE(pressUntil(game, window, "Escape", "Demo: back to the menu", 1)) << game.log();
  startWithKeys(game, window, "Up", 2);
  ASSERT_TRUE(game.waitForLog([](const std::string &log) { return occurrences(log, "Demo: wave 1") == 2; }, 60s))
      << game.log();
  checkLogOrder(game.log(), {"Demo: main menu", "Demo: menu start", "Demo: wave 1", "Demo: paused", "Demo: resumed",
                             "Demo: back to the menu", "Demo: main menu", "Demo: menu start", "Demo: wave 1"});
  EXPECT_EQ(game.log().find("KeyBinder: bind failed"), std::string::npos) << "a map shown again binds no key twice";
  expectCleanEnd(game, window);
}

} // namespace
} // namespace e2e
