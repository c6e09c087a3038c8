// Least stand-ins for the image table, level-script binding, sprite factory and height grid the map reading calls.
#include "core/weak_holder.h"
#include "map.h"
#include "sprite.h"
#include "sprite_collector.h"

namespace {

// Owns the sprites in its list and deletes them with itself.
class PlainCollector : public SPRITE_COLLECTOR {
public:
  ~PlainCollector() override {
    for (int i = 0; i < sprites.size(); ++i)
      delete sprites[i];
  }
  SPRITE *IsPlaceFree(VID *, const VECTOR &, ANGLE) override { return nullptr; }
};

using PlainSprite = core::WeakController<PRIMITIVE, SPRITE, VID *, const VECTOR &, ANGLE, SPRITE *>;

} // namespace

bool MAP::loadVids(RESOURCE *, bool, bool) { return true; }

bool MAP::loadScript() { return true; }

void MAP::onMapLoaded() {}

// The new sprite belongs to the collector, which is created on first need, so the caller must not
// delete it. A null image gives a null sprite and creates no collector.
SPRITE *MAP::CreateSprite(VID *image, float x, float y, float z, const ANGLE &direction, SPRITE *uplink) {
  if (!image)
    return nullptr;
  if (!collector)
    createSpriteCollector();
  SPRITE *sprite = new PlainSprite(image, VECTOR{x, y, z}, direction, uplink);
  collector->sprites.append(sprite);
  return sprite;
}

void MAP::createHeightGrids() {
  // One cell covers 8 units and a partial cell counts as whole: a width of 96 gives 12 cells, 100
  // gives 13. Both grids start at zero.
  gridWidth = int(width + 7.0f) / 8;
  gridHeight = int(height + 7.0f) / 8;
  heightGrid.assign(std::size_t(gridWidth) * std::size_t(gridHeight), 0);
  maxHeightGrid.assign(std::size_t(gridWidth) * std::size_t(gridHeight), 0);
}

void MAP::createSpriteCollector() {
  // Deleting the old collector also deletes its sprites, so pointers to them must not be used
  // after this.
  delete collector;
  collector = new PlainCollector();
}
