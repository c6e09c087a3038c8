// The map as the renderer's passes see it: state, clocks and frame counters; sprites are not drawn yet.
#include "map.h"

#include "graph.h"

bool MAP::isLoaded() const { return isMapLoaded(); }

bool MAP::isGameplayActive() const { return false; }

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

void MAP::collectVisible(int, const VECTOR2 &, const VECTOR2 &, bool) {}

void MAP::collectLightSources(const VECTOR &, const VECTOR2 &, bool) {}

std::vector<RenderSprite *> MAP::menuLayerSprites() { return {}; }

std::vector<RenderSprite *> MAP::pointerSprites() { return {}; }

void MAP::drawProgressSprite() {}

void MAP::releaseImageGpuData() {}
