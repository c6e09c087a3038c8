// The world container: the map being played, its clock and its state flags.
#pragma once

#include <chrono>

#include "core/bytestring.h"
#include "graph/render_world.h"
#include "input/game_input.h"

class GRAPH;

class MAP : public RenderWorld {
public:
  explicit MAP(GRAPH &renderer);
  ~MAP() override;
  MAP(const MAP &) = delete;
  MAP &operator=(const MAP &) = delete;

  // Releases the current map's contents.
  void release(bool full);
  void pause();
  void resume();

  // One step of the one-time resource load; true once everything is loaded.
  bool loadResources();
  // Loads the named map (releasing the current one first).
  void load(const STRING &name);
  // One world tact: draws and presents the frame.
  void Tact();

  input::GameInput &gameInput() { return gameInput_; }

  // What the renderer's passes read of the world (map_render_world.cpp).
  bool isLoaded() const override;
  bool isGameplayActive() const override;
  bool isPaused() const override;
  int engineVersion() const override;
  VECTOR2 camera() const override;
  void setViewCenter(int mode, float x, float y) override;
  void setViewRect(float left, float top, float right, float bottom) override;
  VECTOR2 worldToScreen(const VECTOR &point) const override;
  std::uint32_t gameTime() const override;
  std::uint32_t frameGameTime() const override;
  std::uint32_t tactClock() const override;
  std::uint32_t drawnTacts() const override;
  std::uint32_t framesPerSecond() const override;
  PerformanceProfiler *frameProfiler() override;
  void collectVisible(int layer, const VECTOR2 &topLeft, const VECTOR2 &bottomRight, bool sorted) override;
  void collectLightSources(const VECTOR &point, const VECTOR2 &radius, bool near) override;
  std::vector<RenderSprite *> menuLayerSprites() override;
  std::vector<RenderSprite *> pointerSprites() override;
  void drawProgressSprite() override;
  void releaseImageGpuData() override;

  // While clear, the game loop drops input messages and skips the frame.
  bool active = false;
  bool resourcesLoaded = false;
  bool paused = false;
  int configuredEngineVersion = 10;
  STRING pendingMapName;

private:
  void onPause();
  void onResume();
  void onGainFocus() {}
  void onLostFocus() {}
  void onLowMemory() {}

  GRAPH &renderer_;
  input::GameInput gameInput_;
  bool loaded_ = false;
  std::chrono::steady_clock::time_point lastTact_{};
  // The world's clocks and frame counters (milliseconds), advanced by the drawing tacts.
  void advanceClocks();
  VECTOR2 camera_;
  std::chrono::steady_clock::time_point clockStart_ = std::chrono::steady_clock::now();
  std::uint32_t gameTime_ = 0;
  std::uint32_t frameGameTime_ = 0;
  std::uint32_t tactClock_ = 0;
  std::uint32_t drawnTacts_ = 0;
  std::uint32_t framesPerSecond_ = 0;
  std::uint32_t framesThisSecond_ = 0;
  std::uint32_t secondStart_ = 0;
};

// Script events the map raises from the application's events.
extern const STRING applicationPausedEvent;
extern const STRING applicationResumedEvent;
extern const STRING applicationLostFocusEvent;
extern const STRING applicationGainFocusEvent;
