// The registry's deletion of queued sprites and its plain walks over the sprite array.
#include "sprite_collector.h"

#include "sprite.h"
#include "vid/vid.h"

void SPRITE_COLLECTOR::DeletePending() {
  // A destructor may queue further sprites; they wait for the next pass.
  std::set<SPRITE *> doomed;
  doomed.swap(pendingDeletion);
  for (SPRITE *sprite : doomed)
    delete sprite;
}

SPRITE *SPRITE_COLLECTOR::FindFirstInArea(float x1, float y1, float x2, float y2) {
  area_[0] = x1;
  area_[1] = y1;
  area_[2] = x2;
  area_[3] = y2;
  areaIndex_ = 0;
  return FindNextInArea();
}

SPRITE *SPRITE_COLLECTOR::FindNextInArea() {
  while (areaIndex_ >= 0 && areaIndex_ < sprites.size()) {
    SPRITE *sprite = sprites[areaIndex_++];
    if (sprite && sprite->position.x >= area_[0] && sprite->position.x <= area_[2] && sprite->position.y >= area_[1] &&
        sprite->position.y <= area_[3])
      return sprite;
  }
  return nullptr;
}

SPRITE *SPRITE_COLLECTOR::GetLastOnLayer(int layer) {
  layerIndex_ = sprites.size();
  return GetPrevOnLayer(layer);
}

SPRITE *SPRITE_COLLECTOR::GetPrevOnLayer(int layer) {
  while (layerIndex_ > 0 && layerIndex_ <= sprites.size()) {
    SPRITE *sprite = sprites[--layerIndex_];
    if (sprite && sprite->vid && sprite->vid->layer == layer)
      return sprite;
  }
  return nullptr;
}
