// Paths a player takes again and again: the level started a second time after a cleared wave, fire held and
// let go, keys tapped quicker than a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "democontent/demo_content.h"
#include "support/error_records.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string replayTitle = "Korvane demo replay";

class Replay : public ::testing::Test {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    democontent::Options options;
    options.title = replayTitle;
    options.config = {{"common/SettingsKey", settingsKeyText()}};
    ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  }

  static std::function<bool(const std::string &)> atLeast(const std::string &line, int times) {
    return [line, times](const std::string &log) { return occurrences(log, line) >= times; };
  }

  // Walks out and back through the eight directions until the log holds `goal`; a level that shows no
  // new kill for 200 s has stalled.
  static bool playUntil(Game &game, const Window &window, const char *goal) {
    static const int turn[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};
    auto deadline = std::chrono::steady_clock::now() + 200s;
    int progress = 0;
    while (std::chrono::steady_clock::now() < deadline && game.running()) {
      for (const auto &[x, y] : turn) {
        bool reached = false;
        for (const int way : {1, -1}) {
          walkAndAim(window, x * way, y * way);
          if ((reached = game.waitForLog(goal, 200ms)))
            break;
        }
        walkAndAim(window, 0, 0);
        if (reached)
          return true;
      }
      if (const int now = occurrences(game.log(), "Demo: enemy killed"); now > progress) {
        progress = now;
        deadline = std::chrono::steady_clock::now() + 200s;
      }
    }
    return false;
  }

  // The carbine lies where the log says: the hero walks over to it.
  static bool walkToTheCarbine(Game &game, const Window &window) {
    if (!game.waitForLog("Demo: carbine dropped", 20s))
      return false;
    const auto [x, y] = carbineWay(game.log());
    walkAndAim(window, x, y);
    const bool taken = game.waitForLog("Demo: carbine picked up", 20s);
    walkAndAim(window, 0, 0);
    return taken;
  }

  void expectCleanEnd(Game &game, const Window &window) {
    EXPECT_TRUE(window.requestClose());
    EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
    expectNoFaultsAtExit(game);
    expectNoErrorRecords(game);
  }

  GameFolder folder;
};

// The first wave cleared and the carbine taken, back to the menu and into the level again: the level
// starts as it did the first time.
TEST_F(Replay, LevelStartsAgainAfterAClearedWave) {
  Game game(folder, "1000=8;IDOK");
  ASSERT_TRUE(game.started());
  Window window(replayTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_TRUE(game.waitForLog("Finished map loading", 60s)) << game.log();
  ASSERT_TRUE(startFromMenu(game, window, 1)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();
  window.key("space", true);
  const bool dropped = playUntil(game, window, "Demo: carbine dropped");
  window.key("space", false);
  ASSERT_TRUE(dropped) << game.log();
  ASSERT_TRUE(walkToTheCarbine(game, window)) << game.log();

  ASSERT_TRUE(pressUntil(game, window, "Escape", "Demo: back to the menu", 1)) << game.log();
  ASSERT_TRUE(game.waitForLog(atLeast("Demo: main menu", 2), 90s)) << game.log();
  ASSERT_TRUE(startFromMenu(game, window, 2)) << game.log();
  ASSERT_TRUE(game.waitForLog(atLeast("Demo: wave 1", 2), 90s)) << game.log() << game.stderrText();
  EXPECT_TRUE(game.running());
  expectCleanEnd(game, window);
}

// Fire held with the primary button, then with Space, then with the joystick's aiming stick, and let go: the hero fires
// while it is held and stops once it is let go. The game's frame count record (one every 100 frames) tells that frames
// went by: a hero that fired on alone would fire several times a second.
TEST_F(Replay, FireStopsWhenLetGo) {
  const JoystickFile stick(folder.root() / "joystick");
  Game game(folder, "1000=8;IDOK", {{"KORVANE_VIRTUAL_JOYSTICK", stick.path().string()}});
  ASSERT_TRUE(game.started());
  Window window(replayTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_TRUE(game.waitForLog("Finished map loading", 60s)) << game.log();
  ASSERT_TRUE(startFromMenu(game, window, 1)) << game.log();
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 60s)) << game.log();
  const std::string shot = "[SPRITE] Hero fires";
  // The log from a length on, and a wait for `n` frame count records in it.
  const auto after = [&](std::size_t from) {
    const std::string log = game.log();
    return log.size() > from ? log.substr(from) : std::string();
  };
  const auto framesGoBy = [&](std::size_t from, int n) {
    return game.waitForLog(
        [&](const std::string &log) {
          return occurrences(log.size() > from ? log.substr(from) : std::string(), "Perfomance: Current FPS") >= n;
        },
        90s);
  };
  const std::function<void(bool)> button = [&](bool down) { window.pointerButton(1, down); };
  const std::function<void(bool)> space = [&](bool down) { window.key("space", down); };
  const std::function<void(bool)> aimingStick = [&](bool down) { stick.axis(2, down ? 32767 : 0); };
  for (const auto &[control, hold] :
       {std::pair{"button", button}, std::pair{"space", space}, std::pair{"stick", aimingStick}}) {
    window.pointerTo(window.width() / 2 + 150, window.height() / 2 - 100);
    const int before = occurrences(game.log(), shot);
    hold(true);
    const bool fired = game.waitForLog(atLeast(shot, before + 3), 30s);
    hold(false);
    ASSERT_TRUE(fired) << control << "\n" << game.log();
    // The release reaches the game within a frame or two, and a shot ordered before it may still wait
    // for the gun's reload: from two frame count records on (over 100 frames later) none may come.
    ASSERT_TRUE(framesGoBy(game.log().size(), 2)) << control << "\n" << game.log();
    const std::size_t settled = game.log().size();
    ASSERT_TRUE(framesGoBy(settled, 2)) << control << "\n" << game.log();
    EXPECT_EQ(occurrences(after(settled), shot), 0) << control << "\n" << after(settled);
  }
  expectCleanEnd(game, window);
}

// Keys pressed and let go quicker than a frame (one X request after the other) still count as a press:
// an arrow lights the start button, Enter starts the level.
TEST_F(Replay, TapsShorterThanAFrameCount) {
  Game game(folder, "1000=8;IDOK");
  ASSERT_TRUE(game.started());
  Window window(replayTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  // The keys go to the window under the pointer, which rests in a corner on no menu item.
  ASSERT_TRUE(restPointerOnMenu(game, window)) << game.log();
  const auto tap = [](const char *key) {
    return runOnDisplay({"xdotool", "keydown", "--delay", "0", key, "keyup", "--delay", "0", key}).status == 0;
  };
  // The menu drawn (the start button's play sign shows) takes keys; it reports each change of the hovered
  // item, and one tap of Down lights the start button.
  ASSERT_TRUE(window.waitForShot(
      folder.root() / "menu.png",
      [&](const Picture &shot) {
        return shot.count(window.width() / 2 - 120, window.height() / 2 + 6, 240, 60,
                          [](std::uint32_t c) { return c == 0xFFFFFFu; }) > 0;
      },
      60s))
      << "the main menu drawn";
  const int hovered = occurrences(game.log(), "Menu hover: start");
  ASSERT_TRUE(tap("Down"));
  EXPECT_TRUE(game.waitForLogCount("Menu hover: start", hovered + 1, 20s))
      << "the start button lit after one short tap of Down\n"
      << game.log();
  ASSERT_TRUE(tap("Return"));
  EXPECT_TRUE(game.waitForLog("Demo: menu start", 20s)) << "one short tap of Enter\n" << game.log();
  expectCleanEnd(game, window);
}

} // namespace
} // namespace e2e
