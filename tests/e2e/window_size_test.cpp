// The demo at the smallest and the widest window the start dialog offers: the whole main menu shows, the
// level's heads-up line stands whole at the top of the window, and the hero walked into a corner of the field
// (the bottom right in the one, the top left in the other) stands wholly in the window there, below the
// heads-up lines. Pictures are looked at only once the
// game has reported frames drawn with what they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

#include "demo_colours.h"
#include "democontent/demo_content.h"
#include "support/error_records.h"
#include "support/game_driver.h"

namespace e2e {
namespace {

using namespace std::chrono_literals;

const std::string sizeTitle = "Korvane demo size";

struct SizeCase {
  const char *name;
  const char *dialogAnswer; // the dialog's list entry, then OK
  int width, height;
  // The corner of the field the hero walks into (the arrow keys' x and y), and the keys of its first leg.
  int cornerX, cornerY, firstX, firstY;
  const char *corner;
};
void PrintTo(const SizeCase &c, std::ostream *os) { *os << c.width << " x " << c.height; }

// Each window's walk goes into one corner, two edges: the two cases together meet all four edges, each in one
// of the two windows (tests/world/map/demo_level_edges_test.cpp walks to every edge at both sizes and more).
// A walk across the field to the opposite corner costs a minute of play under the sanitizers.
const SizeCase sizeCases[] = {
    // Straight down from the middle and along the bottom edge.
    {"Smallest", "1000=9;IDOK", 720, 480, 1, 1, 0, 1, "bottom right"},
    // The widest of the ten; straight up from the middle and along the top edge, clear of houses, trees and lamps.
    {"Widest", "1000=0;IDOK", 1890, 810, -1, -1, 0, -1, "top left"},
};

bool pureWhite(std::uint32_t c) { return c == 0xFFFFFFu; }
// The frame drawn round each of the slider's entries.
bool entryFrame(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return b >= 200 && r >= 120 && r <= 180 && g >= 140 && g <= 200;
}

// Waits until the log has reported, twice, a hundred frames drawn after `line`: the frames before the
// second report all showed what `line` set up, and the screen shows one of them.
bool framesDrawnAfter(Game &game, const std::string &line) {
  return game.waitForLog(
      [&](const std::string &log) {
        const std::size_t at = log.find(line);
        return at != std::string::npos && occurrences(log.substr(at), "Perfomance: Current FPS") >= 2;
      },
      120s);
}

// The hero's shirt: its pixels' bounds.
using colours::heroShirt;
struct Shirt {
  int pixels = 0;
  int left = 0, top = 0, right = 0, bottom = 0;
  double x() const { return (left + right) / 2.0; }
  double y() const { return (top + bottom) / 2.0; }
};

Shirt shirtIn(const Picture &shot, int x, int y, int w, int h) {
  Shirt s;
  s.left = w;
  s.top = h;
  for (int row = std::max(0, y); row < std::min(shot.height(), y + h); ++row)
    for (int column = std::max(0, x); column < std::min(shot.width(), x + w); ++column)
      if (heroShirt(shot.at(column, row))) {
        ++s.pixels;
        s.left = std::min(s.left, column - x);
        s.right = std::max(s.right, column - x);
        s.top = std::min(s.top, row - y);
        s.bottom = std::max(s.bottom, row - y);
      }
  return s;
}

// An enemy: its red body with its light green head just above (the houses' red roofs have none).
bool enemyHead(std::uint32_t c) {
  const int r = int(c >> 16), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
  return g >= 180 && r >= 90 && r < 170 && b < 140 && g > r + 50;
}

// The enemy nearest to the point in the window, as (x, y); (-1, -1) when none is within `reach`.
std::pair<int, int> nearestEnemy(const Picture &shot, int x0, int y0, int w, int h, double x, double y, double reach) {
  std::pair<int, int> best{-1, -1};
  double bestDistance = reach;
  for (int row = 12; row < h; row += 2)
    for (int column = 0; column < w; column += 2) {
      if (!colours::enemyRed(shot.at(x0 + column, y0 + row)))
        continue;
      const double d = std::hypot(column - x, row - y);
      if (d >= bestDistance || shot.count(x0 + column - 6, y0 + row - 12, 12, 10, enemyHead) == 0)
        continue;
      bestDistance = d;
      best = {column, row};
    }
  return best;
}

using hero::PictureAbove, hero::PictureBelow, hero::PictureSide;
// The heads-up lines' letters end 132 pixels below the window's top.
constexpr int HeadsUpBottom = 132;
// Fewer blue pixels than this are no hero.
constexpr int ShirtPixels = 15;
// A hero at the field's edge stands this near the window's edge (below the heads-up lines at the top), nearer
// than the middle of the smallest window (where the camera holds it, its shirt 246 pixels down). Where it stops
// depends on its last step: a step into the hedge is refused whole, and on a slow machine a step is long (at the
// top edge the shirt's middle was found 215 to 219 pixels down).
constexpr int NearTheEdge = 80, NearTheTop = HeadsUpBottom + PictureAbove + 60;
// Frames between two looks at the hero.
constexpr int LookFrames = 40;

class WindowSize : public ::testing::TestWithParam<SizeCase> {
protected:
  void SetUp() override {
    if (gameDisplay().empty())
      GTEST_SKIP() << "no Xvfb";
    democontent::Options options;
    options.title = sizeTitle;
    ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  }

  Picture shot(const Window &window, const char *name) {
    const fs::path file = folder.root() / name;
    EXPECT_TRUE(window.screenshot(file));
    return Picture(file);
  }

  // Walks on the arrow keys (x, y) until two screenshots LookFrames frames and more apart show the hero at one
  // place near one of the window's edges the keys walk to: there the camera stands at the world's edge, and the
  // hero moves in the window as it walks. The shirt found last (no pixels when the hero was not seen standing
  // there). The enemies that come near are shot: the pointer aims at the nearest, else the way the hero walks.
  // An enemy may hide the hero: it is where it was seen last, at first in the middle, where the camera holds it.
  Shirt walkUntilStill(Game &game, const Window &window, int x, int y, const char *name) {
    const int w = window.width(), h = window.height();
    const auto near = [&](const Shirt &s) {
      return (x < 0 && s.x() < NearTheEdge) || (x > 0 && s.x() > w - NearTheEdge) ||
             (y < 0 && s.y() < NearTheTop) || (y > 0 && s.y() > h - NearTheEdge);
    };
    walkAndAim(window, x, y);
    std::pair<int, int> aim{-1, -1};
    Shirt last;
    for (int look = 0; look < 80 && game.waitForFrames(LookFrames, 60s); ++look) {
      const Picture shot = this->shot(window, name);
      if (!shot.valid())
        continue;
      const Shirt now = shirtIn(shot, window.x(), window.y(), w, h);
      if (now.pixels >= ShirtPixels) {
        heroX_ = now.x();
        heroY_ = now.y();
      }
      const std::pair<int, int> enemy = nearestEnemy(shot, window.x(), window.y(), w, h, heroX_, heroY_, 300.0);
      if (enemy != aim) {
        aim = enemy;
        if (enemy.first >= 0)
          window.pointerTo(enemy.first, enemy.second);
        else
          walkAndAim(window, x, y);
      }
      if (now.pixels >= ShirtPixels && last.pixels >= ShirtPixels && std::abs(now.x() - last.x()) <= 1.0 &&
          std::abs(now.y() - last.y()) <= 1.0 && near(now))
        return now;
      last = now;
    }
    return Shirt{};
  }

  // Into the corner (x, y): first on the keys (firstX, firstY) until the hero stands at an edge, then along each
  // edge until it stands there.
  Shirt walkIntoCorner(Game &game, const Window &window, int firstX, int firstY, int x, int y, const char *name) {
    heroX_ = window.width() / 2.0;
    heroY_ = window.height() / 2.0;
    walkUntilStill(game, window, firstX, firstY, name);
    walkUntilStill(game, window, x, 0, name);
    return walkUntilStill(game, window, 0, y, name);
  }

  // The hero found standing in the corner: in the window with the whole of its picture, below the heads-up lines.
  static void expectWhole(const Shirt &s, const SizeCase &c, const char *corner) {
    ASSERT_GE(s.pixels, ShirtPixels) << corner << ": the hero was not seen standing in the window";
    const int x = int(std::lround(s.x()));
    const std::string at = std::string(corner) + ": the shirt at " + std::to_string(s.left) + ".." +
                           std::to_string(s.right) + " x " + std::to_string(s.top) + ".." + std::to_string(s.bottom);
    EXPECT_GE(x - PictureSide, 0) << at;
    EXPECT_LE(x + PictureSide, c.width) << at;
    EXPECT_GE(s.top - PictureAbove, HeadsUpBottom) << at;
    EXPECT_LE(s.bottom + PictureBelow, c.height) << at;
  }

  GameFolder folder;
  double heroX_ = 0.0, heroY_ = 0.0;
};

TEST_P(WindowSize, MenuHeadsUpLineAndTheHeroAtTheFieldsEdgesShowWhole) {
  const SizeCase &c = GetParam();
  Game game(folder, c.dialogAnswer);
  ASSERT_TRUE(game.started());
  Window window(sizeTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  ASSERT_EQ(window.width(), c.width);
  ASSERT_EQ(window.height(), c.height);
  const int x0 = window.x(), y0 = window.y(), w = c.width, h = c.height;
  window.pointerTo(w - 4, h - 4);

  // The main menu: the title, the slider's entries with their whole frames, the start button and the help line.
  ASSERT_TRUE(framesDrawnAfter(game, "Demo: main menu")) << game.log();
  const Picture menu = shot(window, "menu.png");
  ASSERT_TRUE(menu.valid());
  EXPECT_GT(menu.count(x0 + w / 2 - 250, y0 + h / 2 - 226, 500, 60, pureWhite), 200) << "title";
  EXPECT_GT(menu.count(x0, y0, w, h, entryFrame), 1000) << "the slider's entries";
  EXPECT_EQ(menu.count(x0, y0, 4, h, entryFrame), 0) << "an entry cut at the left edge";
  EXPECT_EQ(menu.count(x0 + w - 4, y0, 4, h, entryFrame), 0) << "an entry cut at the right edge";
  EXPECT_EQ(menu.count(x0, y0, w, 4, entryFrame), 0) << "an entry cut at the top edge";
  EXPECT_GT(menu.count(x0 + w / 2 - 120, y0 + h / 2 + 6, 240, 60, pureWhite), 100) << "start button";
  EXPECT_GT(menu.count(x0 + w / 2 - 300, y0 + h / 2 + 116, 600, 40, pureWhite), 200) << "help line";

  for (int attempt = 0; attempt < 30 && !game.waitForLog("Demo: menu start", 2s); ++attempt)
    window.click(w / 2, h / 2 + 36);
  ASSERT_TRUE(game.waitForLog("Demo: menu start", 1s)) << game.log();

  // Firing all the way into the case's corner: the first leg, then along each edge.
  // Space fires once the level has bound it, as it shows its first line.
  ASSERT_TRUE(game.waitForLog("Demo: rpg_show_sentence", 60s)) << game.log();
  window.key("space", true);
  const Shirt corner = walkIntoCorner(game, window, c.firstX, c.firstY, c.cornerX, c.cornerY, "corner.png");
  EXPECT_NO_FATAL_FAILURE(expectWhole(corner, c, c.corner));
  if (c.cornerX > 0)
    EXPECT_GT(corner.x(), w - NearTheEdge) << "the hero stopped short of the right edge";
  else
    EXPECT_LT(corner.x(), NearTheEdge) << "the hero stopped short of the left edge";
  if (c.cornerY > 0)
    EXPECT_GT(corner.y(), h - NearTheEdge) << "the hero stopped short of the bottom edge";
  else
    EXPECT_LT(corner.y(), NearTheTop) << "the hero stopped short of the top edge";
  walkAndAim(window, 0, 0);
  window.key("space", false);
  window.pointerTo(w - 4, h - 4);

  // The heads-up line ("Wave 1 of 3 ... coins: 0", by now maybe of a later wave, or "Victory   coins: 9" on a
  // machine slow enough for the walk to win the level), centred 40 pixels below the window's top edge: letters
  // on both sides of the middle, as far out as the shorter closing line reaches.
  ASSERT_TRUE(framesDrawnAfter(game, "Demo: wave 1")) << game.log();
  const Picture level = shot(window, "level.png");
  ASSERT_TRUE(level.valid());
  EXPECT_GT(level.count(x0, y0 + 20, w, 40, pureWhite), 300) << "heads-up line";
  EXPECT_GT(level.count(x0 + w / 2 - 110, y0 + 20, 80, 40, pureWhite), 50) << "the line left of the middle";
  EXPECT_GT(level.count(x0 + w / 2 + 30, y0 + 20, 80, 40, pureWhite), 50) << "the line right of the middle";

  EXPECT_TRUE(window.requestClose());
  EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
  expectNoFaultsAtExit(game);
  expectNoErrorRecords(game);
}

// Enemies come next to the hero, within this many pixels of its shirt's middle (an enemy at a place at the hero's
// corner, as at the field's edge where the places along the hedge have no room, shows its nearest red some 75
// pixels off); looks at the hero standing with them beside it.
constexpr int BesideReach = 90;
constexpr int LooksBeside = 6;

// At the smallest window the hero walks down to the field's bottom edge and stays there as the first wave walks
// at it: the enemies stop beside the hero, and every look, each after new frames, finds its shirt.
TEST(EnemiesBeside, TheHeroAtTheBottomEdgeShowsInEveryLookAsTheFirstWaveStandsBesideIt) {
  if (gameDisplay().empty())
    GTEST_SKIP() << "no Xvfb";
  GameFolder folder;
  democontent::Options options;
  options.title = sizeTitle;
  ASSERT_EQ(democontent::write(folder.demo().string(), options), "");
  Game game(folder, "1000=9;IDOK");
  ASSERT_TRUE(game.started());
  Window window(sizeTitle, 90s);
  ASSERT_TRUE(window.found()) << game.log() << game.stderrText();
  const int x0 = window.x(), y0 = window.y(), w = window.width(), h = window.height();
  ASSERT_EQ(w, 720);
  ASSERT_EQ(h, 480);
  ASSERT_TRUE(startFromMenu(game, window)) << game.log();

  // Down from the start, held all along: the hero walks to the bottom edge long before the wave comes.
  ASSERT_TRUE(game.waitForLog("Demo: rpg_show_sentence", 60s)) << game.log();
  walkAndAim(window, 0, 1);
  ASSERT_TRUE(game.waitForLog("Demo: wave 1", 120s)) << game.log();
  // The hero stands at the bottom edge: where its shirt was seen last, also in a look where it is hidden.
  double heroX = w / 2.0, heroY = h - NearTheEdge / 2.0;
  int beside = 0, seen = 0, looks = 0;
  std::string hidden;
  for (; beside < LooksBeside && looks < 60 && game.waitForFrames(LookFrames, 60s); ++looks) {
    const fs::path file = folder.root() / "beside.png";
    if (!window.screenshot(file))
      continue;
    const Picture shot(file);
    if (!shot.valid())
      continue;
    const Shirt s = shirtIn(shot, x0, y0, w, h);
    if (s.pixels >= ShirtPixels) {
      heroX = s.x();
      heroY = s.y();
    }
    const std::pair<int, int> enemy = nearestEnemy(shot, x0, y0, w, h, heroX, heroY, BesideReach);
    if (enemy.first < 0 && beside == 0)
      continue;
    ++beside;
    if (s.pixels >= ShirtPixels)
      ++seen;
    else if (hidden.empty())
      hidden = "look " + std::to_string(beside) + ": " + std::to_string(s.pixels) + " blue pixels, an enemy at (" +
               std::to_string(enemy.first) + ", " + std::to_string(enemy.second) + ")";
  }
  ASSERT_EQ(beside, LooksBeside) << "no enemy came next to the hero in " << looks << " looks\n" << game.log();
  EXPECT_EQ(seen, LooksBeside) << hidden;
  EXPECT_GT(heroY, h - NearTheEdge) << "the hero stopped short of the bottom edge";
  walkAndAim(window, 0, 0);

  EXPECT_TRUE(window.requestClose());
  EXPECT_EQ(game.wait(60s), 0) << game.stderrText();
  expectNoFaultsAtExit(game);
  expectNoErrorRecords(game);
}

INSTANTIATE_TEST_SUITE_P(StartDialog, WindowSize, ::testing::ValuesIn(sizeCases),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e
