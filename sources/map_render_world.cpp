// The map as the renderer's passes see it: state, clocks, frame counters and the visible sprites.
#include "map.h"

#include "graph.h"
#include "menu.h"
#include "menu_sprite.h"
#include "sprite_collector.h"

bool MAP::isLoaded() const { return isMapLoaded(); }

bool MAP::isPaused() const { return paused; }

int MAP::engineVersion() const { return engineVersion_; }

// The rectangle is ignored; no state of the map changes.
void MAP::setViewRect(float, float, float, float) {}

std::uint32_t MAP::gameTime() const { return gameClock; }

// The advance between the two latest clock values: 1016 after 1000 gives 16.
std::uint32_t MAP::frameGameTime() const { return gameClock - previousGameClock; }

// 0 means "not started" to the screen effects.
std::uint32_t MAP::tactClock() const { return tickClock == 0 ? 1 : tickClock; }

std::uint32_t MAP::drawnTacts() const { return drawnTacts_; }

std::uint32_t MAP::framesPerSecond() const { return std::uint32_t(fps); }

// Null means there is no profiler, so callers must test the result.
PerformanceProfiler *MAP::frameProfiler() { return nullptr; }

// Without a collector nothing is gathered. The corners are handed on as pointers to the caller's
// values, which need to live only as long as this call.
void MAP::collectVisible(int layer, const VECTOR2 &topLeft, const VECTOR2 &bottomRight, bool sorted) {
  if (collector)
    collector->CollectVisible(layer, &topLeft, &bottomRight, sorted);
}

void MAP::collectLightSources(const VECTOR &, const VECTOR2 &, bool) {}

// An empty list, so the map adds no sprites to the menu layer; the pointer list below is empty
// likewise.
std::vector<RenderSprite *> MAP::menuLayerSprites() { return {}; }

std::vector<RenderSprite *> MAP::pointerSprites() { return {}; }

// Draws nothing while no progress sprite is current.
void MAP::drawProgressSprite() {
  if (ProgressSprite::current)
    ProgressSprite::current->Draw();
}

// Only the old horizontal scale is passed on, and without a menu the change is dropped.
void MAP::menuScaleChanged(float oldScaleX) {
  if (menu)
    menu->onViewScaleChanged(oldScaleX);
}

void MAP::releaseImageGpuData() {}
