// The demo level's quest and shop as its script plays them, frame by frame on a fixed clock: the quest's lines
// when the level is left and started again, and what the shop's key answers with the stall on screen or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "world/gui/stext.h"
#include "world/map/demo_level_start.h"
#include "world/menu/menu.h"
#include "world/sprite/collector_fixture.h"

namespace {

// The level's actions the script reads, and where the stall stands (the level's middle, 140 right, 100 up).
constexpr int BackAction = 8;
constexpr int ShopAction = 21;
constexpr float StallX = 1024.0f + 140.0f, StallY = 768.0f - 100.0f;

class DemoLevelPlayFixture : public ::testing::Test, public test::DemoLevelWorld {
public:
  // The level loaded once more, in place of the main menu the script asked for, as its start button loads it.
  void startAgain() {
    ASSERT_TRUE(map->stateFlags & MAP::LoadPending);
    map->stateFlags &= ~MAP::LoadPending;
    map->load("maps\\level.map");
    for (int i = 0; i < 100 && !map->mapLoader->loaded; ++i)
      map->mapLoader->tick();
    ASSERT_TRUE(map->isMapLoaded()) << log.text();
  }

  // Frames until the log holds the line `times` times; false after `limitMs` of game time.
  bool runUntil(const std::string &line, int times, std::uint32_t limitMs) {
    for (const std::uint32_t end = MAP::gameClock + limitMs; MAP::gameClock < end;) {
      if (log.count(line) >= times)
        return true;
      frame();
    }
    return log.count(line) >= times;
  }

  // The action is down for one frame.
  void press(int action) {
    map->gameInput().actionStates().setState(action, true);
    frame();
    map->gameInput().actionStates().setState(action, false);
    frame();
  }

  // Frames until the log holds the line `times` times, every enemy of the field struck down as it comes.
  bool downTheWavesUntil(const std::string &line, int times, std::uint32_t limitMs) {
    for (const std::uint32_t end = MAP::gameClock + limitMs; MAP::gameClock < end;) {
      if (log.count(line) >= times)
        return true;
      frame();
      for (SPRITE *enemy : world_test::spritesOf(map->vids[EnemyVid]))
        if (!enemy->IsDying())
          enemy->Action(ACT_DAMAGE, 1000, 0, 0);
    }
    return log.count(line) >= times;
  }
  bool downTheWavesUntilTheCarbineFalls(int times, std::uint32_t limitMs) {
    return downTheWavesUntil("Demo: carbine dropped", times, limitMs);
  }

  // The texts the menu's lines show, each resolved from its source as a draw resolves it.
  std::vector<std::string> linesOnScreen() {
    std::vector<std::string> shown;
    MENU &menu = *map->getMenu();
    for (int i = 0; i < menu.size(); ++i)
      if (auto *line = dynamic_cast<STEXT *>(menu[i])) {
        line->setText(line->sourceText);
        shown.emplace_back(line->displayedText.c_str());
      }
    return shown;
  }
  bool onScreen(const std::string &text) {
    const std::vector<std::string> shown = linesOnScreen();
    return std::find(shown.begin(), shown.end(), text) != shown.end();
  }

  // The hero stands on the carbine lying on the ground; false when none lies there.
  bool stepOnTheCarbine() {
    // Blinking, it is in the active list.
    std::vector<SPRITE *> lying;
    SPRITE_COLLECTOR *const collector = MAP::collector;
    for (int i = 0; i < collector->activeList.size(); ++i)
      if (SPRITE *s = collector->activeList[i]; s && s->vid == map->vids[CarbineVid])
        lying.push_back(s);
    if (lying.size() != 1 || !hero())
      return false;
    const VECTOR to = lying[0]->position;
    MAP::collector->ChangeCoor(hero(), to);
    hero()->position = to;
    return true;
  }

  // The quest's step the level script holds, as "demo.quest.step" stores it.
  std::string questStep() { return map->script->GetVariableStr("questStep").c_str(); }

  // The demo's images of the enemy and of the carbine lying on the ground.
  static constexpr int EnemyVid = 5;
  static constexpr int CarbineVid = 17;
};
using DemoLevelPlay = DemoLevelPlayFixture;

// Left with Esc while the scout's first line shows, the level starts again with the quest's lines, and the
// first wave walks in once the step's own line is up.
TEST_F(DemoLevelPlay, TheQuestsLinesShowAgainWhenTheLevelStartsAgain) {
  ASSERT_NO_FATAL_FAILURE(start(1280.0f, 1024.0f));
  ASSERT_TRUE(runUntil("Demo: rpg_show_sentence Scout: they come", 1, 5000)) << log.text();
  press(BackAction);
  ASSERT_TRUE(log.has("Demo: back to the menu"));
  ASSERT_NO_FATAL_FAILURE(startAgain());
  EXPECT_TRUE(log.has("rpg::Processor::endLevel size = 3")) << "the lines left waiting";
  ASSERT_TRUE(runUntil("Demo: rpg_show_sentence Scout: they come", 2, 5000)) << log.text();
  ASSERT_TRUE(runUntil("Demo: rpg_show_sentence Quest: defeat the first wave", 1, 10000)) << log.text();
  EXPECT_EQ(log.count("Demo: wave 1"), 0) << "the wave waits for the step's line";
  EXPECT_TRUE(runUntil("Demo: wave 1", 1, 3000)) << log.text();
}

// While the scout speaks, before the first wave, the heads-up line says that the wave is coming (after "Get
// ready" while the level sets up), in no more room
// than the line of a wave in play, which fits the smallest window; the frame after the wave walked in, it counts
// the wave's enemies.
TEST_F(DemoLevelPlay, TheHeadsUpLineSaysTheFirstWaveIsComingUntilItComes) {
  ASSERT_NO_FATAL_FAILURE(start(720.0f, 480.0f));
  const auto line = [&] { return std::string(map->script->GetVariableStr("hudText").c_str()); };
  const std::string coming = "Wave 1 of 3 is coming   coins: 0";
  std::set<std::string> before;
  for (const std::uint32_t end = MAP::gameClock + 20000; MAP::gameClock < end && !log.has("Demo: wave 1");) {
    frame();
    before.insert(line());
  }
  ASSERT_TRUE(log.has("Demo: rpg_show_sentence Scout: they come")) << log.text();
  ASSERT_TRUE(log.has("Demo: wave 1")) << log.text();
  // "Get ready" is the line's text until the level's first tact has built it.
  EXPECT_TRUE(before.count(coming));
  before.erase("Get ready");
  EXPECT_EQ(before, std::set<std::string>{coming});
  frame();
  const std::string inPlay = line();
  EXPECT_EQ(inPlay, "Wave 1 of 3   enemies left: 2   coins: 0");
  EXPECT_LE(coming.size(), inPlay.size());
}

// Left with Esc while the carbine lies on the ground, the level starts again from its first wave, with no
// carbine: the quest is past that wave (step 1 done, no line of its own), and the carbine's step begins with
// its line when the carbine falls again. Taking it up completes the quest, rewarded once.
TEST_F(DemoLevelPlay, TheCarbinesLineShowsWhenItFallsAgainAfterEscWhileItLay) {
  const std::string pickUpLine = "Demo: rpg_show_sentence Quest: pick up the second weapon";
  const std::string firstStepLine = "Demo: rpg_show_sentence Quest: defeat the first wave";
  ASSERT_NO_FATAL_FAILURE(start(1280.0f, 1024.0f));
  ASSERT_TRUE(downTheWavesUntilTheCarbineFalls(1, 30000)) << log.text();
  ASSERT_TRUE(runUntil(pickUpLine, 1, 100)) << "the line as the carbine falls\n" << log.text();
  EXPECT_EQ(questStep(), "2");
  press(BackAction);
  ASSERT_TRUE(log.has("Demo: back to the menu"));
  ASSERT_NO_FATAL_FAILURE(startAgain());

  ASSERT_TRUE(runUntil("Demo: rpg_show_sentence Scout: they come", 2, 5000)) << log.text();
  ASSERT_TRUE(runUntil("Demo: wave 1", 2, 15000)) << log.text();
  EXPECT_EQ(log.count(pickUpLine), 1) << "no carbine lies before the first wave is down";
  EXPECT_EQ(log.count(firstStepLine), 1) << "the first wave was down in the earlier game";
  EXPECT_EQ(questStep(), "2") << "the step reached stays reached";
  EXPECT_EQ(rules.getQuestStatus(1, 1), 2);
  EXPECT_EQ(rules.getQuestStatus(1, 2), 0) << "the carbine's step begins as it falls";

  const int linesBefore = log.count(pickUpLine);
  ASSERT_TRUE(downTheWavesUntilTheCarbineFalls(2, 30000)) << log.text();
  EXPECT_TRUE(runUntil(pickUpLine, linesBefore + 1, 100)) << "the line as the carbine falls again\n" << log.text();
  EXPECT_EQ(rules.getQuestStatus(1, 2), 1);
  EXPECT_EQ(questStep(), "2");
  ASSERT_TRUE(stepOnTheCarbine()) << log.text();
  ASSERT_TRUE(runUntil("Demo: rpg_show_sentence Quest done", 1, 1000)) << log.text();
  EXPECT_EQ(log.count("Demo: carbine picked up"), 1);
  EXPECT_EQ(log.count(pickUpLine), 2) << "once at each fall";
  EXPECT_EQ(questStep(), "3");

  // Started once more, the quest is done and is not rewarded again.
  press(BackAction);
  ASSERT_NO_FATAL_FAILURE(startAgain());
  EXPECT_TRUE(runUntil("Demo: quest already done", 1, 1000)) << log.text();
  EXPECT_EQ(log.count("Demo: quest done"), 1) << "rewarded once";
  EXPECT_EQ(rules.getQuestStatus(1, 0), 2);
}

// Play goes on after the last wave: the first heads-up line says "Victory" with the purse, and what the
// quest and the shop answer shows in the lines under it, as before.
TEST_F(DemoLevelPlay, AfterVictoryTheQuestAndTheShopStillAnswerOnScreen) {
  ASSERT_NO_FATAL_FAILURE(start(720.0f, 480.0f));
  ASSERT_TRUE(downTheWavesUntil("Demo: all waves destroyed", 1, 60000)) << log.text();
  frame();
  const std::string coins = map->script->GetVariableStr("coins").c_str();
  EXPECT_TRUE(onScreen("Victory   coins: " + coins)) << coins << " coins";

  ASSERT_TRUE(stepOnTheCarbine()) << "the carbine has lain there since the first wave\n" << log.text();
  ASSERT_TRUE(runUntil("Demo: rpg_show_sentence Quest done", 1, 1000)) << log.text();
  EXPECT_TRUE(onScreen("Quest done: 5 coins reward"));

  const struct {
    float dx, dy;
    const char *line;
  } shop[] = {{0.0f, 400.0f, "The stall is too far: walk until it is on screen"},
              {0.0f, 60.0f, "Blaster bought for 3 coins"},
              {0.0f, 60.0f, "The blaster is yours already"}};
  for (const auto &c : shop) {
    hero()->position.x = StallX + c.dx;
    hero()->position.y = StallY + c.dy;
    for (int i = 0; i < 200; ++i)
      frame();
    press(ShopAction);
    EXPECT_TRUE(onScreen(c.line)) << c.line;
  }
  const std::string now = map->script->GetVariableStr("coins").c_str();
  EXPECT_NE(now, coins);
  EXPECT_TRUE(onScreen("Victory   coins: " + now)) << "the purse as it is now";
  EXPECT_EQ(log.count("Demo: all waves destroyed"), 1);
}

// Where the hero stands, from the stall, and what the shop's key answers there.
struct ShopCase {
  float dx, dy;
  const char *answer;
};

// The key buys while the stall is on screen, whatever the window's size and however far the stall is; every
// answer shows in the third heads-up line for a while.
void checkShop(DemoLevelPlayFixture &t, float width, float height, std::initializer_list<ShopCase> cases) {
  ASSERT_NO_FATAL_FAILURE(t.start(width, height));
  ASSERT_TRUE(t.runUntil("Demo: rpg_show_sentence Scout: they come", 1, 5000)) << t.log.text();
  ASSERT_NE(t.hero(), nullptr);
  for (const ShopCase &c : cases) {
    t.hero()->position.x = StallX + c.dx;
    t.hero()->position.y = StallY + c.dy;
    // The camera follows the hero the next frame; the line of an earlier answer has gone by then.
    for (int i = 0; i < 200; ++i)
      t.frame();
    EXPECT_EQ(t.map->script->GetVariableStr("shopLine"), STRING("")) << "an answer shows for a while only";
    const int before = t.log.count(c.answer);
    t.press(ShopAction);
    const std::string where = std::to_string(int(width)) + " x " + std::to_string(int(height)) + ", the hero at " +
                              std::to_string(int(c.dx)) + ", " + std::to_string(int(c.dy)) + " from the stall";
    EXPECT_EQ(t.log.count(c.answer), before + 1) << where;
    EXPECT_NE(t.map->script->GetVariableStr("shopLine"), STRING("")) << where << ": the answer on screen";
  }
}

// The widest window: the level is hardly wider, so the view stops at its edge and the stall stays on screen
// however far left the hero goes; far below, it is off screen.
TEST_F(DemoLevelPlay, TheShopServesWhileTheStallIsOnScreenInTheWidestWindow) {
  checkShop(*this, 1890.0f, 810.0f,
            {{-800.0f, 0.0f, "Demo: not enough coins"},
             {-1100.0f, 0.0f, "Demo: not enough coins"},
             {0.0f, 300.0f, "Demo: not enough coins"},
             {0.0f, 450.0f, "Demo: the shop is too far"}});
}

TEST_F(DemoLevelPlay, TheShopServesWhileTheStallIsOnScreenInTheSmallestWindow) {
  checkShop(*this, 720.0f, 480.0f,
            {{-300.0f, 200.0f, "Demo: not enough coins"},
             {-400.0f, 0.0f, "Demo: the shop is too far"},
             {0.0f, 300.0f, "Demo: the shop is too far"}});
}

} // namespace
