// The place test of a sprite, answered by the world's sprite collector.
#include "world/sprite/sprite_collector.h"

SPRITE *testSpritePosition(SPRITE_COLLECTOR *collector, VID *image, float x, float y, float height, ANGLE direction) {
  if (collector == nullptr) {
    return nullptr;
  }
  return collector->IsPlaceFree(image, VECTOR{x, y, height}, direction);
}
