// The co-op level (engine version 15), where every PNG image is a layer-15 image: its heroes, enemies and shots
// stand outside the grid, in the menu layer with the heads-up lines. The lines are drawn over all of them, and
// at the end of a game the level's sprites go with the level while its script is still loaded, so that their
// game items' last events (UNSELECT, SAVE) reach the functions the script has for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "democontent/demo_coop.h"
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

} // namespace
