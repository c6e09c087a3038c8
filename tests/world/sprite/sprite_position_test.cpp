// The place test of a sprite: the world's collector answers it.
#include <gtest/gtest.h>

#include "world/sprite/sprite_collector.h"

namespace {

// Stands in for the collector to show that testSpritePosition hands its image, three coordinates
// and direction on to IsPlaceFree, returns that answer as it is, and answers null when there is no
// collector.
struct FakeCollector : SPRITE_COLLECTOR {
  FakeCollector() : SPRITE_COLLECTOR(VECTOR2{256.0f, 256.0f}) {}
  VECTOR point;
  VID *image = nullptr;
  ANGLE direction;
  SPRITE *answer = nullptr;
  SPRITE *IsPlaceFree(VID *i, const VECTOR &p, ANGLE d) override {
    image = i;
    point = p;
    direction = d;
    return answer;
  }
};

TEST(SpritePosition, AsksTheCollector) {
  FakeCollector collector;
  // Borrowed addresses: both pointers are compared but not followed, so any non-null value will
  // do.
  auto *blocker = reinterpret_cast<SPRITE *>(&collector);
  auto *image = reinterpret_cast<VID *>(&collector);
  collector.answer = blocker;
  EXPECT_EQ(testSpritePosition(&collector, image, 1.5f, 2.5f, 3.5f, ANGLE(64)), blocker);
  EXPECT_EQ(collector.point.x, 1.5f);
  EXPECT_EQ(collector.point.y, 2.5f);
  EXPECT_EQ(collector.point.z, 3.5f);
  EXPECT_EQ(collector.image, image);
  EXPECT_EQ(collector.direction.value, 64);
  EXPECT_EQ(testSpritePosition(nullptr, image, 0, 0, 0, ANGLE()), nullptr);
}

} // namespace
