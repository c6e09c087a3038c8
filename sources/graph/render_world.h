// The world as the renderer's passes see it: map state, clocks, the sprite registry's drawing and the menu.
#pragma once

#include <cstdint>
#include <vector>

#include "core/vector.h"

class PerformanceProfiler;

// A sprite the menu layer draws one by one.
class RenderSprite {
public:
  virtual ~RenderSprite() = default;
  virtual float height() const = 0;
  virtual void draw() = 0;
};

class RenderWorld {
public:
  virtual ~RenderWorld() = default;

  // The map is loaded and no map load is pending.
  virtual bool isLoaded() const = 0;
  virtual bool isGameplayActive() const = 0;
  // The world's paused flag.
  virtual bool isPaused() const = 0;
  virtual int engineVersion() const = 0;
  // The world point at the top left of the view.
  virtual VECTOR2 camera() const = 0;
  virtual void setViewCenter(int mode, float x, float y) = 0;
  virtual void setViewRect(float left, float top, float right, float bottom) = 0;
  // The menu re-positions the sprites of its interface frames after the x scale changed.
  virtual void menuScaleChanged(float /*oldScaleX*/) {}
  // Screen point (x, y − z) of a world point.
  virtual VECTOR2 worldToScreen(const VECTOR &point) const = 0;

  // Clocks in milliseconds and the frame counters of the frame-rate log.
  virtual std::uint32_t gameTime() const = 0;
  virtual std::uint32_t frameGameTime() const = 0;
  virtual std::uint32_t tactClock() const = 0;
  virtual std::uint32_t drawnTacts() const = 0;
  virtual std::uint32_t framesPerSecond() const = 0;
  // The profiler of the frame's sections; may be null.
  virtual PerformanceProfiler *frameProfiler() = 0;

  // Draws every visible sprite of the layer in the rectangle (layer 0: the ground sprite), then the
  // pointer chain's sprites of that layer.
  virtual void collectVisible(int layer, const VECTOR2 &topLeft, const VECTOR2 &bottomRight, bool sorted) = 0;
  // Adds the silhouettes of the shadow casters around the point to the batch's stencil quads.
  virtual void collectLightSources(const VECTOR &point, const VECTOR2 &radius, bool near) = 0;
  // The menu layer's sprites that are not hidden, lowest height first, then the pointer chain's
  // menu-layer sprites (unless the pointer is drawn on top).
  virtual std::vector<RenderSprite *> menuLayerSprites() = 0;
  // The pointer sprite and the visible sprites linked behind it, while the pointer is held and enabled.
  virtual std::vector<RenderSprite *> pointerSprites() = 0;
  virtual void drawProgressSprite() = 0;
  // Releases the GPU data of every loaded sprite image and the cached drawing objects of the
  // shadow casters (which are then refreshed).
  virtual void releaseImageGpuData() = 0;
};
