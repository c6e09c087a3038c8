// The map as the renderer's passes see it: state, clocks, frame counters and the visible sprites.
#include "world/map/map.h"

#include <algorithm>
#include <vector>

#include "graph/graph.h"
#include "world/menu/menu.h"
#include "world/menu/menu_sprite.h"
#include "world/sprite/sprite_collector.h"
#include "world/menu/ui_pointer.h"
#include "vid/vid.h"

namespace {

// The menu layer's view of a sprite: its height and its own drawing.
class MenuLayerSprite final : public RenderSprite {
public:
  explicit MenuLayerSprite(SPRITE *sprite) : sprite_(sprite) {}
  float height() const override { return sprite_->GetZ(); }
  void draw() override { sprite_->Draw(); }

private:
  SPRITE *sprite_;
};

constexpr int MenuLayer = SPRITE_COLLECTOR::NonGridLayer;
// The sprite flag that keeps a sprite out of the menu layer.
constexpr std::uint32_t HiddenFlag = SPRITE::F_NOT_CLICKABLE;

bool shownInMenuLayer(const SPRITE *sprite) {
  return sprite && sprite->vid && sprite->vid->layer == MenuLayer && !(sprite->flags & HiddenFlag);
}

// The views handed to the renderer live until the same list is asked for again (next frame).
std::vector<RenderSprite *> viewsOf(const std::vector<SPRITE *> &sprites, std::vector<MenuLayerSprite> &store) {
  store.clear();
  store.reserve(sprites.size());
  std::vector<RenderSprite *> views;
  views.reserve(sprites.size());
  for (SPRITE *sprite : sprites)
    views.push_back(&store.emplace_back(sprite));
  return views;
}

} // namespace

bool MAP::isLoaded() const { return isMapLoaded(); }

bool MAP::isPaused() const { return paused; }

int MAP::engineVersion() const { return engineVersion_; }

void MAP::setViewRect(float, float, float, float) {}

std::uint32_t MAP::gameTime() const { return gameClock; }

std::uint32_t MAP::frameGameTime() const { return gameClock - previousGameClock; }

// 0 means "not started" to the screen effects.
std::uint32_t MAP::tactClock() const { return tickClock == 0 ? 1 : tickClock; }

std::uint32_t MAP::drawnTacts() const { return drawnTacts_; }

std::uint32_t MAP::framesPerSecond() const { return std::uint32_t(fps); }

PerformanceProfiler *MAP::frameProfiler() { return nullptr; }

void MAP::collectVisible(int layer, const VECTOR2 &topLeft, const VECTOR2 &bottomRight, bool sorted) {
  if (collector)
    collector->CollectVisible(layer, &topLeft, &bottomRight, sorted);
}

void MAP::collectLightSources(const VECTOR &, const VECTOR2 &, bool) {}

std::vector<RenderSprite *> MAP::menuLayerSprites() {
  static std::vector<MenuLayerSprite> store;
  std::vector<SPRITE *> sprites;
  if (collector) {
    // Kept highest first: walked from the end, so that the lowest is drawn first; the list may shrink.
    BaseSpriteList<0> &list = collector->nonGrid;
    for (int i = list.size() - 1; i >= 0; i = std::min(i, list.size()) - 1)
      if (SPRITE *sprite = list[i]; shownInMenuLayer(sprite))
        sprites.push_back(sprite);
  }
  SPRITE *const pointer = pointerHolder ? pointerHolder->sprite : nullptr;
  if (pointer && !(pointer->vid && (pointer->vid->options & P_AlwaysTop)))
    for (SPRITE *sprite = pointer; sprite; sprite = sprite->link)
      if (shownInMenuLayer(sprite))
        sprites.push_back(sprite);
  return viewsOf(sprites, store);
}

std::vector<RenderSprite *> MAP::pointerSprites() {
  static std::vector<MenuLayerSprite> store;
  std::vector<SPRITE *> sprites;
  SPRITE *const pointer = pointerHolder ? pointerHolder->sprite : nullptr;
  const auto *ui = dynamic_cast<UIPointer *>(pointer);
  if (ui && ui->isEnabled())
    for (SPRITE *sprite = pointer; sprite; sprite = sprite->link)
      if (!(sprite->flags & HiddenFlag) || sprite == pointer)
        sprites.push_back(sprite);
  return viewsOf(sprites, store);
}

void MAP::drawProgressSprite() {
  if (ProgressSprite::current)
    ProgressSprite::current->Draw();
}

void MAP::menuScaleChanged(float oldScaleX) {
  if (menu)
    menu->onViewScaleChanged(oldScaleX);
}

void MAP::releaseImageGpuData() {
  for (int i = 0; i < VidTableSize; ++i) {
    VID *image = getVid(i);
    if (image && image->isLoaded())
      image->releaseGpuData();
  }
  if (!collector)
    return;
  // Cached drawing objects (a light's texture) belong to the context that goes; the registry's walk
  // up to the shadow casters' layer visits every sprite, those outside the grid too.
  constexpr int LastLayer = SHADOW_CASTER_LAYER;
  for (SPRITE *sprite = collector->GetFirstOnLayer(LastLayer); sprite; sprite = collector->GetNextOnLayer(LastLayer)) {
    delete sprite->ownedObject;
    sprite->ownedObject = nullptr;
    sprite->Refresh();
  }
}
