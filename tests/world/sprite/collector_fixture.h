// A map with a sprite registry and VIDs built in memory, and sprites that report their draws and deaths.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/log.h"
#include "script/pointer_storage.h"
#include "world/map/map.h"
#include "world/sprite/sprite.h"
#include "world/sprite/sprite_collector.h"
#include "support/log_capture.h"
#include "vid/vid.h"
#include "world/map/vid_table.h"

namespace world_test {

// A sprite that counts its draws and tells when it dies.
class ProbeSprite : public PRIMITIVE {
public:
  ProbeSprite(VID *vid, const VECTOR &at, int *deaths = nullptr)
      : PRIMITIVE(vid, at, ANGLE(), nullptr), deaths_(deaths) {}
  ~ProbeSprite() override {
    if (deaths_)
      ++*deaths_;
  }
  void Draw() override { ++draws; }
  int draws = 0;

private:
  int *deaths_;
};

// The live sprites of the image, from the army lists.
inline std::vector<SPRITE *> spritesOf(const VID *v) {
  std::vector<SPRITE *> found;
  for (BaseSpriteList<1> &list : MAP::collector->armyLists)
    for (int i = 0; i < list.size(); ++i)
      if (list[i] && list[i]->vid == v)
        found.push_back(list[i]);
  return found;
}

// What a test VID differs in from the plain VID.
struct VidSpec {
  int layer = 16;
  std::uint32_t options = 0;                              // first option word
  std::uint32_t state = imageBit(ImageState::MultiFrame); // second option word (active, as a plain VID)
  std::int32_t kind = 0x02;                               // kind bits
  std::int32_t collision = 0;                             // collision mask
  float halfWidth = 12.0f;
  float halfHeight = 8.0f;
  float height = 20.0f;
  int spriteClass = image_class::Primitive;
  std::uint16_t modeBits = 0;
};

class CollectorTest : public ::testing::Test {
protected:
  CollectorTest() { MAP::collector = new SPRITE_COLLECTOR(VECTOR2{1024.0f, 768.0f}); }
  ~CollectorTest() override {
    delete MAP::collector;
    MAP::collector = nullptr;
  }

  SPRITE_COLLECTOR &collector() { return *MAP::collector; }
  // A VID entered in the map's table under the number.
  VID *vid(int number, const VidSpec &spec = VidSpec()) {
    auto *image = new VID();
    image->nVid = number;
    image->layer = std::uint8_t(spec.layer);
    image->options = spec.options;
    image->state = spec.state;
    image->layerMask = spec.kind;
    image->subKind = spec.collision;
    image->halfSize[0] = spec.halfWidth;
    image->halfSize[1] = spec.halfHeight;
    image->size = VECTOR{spec.halfWidth * 2.0f, spec.halfHeight * 2.0f, spec.height};
    image->spriteClass = spec.spriteClass;
    image->imageFlags = spec.modeBits;
    return enterVid(map, image);
  }
  // A registered sprite; its live count in army 0 is raised as the sprite constructor will.
  ProbeSprite *sprite(VID *image, float x, float y, float z = 0.0f, int *deaths = nullptr) {
    ++image->armyCount[0];
    return new ProbeSprite(image, VECTOR{x, y, z}, deaths);
  }
  int cellOf(float x, float y) const { return MAP::collector->CellOf(x, y); }
  bool inLayer(SPRITE *s, int cell, int layer) const {
    return MAP::collector->cells[cell].layers[layer].indexOf(s) >= 0;
  }
  bool inCollision(SPRITE *s, int cell) const { return MAP::collector->cells[cell].collision.indexOf(s) >= 0; }

  test::LogCapture log{core::LOG_DEBUG};
  core::PointerStorage storage;
  MAP map{nullptr};
};

} // namespace world_test
