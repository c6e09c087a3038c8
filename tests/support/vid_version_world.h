// Test helper: the image loaders' world, of which only the engine version matters.
#pragma once

#include <functional>

#include "vid/vid_world.h"

namespace test {

// Makes itself the current VidWorld on construction and reports the given version; the remaining
// overrides return null, false or empty results, or do nothing.
class VidVersionWorld : public VidWorld {
public:
  explicit VidVersionWorld(int engineVersion) : version(engineVersion) { VidWorld::setCurrent(this); }
  // Leaves no current world instead of restoring an earlier one, so lifetimes must not overlap.
  ~VidVersionWorld() override { VidWorld::setCurrent(nullptr); }
  int engineVersion() const override { return version; }
  VID *imageAt(int) const override { return nullptr; }
  void forEachSprite(VID *, int, const std::function<void(SPRITE *)> &) override {}
  SpriteFacts describe(const SPRITE *) const override { return {}; }
  void setSpriteHealth(SPRITE *, float) override {}
  bool recordFootprintFrame(const SPRITE *, int) override { return false; }
  HeightGrid footprintGrid() override { return {}; }
  int version;
};

} // namespace test
