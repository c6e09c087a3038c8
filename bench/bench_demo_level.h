// The demo level's kinds of images as the benchmarks make them, and a sprite registry that counts its sprites.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "democontent/large_map.h"
#include "world/map/map.h"
#include "world/sprite/sprite_collector.h"
#include "vid/vid.h"

namespace bench {

// One kind of the level's sprites: image number, sprite class, frame side, shade, and whether it takes room
// on the ground and is active (tacts on its own).
struct Kind {
  std::int32_t number;
  int spriteClass;
  int side;
  std::uint8_t shade;
  bool takesRoom;
  bool active;
};

inline std::vector<Kind> demoKinds(float tile) {
  const democontent::LargeMapImages n;
  return {{n.ground, 1, int(tile), 64, false, false}, {n.tree, 1, 24, 96, true, false},
          {n.rock, 1, 16, 128, true, false},          {n.building, 3, 64, 160, true, false},
          {n.enemy, 2, 24, 192, true, true},          {n.hero, 7, 24, 224, true, true}};
}

// Puts the image into the map's table with the kind's class and options; frame-set images without alpha
// live on the hardware layer.
inline void addKind(MAP &map, VID *image, const Kind &kind) {
  image->nVid = kind.number;
  image->spriteClass = kind.spriteClass;
  image->updateLayer();
  image->layer = 8;
  if (kind.takesRoom)
    image->options |= imageBit(ImageOption::InCellLists);
  if (kind.active)
    image->state |= imageBit(ImageState::MultiFrame);
  delete map.vids[kind.number];
  map.vids[kind.number] = image;
  map.vidCount = std::max(map.vidCount, kind.number + 1);
}

// A registry that counts the sprites it took in since it was made.
class CountingCollector : public SPRITE_COLLECTOR {
public:
  using SPRITE_COLLECTOR::SPRITE_COLLECTOR;
  void AddSprite(SPRITE *sprite) override {
    SPRITE_COLLECTOR::AddSprite(sprite);
    ++added;
  }
  std::size_t added = 0;
};

} // namespace bench
