// The demo hero's vest as the game draws it: worn with every weapon the level gives the hero (the rifle it
// starts with, the carbine and the blaster), and drawn over the hero's body, not beside or above it.
#include <gtest/gtest.h>

#include <string>

#include "vid/vid_software_png.h"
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

// A sprite's picture as the software renderer places it: its frame centred on (x, y − z).
struct Drawn {
  const std::uint8_t *pixels = nullptr;
  int left = 0, top = 0, width = 0, height = 0;

  bool opaqueAt(int x, int y) const {
    const int u = x - left, v = y - top;
    return u >= 0 && v >= 0 && u < width && v < height && pixels[(v * width + u) * 4 + 3] != 0;
  }
};

Drawn drawnPicture(SPRITE &s) {
  auto *image = dynamic_cast<VID_SOFTWARE_PNG *>(s.vid);
  if (!image)
    return {};
  image->ensureData();
  if (!image->data)
    return {};
  Drawn d;
  d.pixels = image->framePixels(*image->data, image->drawnFrame(s.frame));
  d.width = image->frameBox[0];
  d.height = image->frameBox[1];
  d.left = int(s.position.x) - d.width / 2;
  d.top = int(s.position.y - s.position.z) - d.height / 2;
  return d;
}

class DemoVest : public ::testing::Test, public test::DemoLevelWorld {
protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(1280.0f, 1024.0f)); }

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

  // The vest is the hero's armour part, shows the vest, lies wholly on the hero's picture and is drawn after it.
  static void expectVestOnBody(MAN &hero, int gun, const std::string &weapon) {
    SCOPED_TRACE("with the " + weapon);
    ASSERT_NE(hero.upperBody(), nullptr);
    EXPECT_EQ(hero.upperBody()->vidNumber(), gun) << "the gun of the weapon's pose";
    SPRITE *const vest = hero.getArmorPart();
    ASSERT_NE(vest, nullptr) << "the vest is worn";
    EXPECT_EQ(vest->vidNumber(), VestImage);
    const Drawn body = drawnPicture(hero), worn = drawnPicture(*vest);
    ASSERT_NE(body.pixels, nullptr);
    ASSERT_NE(worn.pixels, nullptr);
    int shown = 0, off = 0;
    for (int y = worn.top; y < worn.top + worn.height; ++y)
      for (int x = worn.left; x < worn.left + worn.width; ++x)
        if (worn.opaqueAt(x, y)) {
          ++shown;
          off += !body.opaqueAt(x, y);
        }
    EXPECT_GT(shown, 100) << "the vest's picture";
    EXPECT_EQ(off, 0) << "of " << shown << " vest pixels drawn off the hero's picture";
    // Pictures of a layer are drawn cell by cell, each cell's list in order: the vest comes after the hero.
    SPRITE_COLLECTOR &collector = *MAP::collector;
    ASSERT_EQ(vest->vid->layer, hero.vid->layer);
    const int cell = collector.CellOf(hero.GetX(), hero.GetY() - hero.GetZ());
    ASSERT_EQ(collector.CellOf(vest->GetX(), vest->GetY() - vest->GetZ()), cell) << "the vest shares the hero's cell";
    const BaseSpriteList<1> &drawn = collector.cells[cell].layers[hero.vid->layer];
    EXPECT_GT(drawn.indexOf(vest), drawn.indexOf(&hero)) << "the vest is drawn after the hero";
  }
};

TEST_F(DemoVest, WornOverTheBodyWithEveryWeapon) {
  MAN *const hero = heroAfterSetup();
  ASSERT_NE(hero, nullptr) << log.text();
  expectVestOnBody(*hero, RifleInHand, "rifle");
  ASSERT_EQ(records.count(WeaponCategory), 2) << "the carbine and the blaster";
  const struct {
    const char *name;
    int gun;
  } weapons[] = {{"carbine", CarbineInHand}, {"blaster", BlasterInHand}};
  for (int index = 0; index < 2; ++index) {
    const int slot = index + 1;
    hero->Action(PutItem, WeaponCategory, index, slot);
    hero->Action(SelectItem, WeaponKind, slot, 0);
    // Up the map, across a row of grid cells: the hero's parts pass into the new row one by one.
    hero->SetCoor(VECTOR{hero->position.x, hero->position.y - 150.0f, hero->position.z}, false);
    for (int i = 0; i < 5; ++i)
      frame();
    expectVestOnBody(*hero, weapons[index].gun, weapons[index].name);
  }
}

} // namespace
