// The demo's level at the smallest, the tallest and the widest window the start dialog offers: the hero walked
// to each edge of the field stands wholly in the window, below the heads-up lines, with the camera where the
// level script puts it (on the hero, within the world).
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "world/map/demo_level_start.h"

namespace {

// The hero's picture about its place: its frames are 48 x 56, the gun it carries 20 high is drawn in a 48 x 48
// frame. The heads-up lines stand at 40, 80 and 120 pixels from the window's top, 24 high.
constexpr float PictureSide = 24.0f, PictureAbove = 44.0f, PictureBelow = 28.0f;
constexpr float HeadsUpBottom = 132.0f;
// The level is 2048 x 1536; the hero walks to an edge from this far inside the world.
constexpr float LevelW = 2048.0f, LevelH = 1536.0f;
constexpr float WalkFrom = 260.0f;
// A hero that walked to an edge stops this near the world's edge (the field ends a little inside it).
constexpr float NearTheEdge = 100.0f;

struct EdgeWindow {
  const char *name;
  float width, height;
};
void PrintTo(const EdgeWindow &c, std::ostream *os) { *os << c.width << " x " << c.height; }

struct EdgeWalk {
  const char *edge;
  VECTOR from, towards;
};

class DemoLevelEdges : public ::testing::TestWithParam<EdgeWindow>, public test::DemoLevelWorld {
protected:
  // Frames until the hero has stood still for a while.
  void untilStopped(SPRITE *hero) {
    VECTOR last = hero->position;
    for (int still = 0, n = 0; still < 10 && n < 1000; ++n) {
      frame(16);
      still = hero->position != last ? 0 : still + 1;
      last = hero->position;
    }
  }
};

TEST_P(DemoLevelEdges, TheHeroStaysWholeInTheWindowAtEveryEdge) {
  const EdgeWindow &w = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(w.width, w.height));
  for (int i = 0; i < 100 && !hero(); ++i)
    frame(16);
  SPRITE *const hero = this->hero();
  ASSERT_NE(hero, nullptr);
  // The quest's first lines hold the first wave back for seconds: the walks end before enemies come near.
  const EdgeWalk walks[] = {{"left", {WalkFrom, 700.0f, 0.0f}, {-1000.0f, 700.0f, 0.0f}},
                            {"right", {LevelW - WalkFrom, 700.0f, 0.0f}, {LevelW + 1000.0f, 700.0f, 0.0f}},
                            {"top", {1000.0f, WalkFrom + 100.0f, 0.0f}, {1000.0f, -1000.0f, 0.0f}},
                            {"bottom", {1000.0f, LevelH - WalkFrom, 0.0f}, {1000.0f, LevelH + 1000.0f, 0.0f}}};
  for (const EdgeWalk &walk : walks) {
    MAP::collector->ChangeCoor(hero, walk.from);
    hero->position = walk.from;
    hero->MoveToPoint(walk.towards);
    untilStopped(hero);
    const VECTOR at = hero->position;
    const float gone = walk.towards.x < 0.0f     ? at.x
                       : walk.towards.x > LevelW ? LevelW - at.x
                       : walk.towards.y < 0.0f   ? at.y
                                                 : LevelH - at.y;
    ASSERT_LT(gone, NearTheEdge + (walk.towards.y < 0.0f ? HeadsUpBottom + PictureAbove : 0.0f))
        << walk.edge << ": the hero stopped at (" << at.x << ", " << at.y << ")";
    // The picture in window pixels.
    const float left = at.x - PictureSide - map->cameraX, right = at.x + PictureSide - map->cameraX;
    const float top = at.y - at.z - PictureAbove - map->cameraY, bottom = at.y - at.z + PictureBelow - map->cameraY;
    EXPECT_GE(left, 0.0f) << walk.edge << ": the hero at (" << at.x << ", " << at.y << ")";
    EXPECT_LE(right, w.width) << walk.edge << ": the hero at (" << at.x << ", " << at.y << ")";
    EXPECT_GE(top, HeadsUpBottom) << walk.edge << ": the hero at (" << at.x << ", " << at.y << ")";
    EXPECT_LE(bottom, w.height) << walk.edge << ": the hero at (" << at.x << ", " << at.y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Windows, DemoLevelEdges,
                         ::testing::Values(EdgeWindow{"Smallest", 720.0f, 480.0f},
                                           EdgeWindow{"Tallest", 1280.0f, 1024.0f},
                                           EdgeWindow{"Widest", 1890.0f, 810.0f}),
                         [](const ::testing::TestParamInfo<EdgeWindow> &info) { return std::string(info.param.name); });

} // namespace
