// The demo hero's vest as the game draws it: worn with every weapon the level gives the hero (the rifle it
// starts with, the carbine and the blaster), on the hero's body and seen over it at every spot of a walk through
// the grid's cells, whichever way the hero faces. The solo level's sprites are drawn into the software screen
// cell by cell, each cell's list in its order; the co-op level's outside the grid, by height.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "democontent/demo_coop.h"
#include "opengles/opengles.h"
#include "world/man/man.h"
#include "world/map/demo_level_start.h"

namespace {

// The demo's image numbers: the vest, and the gun the hero holds with each weapon.
constexpr int VestImage = 18;
constexpr int RifleInHand = 3, CarbineInHand = 15, BlasterInHand = 16;
// The store's shelf of the level's weapon records (the carbine, then the blaster), and the item kind.
constexpr int WeaponCategory = 39, WeaponKind = 1;
// Sprite commands the level script uses to give the hero an item: take it up, then select it.
constexpr int PutItem = 52, SelectItem = 159;

// The grid layers the software pass draws at the solo level's engine version, in its order; the last one it
// draws by height.
constexpr int SoftwarePassLayers[] = {8, 1, 2, 3, 5, 6, 7, 9, 10, 13};
constexpr int ByHeightLayer = 13;
// What a cleared software depth buffer holds.
constexpr std::uint16_t ClearedDepth = 0x03FF;
// The side of the square of the screen drawn around the hero, in pixels.
constexpr int SquareSide = 64;

// The walk: out from a spot clear of the level's houses, trees and stall and back, in each of the eight
// directions, in steps of 60 ms (the hero walks 7.2 units a step). The spot lies 4 units below a row border of
// the grid, so that the way up crosses a whole row of cells, which the gun, carried 20 units higher, enters
// and leaves before the hero and the vest do.
constexpr float WalkX = 980.0f, WalkY = 900.0f;
constexpr float WalkLength = 160.0f;
// The goal stands this much further: the hero stops as soon as its box reaches it.
constexpr float GoalBeyond = 80.0f;
constexpr std::uint32_t WalkStepMs = 60;
constexpr int LegStepLimit = 50;

struct WeaponInHand {
  const char *name;
  int gun;
};
constexpr WeaponInHand HeroWeapons[] = {{"rifle", RifleInHand}, {"carbine", CarbineInHand}, {"blaster", BlasterInHand}};

// The sprites of the hero's chain: the hero, its gun, the hands on the gun and the vest behind them.
struct HeroChain {
  MAN *hero = nullptr;
  std::vector<SPRITE *> hands;
  SPRITE *vest = nullptr;

  bool holds(const SPRITE *s) const {
    if (s == hero || s == vest)
      return true;
    for (const SPRITE *h : hands)
      if (s == h)
        return true;
    return false;
  }
};

HeroChain chainOf(MAN &hero) {
  HeroChain chain;
  chain.hero = &hero;
  chain.vest = hero.getArmorPart();
  for (SPRITE *s = hero.upperBody(); s && s != chain.vest; s = s->link)
    chain.hands.push_back(s);
  return chain;
}

// A square of the software screen around a view point, drawn into in place of the renderer's screen.
class SoftwareSquare {
public:
  SoftwareSquare(OpenGLES &renderer, MAP &map) : renderer_(renderer), map_(map) {}

  // Draws with `paint`, as the software pass draws, into the cleared square whose top left is the view point
  // `corner`; `pixels` receives the square.
  void draw(VECTOR2 corner, const std::function<void()> &paint, std::vector<std::uint32_t> &pixels) {
    pixels.assign(std::size_t(SquareSide * SquareSide), 0u);
    depth_.assign(std::size_t(SquareSide * SquareSide), ClearedDepth);
    std::uint32_t *const screen = renderer_.softwareScreen;
    std::uint16_t *const zBuffer = renderer_.softwareZBuffer;
    const int pitch = renderer_.softwarePitch, zWidth = renderer_.softwareZBufferWidth,
              zHeight = renderer_.softwareZBufferHeight;
    const bool locked = renderer_.softwareScreenLocked;
    opengles::ClipWindow &clip = opengles::softwareClipWindow();
    const opengles::ClipWindow keptClip = clip;
    const VECTOR2 camera = map_.camera();
    renderer_.softwareScreen = pixels.data();
    renderer_.softwarePitch = SquareSide;
    renderer_.softwareScreenLocked = true;
    renderer_.softwareZBuffer = depth_.data();
    renderer_.softwareZBufferWidth = renderer_.softwareZBufferHeight = SquareSide;
    clip = {0, 0, SquareSide, SquareSide};
    map_.cameraX = corner.x;
    map_.cameraY = corner.y;
    paint();
    map_.cameraX = camera.x;
    map_.cameraY = camera.y;
    clip = keptClip;
    renderer_.softwareScreen = screen;
    renderer_.softwarePitch = pitch;
    renderer_.softwareScreenLocked = locked;
    renderer_.softwareZBuffer = zBuffer;
    renderer_.softwareZBufferWidth = zWidth;
    renderer_.softwareZBufferHeight = zHeight;
  }

private:
  OpenGLES &renderer_;
  MAP &map_;
  std::vector<std::uint16_t> depth_;
};

// The layers of the software pass over the square, with every sprite but the hero's chain hidden: enemies
// that come near and shots that pass may stand over the vest, the chain's own order may not change.
void drawChainAsThePassDoes(MAP &map, const HeroChain &chain, VECTOR2 corner) {
  SPRITE_COLLECTOR &collector = *MAP::collector;
  std::vector<SPRITE *> hidden;
  for (int cell = 0; cell < collector.columns * collector.rows; ++cell)
    for (BaseSpriteList<1> &list : collector.cells[cell].layers)
      for (int i = 0; i < list.size(); ++i)
        if (SPRITE *s = list[i]; s && !chain.holds(s) && !(s->flags & SPRITE::F_NOT_CLICKABLE)) {
          s->flags |= SPRITE::F_NOT_CLICKABLE;
          hidden.push_back(s);
        }
  const VECTOR2 far{corner.x + float(SquareSide), corner.y + float(SquareSide)};
  for (const int layer : SoftwarePassLayers)
    map.collectVisible(layer, corner, far, layer == ByHeightLayer);
  for (SPRITE *s : hidden)
    s->flags &= ~SPRITE::F_NOT_CLICKABLE;
}

// The edges of the gun and the hands blend a trace of their colour into the pixels next to them.
bool nearColour(std::uint32_t a, std::uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
      return false;
  return true;
}

// Directions of the walk's legs: the eight directions of the compass.
VECTOR2 legWay(int leg) {
  const float turn = float(leg) * 3.14159265f / 4.0f;
  return {std::cos(turn), std::sin(turn)};
}

class DemoVestWalk : public ::testing::Test, public test::DemoLevelWorld {
protected:
  // The hero once the level's setup has put on its character and vest.
  MAN *heroAfterSetup() {
    SPRITE *found = nullptr;
    for (int i = 0; i < 200 && !found; ++i) {
      frame();
      found = hero();
    }
    for (int i = 0; i < 10; ++i)
      frame();
    return dynamic_cast<MAN *>(found);
  }

  // Puts the weapon of the level's store shelf in the hero's hands as the level's script does.
  static void takeWeapon(MAN &hero, int shelfIndex) {
    const int slot = shelfIndex + 1;
    hero.Action(PutItem, WeaponCategory, shelfIndex, slot);
    hero.Action(SelectItem, WeaponKind, slot, 0);
  }

  // Runs `walkWith` with the rifle the hero starts with, then with the carbine and the blaster put in its hands.
  static void walkWithEveryWeapon(MAN &hero, const std::function<void(const WeaponInHand &)> &walkWith) {
    for (int w = 0; w < 3 && !::testing::Test::HasFatalFailure(); ++w) {
      SCOPED_TRACE(std::string("with the ") + HeroWeapons[w].name);
      if (w > 0)
        takeWeapon(hero, w - 1);
      walkWith(HeroWeapons[w]);
    }
  }

  // Walks the hero out from the walk's spot and back in each of the eight directions, calling `check` after
  // every step with the spot's description. Each leg heads for a point well beyond its end (a hero stops as
  // soon as its box reaches its goal) and ends once the hero has gone the walk's length out, or back past the
  // spot.
  void walk(MAN &hero, const std::function<void(const std::string &)> &check) {
    hero.SetCoor(VECTOR{WalkX, WalkY, hero.position.z}, false);
    frame(WalkStepMs);
    for (int leg = 0; leg < 16; ++leg) {
      const VECTOR2 way = legWay(leg / 2);
      const bool out = leg % 2 == 0;
      const float beyond = out ? WalkLength + GoalBeyond : -GoalBeyond;
      hero.MoveToPoint(VECTOR{WalkX + way.x * beyond, WalkY + way.y * beyond, 0.0f});
      const auto along = [&] { return (hero.GetX() - WalkX) * way.x + (hero.GetY() - WalkY) * way.y; };
      int step = 0;
      for (; step < LegStepLimit && (out ? along() < WalkLength : along() > 0.0f); ++step) {
        frame(WalkStepMs);
        std::ostringstream spot;
        spot << "leg " << leg << ", step " << step << ": the hero at (" << hero.position.x << ", " << hero.position.y
             << "), facing " << int(hero.direction.value);
        check(spot.str());
        if (::testing::Test::HasFatalFailure())
          return;
      }
      ASSERT_LT(step, LegStepLimit) << "leg " << leg << " was blocked at (" << hero.GetX() << ", " << hero.GetY()
                                    << ")";
    }
  }

  // At one spot: the chain holds the vest and the weapon's gun, the vest lies on the hero's picture, and in the
  // square the pass draws every vest pixel that the gun and the hands leave free shows the vest.
  void expectVestOverTheHero(MAN &hero, const WeaponInHand &weapon, const std::string &spot) {
    const HeroChain chain = chainOf(hero);
    ASSERT_NE(chain.vest, nullptr) << spot << ": the vest is worn";
    ASSERT_EQ(chain.vest->vidNumber(), VestImage) << spot;
    ASSERT_FALSE(chain.hands.empty()) << spot;
    ASSERT_EQ(chain.hands.front()->vidNumber(), weapon.gun) << spot << ": the gun of the weapon's pose";
    const VECTOR2 corner{std::floor(hero.GetX()) - float(SquareSide / 2),
                         std::floor(hero.GetY() - hero.GetZ()) - float(SquareSide / 2)};
    SoftwareSquare square(renderer, *map);
    const auto alone = [&](const std::vector<SPRITE *> &sprites, std::vector<std::uint32_t> &pixels) {
      square.draw(
          corner,
          [&sprites] {
            for (SPRITE *s : sprites)
              s->Draw();
          },
          pixels);
    };
    alone({chain.hero}, body);
    alone({chain.vest}, vest);
    alone(chain.hands, hands);
    square.draw(
        corner, [&] { drawChainAsThePassDoes(*map, chain, corner); }, drawn);
    int shown = 0, offBody = 0, hidden = 0;
    for (std::size_t i = 0; i < vest.size(); ++i) {
      if (vest[i] == 0)
        continue;
      ++shown;
      offBody += body[i] == 0;
      hidden += hands[i] == 0 && !nearColour(drawn[i], vest[i]);
    }
    EXPECT_GT(shown, 100) << spot << ": the vest's picture";
    EXPECT_EQ(offBody, 0) << spot << ": of " << shown << " vest pixels drawn off the hero's picture";
    EXPECT_EQ(hidden, 0) << spot << ": of " << shown << " vest pixels hidden by the hero";
  }

  // The squares of one spot: the hero, the vest and the gun with the hands each drawn alone, and the chain drawn
  // by the pass.
  std::vector<std::uint32_t> body, vest, hands, drawn;
};

TEST_F(DemoVestWalk, ShowsOverTheHeroAtEverySpotWithEveryWeapon) {
  ASSERT_NO_FATAL_FAILURE(start(720.0f, 480.0f));
  MAN *const hero = heroAfterSetup();
  ASSERT_NE(hero, nullptr) << log.text();
  ASSERT_EQ(records.count(WeaponCategory), 2) << "the carbine and the blaster";
  walkWithEveryWeapon(*hero, [&](const WeaponInHand &weapon) {
    int spots = 0;
    ASSERT_NO_FATAL_FAILURE(walk(*hero, [&](const std::string &spot) {
      ++spots;
      expectVestOverTheHero(*hero, weapon, spot);
    }));
    EXPECT_GT(spots, 16 * 20) << "steps of the walk";
  });
}

// The co-op level draws its sprites outside the grid, lowest first, one height after another: the vest, held at
// the gun's height, is drawn after the hero at every spot, in a later height than the hero's.
TEST_F(DemoVestWalk, CoopLevelDrawsItAfterTheHeroAtEverySpotWithEveryWeapon) {
  democontent::CoopOptions options;
  options.title = "Korvane co-op";
  options.lobbyUrl = "wss://127.0.0.1:1/";
  const auto authority = folder.path() / "authority.pem";
  std::ofstream(authority) << "-----BEGIN CERTIFICATE-----\n";
  options.authorityFile = authority.string();
  ASSERT_EQ(democontent::writeCoop(folder.path().string(), options), "");
  ASSERT_NO_FATAL_FAILURE(startWritten(720.0f, 480.0f));
  MAN *const hero = heroAfterSetup();
  ASSERT_NE(hero, nullptr) << log.text();
  ASSERT_EQ(records.count(WeaponCategory), 2) << "the carbine and the blaster";
  walkWithEveryWeapon(*hero, [&](const WeaponInHand &weapon) {
    ASSERT_NO_FATAL_FAILURE(walk(*hero, [&](const std::string &spot) {
      const HeroChain chain = chainOf(*hero);
      ASSERT_NE(chain.vest, nullptr) << spot;
      ASSERT_FALSE(chain.hands.empty()) << spot;
      ASSERT_EQ(chain.hands.front()->vidNumber(), weapon.gun) << spot;
      // The menu layer's draw order: the non-grid list from its end.
      const BaseSpriteList<0> &list = MAP::collector->nonGrid;
      int heroAt = -1, vestAt = -1;
      for (int i = list.size() - 1, drawn = 0; i >= 0; --i, ++drawn) {
        heroAt = list[i] == chain.hero ? drawn : heroAt;
        vestAt = list[i] == chain.vest ? drawn : vestAt;
      }
      ASSERT_GE(heroAt, 0) << spot;
      EXPECT_GT(vestAt, heroAt) << spot << ": the vest is drawn after the hero";
      EXPECT_GT(chain.vest->GetZ(), chain.hero->GetZ()) << spot << ": the vest is drawn in a later height";
    }));
  });
}

} // namespace
