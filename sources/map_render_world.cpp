// The map as the renderer's passes see it: state, clocks and frame counters; no sprites exist yet.
#include "map.h"

#include "graph.h"

bool MAP::isLoaded() const { return loaded_; }

bool MAP::isGameplayActive() const { return false; }

bool MAP::isPaused() const { return paused; }

int MAP::engineVersion() const { return configuredEngineVersion; }

VECTOR2 MAP::camera() const { return camera_; }

void MAP::setViewCenter(int, float x, float y) {
  camera_ = {x - renderer_.screenWidth * 0.5f, y - renderer_.screenHeight * 0.5f};
}

void MAP::setViewRect(float, float, float, float) {}

VECTOR2 MAP::worldToScreen(const VECTOR &point) const { return {point.x - camera_.x, point.y - point.z - camera_.y}; }

std::uint32_t MAP::gameTime() const { return gameTime_; }

std::uint32_t MAP::frameGameTime() const { return frameGameTime_; }

std::uint32_t MAP::tactClock() const { return tactClock_; }

std::uint32_t MAP::drawnTacts() const { return drawnTacts_; }

std::uint32_t MAP::framesPerSecond() const { return framesPerSecond_; }

PerformanceProfiler *MAP::frameProfiler() { return nullptr; }

void MAP::collectVisible(int, const VECTOR2 &, const VECTOR2 &, bool) {}

void MAP::collectLightSources(const VECTOR &, const VECTOR2 &, bool) {}

std::vector<RenderSprite *> MAP::menuLayerSprites() { return {}; }

std::vector<RenderSprite *> MAP::pointerSprites() { return {}; }

void MAP::drawProgressSprite() {}

void MAP::releaseImageGpuData() {}

void MAP::advanceClocks() {
  const auto now = std::chrono::steady_clock::now();
  const auto elapsed =
      std::uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(now - clockStart_).count());
  // The game clock stands still while the world is paused.
  const std::uint32_t step = elapsed + 1 - tactClock_;
  tactClock_ = elapsed + 1; // 0 means "not started" to the screen effects
  frameGameTime_ = paused ? 0 : step;
  gameTime_ += frameGameTime_;
  ++drawnTacts_;
  ++framesThisSecond_;
  if (tactClock_ - secondStart_ >= 1000) {
    framesPerSecond_ = framesThisSecond_;
    framesThisSecond_ = 0;
    secondStart_ = tactClock_;
  }
}
