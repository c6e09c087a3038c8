// The map as the touch overlays' source: in touch play a drawn frame shows both joysticks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/touch_rig.h"
#include "world/map/map.h"
#include "world/map/map_loader.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/touch_overlays.h"
#include "picturewriter/picture_writer.h"
#include "world/player/player.h"
#include "world/sprite/sprite.h"
#include "support/gl_context.h"
#include "support/int_store.h"
#include "support/temp_dir.h"

namespace {

using test_support::HeadlessGl;
using test_support::Rgba;

// Writes a 4 by 4 opaque picture of a single colour. With every texel alike, scaling cannot change
// the colour a test reads from inside the drawn shape.
void writeSolid(const std::string &name, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  std::vector<std::uint8_t> pixels;
  for (int i = 0; i < 16; ++i)
    pixels.insert(pixels.end(), {r, g, b, 255});
  ASSERT_TRUE(picturewriter::save("vid/" + name, picturewriter::png(4, 4, 4, pixels)));
}

class MapTouchOverlays : public ::testing::Test {
protected:
  // The pictures are written before the renderer starts, and the map is built on the initialised
  // renderer. A skip returns before the map exists.
  void SetUp() override {
    if (!test_support::prepareSharedGl())
      GTEST_SKIP() << "no headless GL context";
    HeadlessGl &gl = HeadlessGl::shared();
    std::filesystem::create_directories("vid");
    writeSolid("move_back.png", 0, 255, 0);
    writeSolid("move_joy.png", 255, 0, 0);
    writeSolid("shoot_back.png", 0, 0, 255);
    writeSolid("shoot_joy.png", 255, 255, 0);
    ASSERT_TRUE(renderer.init());
    map = std::make_unique<MAP>(&renderer);
    // A game map in play with a local hero.
    map->mapName = "maps\\level1.map";
    map->mapLoader->loaded = true;
    player.hero = &hero;
    map->players[0] = &player;
    handler.bindGameInput(&map->gameInput());
    map->gameInput().init();
    // Black is used by none of the four pictures, so a black pixel later means nothing was drawn
    // there.
    gl.clear(0, 0, 0, 1);
    opengles::setBlending(4, 5);
  }
  void TearDown() override {
    // The map is null when SetUp skipped or stopped early. Otherwise the links to the player, the
    // hero and the game input are cut before the map goes, because the fixture owns the first two
    // and the handler must not keep a pointer into a destroyed map.
    if (map) {
      map->players[0] = nullptr;
      player.hero = nullptr;
      handler.bindGameInput(nullptr);
      map.reset();
    }
  }
  // Coordinates are truncated, so 103.125 and 436.875 read pixel 103, 436.
  Rgba pixel(float x, float y) { return HeadlessGl::shared().pixel(int(x), int(y)); }
  void draw() { renderer.overlayImages.drawAll(); }

  test::TempDir dir{true};
  test::IntStore store;
  OpenGLES renderer;
  touch_test::TouchHandler handler;
  PLAYER player;
  SPRITE hero{nullptr, VECTOR{100.0f, 100.0f, 0.0f}, ANGLE(), nullptr};
  std::unique_ptr<MAP> map;
};

TEST_F(MapTouchOverlays, TouchPlayFrameShowsBothJoysticks) {
  ASSERT_EQ(opengles::TouchOverlays::source() != nullptr, true);
  input::TouchControl &touch = *handler.touch;
  ASSERT_TRUE(touch.moveJoystick() && touch.shootJoystick());
  // Push the shoot stick fully left: its knob leaves the centre, which shows the base.
  ASSERT_TRUE(touch.handleTouch(input::TouchControl::Begin, touch_test::TouchRig::event(1, 856.875f, 436.875f)));
  // The finger moves 200 to the left but the knob is expected just 64 from the centre, at 792.875,
  // so its travel is limited. The point 70 to the right is then clear of the knob and shows the
  // base.
  ASSERT_TRUE(
      touch.handleTouch(input::TouchControl::Move, touch_test::TouchRig::event(1, 856.875f - 200.0f, 436.875f)));
  draw();
  EXPECT_EQ(pixel(103.125f, 436.875f), (Rgba{255, 0, 0, 255})) << "move knob at the left centre";
  EXPECT_EQ(pixel(103.125f + 70.0f, 436.875f), (Rgba{0, 255, 0, 255})) << "move base around it";
  EXPECT_EQ(pixel(856.875f - 64.0f, 436.875f), (Rgba{255, 255, 0, 255})) << "shoot knob 64 to the left";
  EXPECT_EQ(pixel(856.875f + 70.0f, 436.875f), (Rgba{0, 0, 255, 255})) << "shoot base on the right";
  // 480 is the midpoint of the two stick centres, 103.125 and 856.875.
  EXPECT_EQ(pixel(480.0f, 436.875f), (Rgba{0, 0, 0, 255})) << "nothing between them";
}

TEST_F(MapTouchOverlays, NoGameplayNoJoysticks) {
  // Without a local player there is no gameplay, though the map still counts as loaded and the
  // touch control exists.
  map->players[0] = nullptr;
  draw();
  EXPECT_EQ(pixel(103.125f, 436.875f), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(pixel(856.875f, 436.875f), (Rgba{0, 0, 0, 255}));
}

TEST(MapOverlaySource, FollowsTheMapsLife) {
  test::IntStore store;
  {
    // The map registers itself as the overlay source when built and withdraws when destroyed. The
    // inner block forces that destruction before the last check. No renderer or GL context is
    // needed.
    MAP map(nullptr);
    EXPECT_NE(opengles::TouchOverlays::source(), nullptr);
    EXPECT_FALSE(opengles::TouchOverlays::source()->touchPlay()) << "no touch control on this platform";
    EXPECT_EQ(opengles::TouchOverlays::source()->moveJoystick(), nullptr);
  }
  EXPECT_EQ(opengles::TouchOverlays::source(), nullptr);
}

} // namespace
