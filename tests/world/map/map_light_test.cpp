// Light sprites of the older engine versions on a drawn map: the software light texture each sprite keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "graph/light_owner.h"
#include "world/map/map.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/texture.h"
#include "world/sprite/sprite.h"
#include "support/gl_context.h"
#include "vid/vid_light.h"

namespace {

using test_support::HeadlessGl;
using test_support::Rgba;

// Ground at height 0 in the software depth buffer, as the prerendered ground's depth pictures leave it.
constexpr std::uint16_t GroundDepth = 0x0400;
constexpr int Grey = 64;

class MapLights : public ::testing::Test {
protected:
  void SetUp() override {
    if (!test_support::prepareSharedGl())
      GTEST_SKIP() << "no headless GL context";
    HeadlessGl &gl = HeadlessGl::shared();
    ASSERT_TRUE(renderer.init());
    map = std::make_unique<MAP>(&renderer);
    map->cameraX = 0.0f;
    map->cameraY = 0.0f;
    ASSERT_EQ(map->getEngineVersion(), 10);
    lamp.size = VECTOR{96.0f, 96.0f, 1.0f};
    lamp.lightData = std::make_shared<std::vector<std::uint32_t>>(1, 0xFFFFFFFFu);
    lamp.lightDataSize = 4;
    std::fill_n(renderer.softwareZBuffer,
                std::size_t(renderer.softwareZBufferWidth) * std::size_t(renderer.softwareZBufferHeight), GroundDepth);
    gl.clear(0.25f, 0.25f, 0.25f, 1.0f);
  }
  void TearDown() override { map.reset(); }

  static int red(int x, int y) { return HeadlessGl::shared().pixel(x, y).r; }
  static LightOwner *lightOf(SPRITE &sprite) { return dynamic_cast<LightOwner *>(sprite.ownedObject); }

  OpenGLES renderer;
  std::unique_ptr<MAP> map;
  VID_LIGHT lamp;
};

TEST_F(MapLights, LampBrightensTheGroundAroundIt) {
  SPRITE sprite(VECTOR{480.0f, 270.0f, 0.0f}, ANGLE(), &lamp);
  ASSERT_EQ(red(480, 270), Grey);
  lamp.Draw(&sprite);
  const struct {
    const char *name;
    int x, y;
    bool lit;
  } points[] = {{"at the lamp", 480, 270, true}, {"left of it", 420, 270, true}, {"right of it", 540, 270, true},
                {"above it", 480, 240, true},    {"below it", 480, 300, true},   {"far left", 300, 270, false},
                {"far right", 660, 270, false},  {"far above", 480, 200, false}, {"far below", 480, 340, false}};
  for (const auto &p : points) {
    SCOPED_TRACE(p.name);
    if (p.lit) {
      EXPECT_GT(red(p.x, p.y), Grey + 16);
    } else {
      EXPECT_EQ(red(p.x, p.y), Grey);
    }
  }
  // Brightest at the lamp, fading the same way to both sides.
  EXPECT_GT(red(480, 270), red(420, 270));
  EXPECT_NEAR(red(420, 270), red(540, 270), 4);
}

TEST_F(MapLights, EachLampKeepsItsOwnTextureUntilItLeavesTheView) {
  SPRITE first(VECTOR{300.0f, 270.0f, 0.0f}, ANGLE(), &lamp);
  SPRITE second(VECTOR{700.0f, 270.0f, 0.0f}, ANGLE(), &lamp);
  lamp.Draw(&first);
  lamp.Draw(&second);
  ASSERT_NE(lightOf(first), nullptr);
  ASSERT_NE(lightOf(second), nullptr);
  EXPECT_NE(lightOf(first)->lightTexture, nullptr);
  EXPECT_NE(lightOf(first)->lightTexture, lightOf(second)->lightTexture);
  EXPECT_EQ(lightOf(first)->lightColour, 0xFFFFFFFFu);
  EXPECT_GT(red(300, 270), Grey);
  EXPECT_GT(red(700, 270), Grey);

  // The same light again reuses what the sprite keeps.
  LightOwner *kept = lightOf(first);
  TEXTURE *texture = kept->lightTexture;
  lamp.Draw(&first);
  EXPECT_EQ(lightOf(first), kept);
  EXPECT_EQ(kept->lightTexture, texture);

  // Out of view the texture goes; the sprite still draws again once back.
  first.position.x = 5000.0f;
  lamp.Draw(&first);
  EXPECT_EQ(lightOf(first)->lightTexture, nullptr);
  first.position.x = 300.0f;
  lamp.Draw(&first);
  EXPECT_NE(lightOf(first)->lightTexture, nullptr);
}

TEST_F(MapLights, OwnerAnswersTheSpritesFlagsAndPoint) {
  SPRITE sprite(VECTOR{480.0f, 270.0f, 0.0f}, ANGLE(), &lamp);
  sprite.flags |= 0x2000u;
  LightOwner *owner = map->lightOwner(&sprite);
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(map->lightOwner(&sprite), owner);
  EXPECT_EQ(owner->lightFlags() & 0x2000u, 0x2000u);
  sprite.position = VECTOR{10.0f, 20.0f, 30.0f};
  EXPECT_FLOAT_EQ(owner->lightReferencePoint().y, 20.0f);
  EXPECT_EQ(map->lightOwner(nullptr), nullptr);
}

// A sprite whose slot holds another drawing object keeps it and draws no light.
TEST_F(MapLights, SlotHeldByAnotherObjectIsLeftAlone) {
  struct Other : SPRITE::OwnedObject {};
  SPRITE sprite(VECTOR{480.0f, 270.0f, 0.0f}, ANGLE(), &lamp);
  auto *other = new Other();
  sprite.ownedObject = other;
  lamp.Draw(&sprite);
  EXPECT_EQ(sprite.ownedObject, other);
  EXPECT_EQ(red(480, 270), Grey);
}

} // namespace
