// The renderer's release reaching the map: the sprite images' GPU data and the sprites' cached drawing objects.
#include <gtest/gtest.h>

#include <vector>

#include "world/sprite/collector_fixture.h"
#include "graph/graph.h"
#include "graph/light_owner.h"
#include "opengles/opengles.h"

namespace world_test {
namespace {

// An image that tells whether it holds GPU data and counts the releases.
class GpuVid : public VID {
public:
  explicit GpuVid(bool loaded) : loaded_(loaded) {}
  bool isLoaded() const override {
    ++asked;
    return loaded_;
  }
  void releaseGpuData() override { ++releases; }
  mutable int asked = 0;
  int releases = 0;

private:
  bool loaded_;
};

// A cached drawing object that reports its deletion.
struct CountedObject : SPRITE::OwnedObject {
  explicit CountedObject(int &deletions) : deletions_(deletions) {}
  ~CountedObject() override { ++deletions_; }
  int &deletions_;
};

class RefreshSprite : public ProbeSprite {
public:
  using ProbeSprite::ProbeSprite;
  void Refresh() override { ++refreshes; }
  int refreshes = 0;
};

class MapGpuRelease : public CollectorTest {
protected:
  // An image of the kind entered in the table under the number.
  GpuVid *gpuVid(int number, bool loaded, int layer = 16) {
    auto *image = new GpuVid(loaded);
    image->nVid = number;
    image->layer = std::uint8_t(layer);
    image->state = imageBit(ImageState::MultiFrame);
    return enterVid(map, image);
  }
  RefreshSprite *refreshSprite(VID *image, float x, float y) {
    ++image->armyCount[0];
    return new RefreshSprite(image, VECTOR{x, y, 0.0f});
  }
};

TEST_F(MapGpuRelease, EveryLoadedImageOfTheTableReleasesOnce) {
  GpuVid *loaded = gpuVid(0, true);
  GpuVid *unloaded = gpuVid(1, false);
  GpuVid *last = gpuVid(4095, true);
  map.vidCount = 3; // entry 4095 lies past the count: the default image stands in for it
  map.releaseImageGpuData();
  const struct {
    const char *name;
    const GpuVid *image;
    int asked, releases;
  } rows[] = {{"loaded", loaded, 1, 1}, {"not loaded", unloaded, 1, 0}, {"past the count", last, 0, 0}};
  for (const auto &row : rows) {
    EXPECT_EQ(row.image->asked, row.asked) << row.name;
    EXPECT_EQ(row.image->releases, row.releases) << row.name;
  }
  map.vidCount = 4096;
  map.releaseImageGpuData();
  EXPECT_EQ(last->releases, 1) << "inside the count now";
  EXPECT_EQ(loaded->releases, 2);
}

TEST_F(MapGpuRelease, TheRenderersReleaseReachesTheMap) {
  GpuVid *loaded = gpuVid(0, true);
  ASSERT_EQ(GRAPH::world(), &map);
  OpenGLES renderer;
  renderer.GRAPH::release();
  EXPECT_EQ(loaded->releases, 1);
}

TEST_F(MapGpuRelease, SpritesDropTheirCachedDrawingObjectsAndRefresh) {
  GpuVid *caster = gpuVid(2, false, 17);
  GpuVid *plain = gpuVid(3, false, 16);
  int deletions = 0;
  RefreshSprite *shadowCaster = refreshSprite(caster, 100.0f, 100.0f);
  RefreshSprite *other = refreshSprite(plain, 300.0f, 200.0f);
  RefreshSprite *bare = refreshSprite(caster, 500.0f, 300.0f);
  shadowCaster->ownedObject = new CountedObject(deletions);
  other->ownedObject = new CountedObject(deletions);
  map.releaseImageGpuData();
  EXPECT_EQ(deletions, 2);
  for (RefreshSprite *sprite : {shadowCaster, other, bare}) {
    EXPECT_EQ(sprite->ownedObject, nullptr);
    EXPECT_EQ(sprite->refreshes, 1);
  }
  // A sprite that lights the ground makes its light object again when next asked.
  LightOwner *light = map.lightOwner(other);
  ASSERT_NE(light, nullptr);
  EXPECT_NE(other->ownedObject, nullptr);
  delete shadowCaster;
  delete other;
  delete bare;
}

TEST_F(MapGpuRelease, WithoutARegistryOnlyTheImagesRelease) {
  GpuVid *loaded = gpuVid(0, true);
  SPRITE_COLLECTOR *registry = MAP::collector;
  MAP::collector = nullptr;
  map.releaseImageGpuData();
  MAP::collector = registry;
  EXPECT_EQ(loaded->releases, 1);
}

} // namespace
} // namespace world_test
