// A world double for the renderer tests: records the layer draws, view moves and light collections.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/render_world.h"
#include "opengles/es_context.h"
#include "opengles/opengles.h"
#include "opengles/render_state.h"
#include "opengles/sprite_batch.h"
#include "support/gl_context.h"

namespace graph_test {

// The filter as a short text: the names of the switches that are on, joined by '+'.
inline std::string filterText(const LayerDrawFilter &f) {
  std::string text;
  // Joins names without a leading or trailing '+': the first name goes in bare and each later one
  // brings its own separator. With no switch on, the text stays empty, which collectVisible uses
  // to leave the filter out of its entry.
  auto add = [&](bool on, const char *name) {
    if (on)
      text += text.empty() ? name : std::string("+") + name;
  };
  // The order of these calls fixes the order of the names, so expected strings must follow it:
  // noGround and onlyZeroZ together give "onlyZeroZ+noGround".
  add(f.onlyAlwaysTop, "onlyAlwaysTop");
  add(f.onlyZeroZ, "onlyZeroZ");
  add(f.noGround, "noGround");
  add(f.onlyGround, "onlyGround");
  add(f.noAlwaysTop, "noAlwaysTop");
  add(f.noZeroZ, "noZeroZ");
  return text;
}

// Getters hand back the public fields, so a test shapes the world by assigning them, even between
// two draws. The drawing calls produce no pixels; they only add to the lists and counters below.
class WorldDouble : public RenderWorld {
public:
  bool loaded = true;
  bool gameplay = false;
  bool paused = false;
  int version = 10;
  VECTOR2 cameraPos{100.0f, 50.0f};
  std::uint32_t time = 1000;
  std::uint32_t frameTime = 16;
  std::uint32_t clock = 1000;
  std::uint32_t tacts = 1;
  std::uint32_t fps = 60;
  std::vector<RenderSprite *> menu;
  std::vector<RenderSprite *> pointer;
  // Called for every layer draw, after it was recorded.
  std::function<void(int layer)> onLayer;

  // Kept in call order. Pointing RecordingRenderer::calls at this list mixes the frame operations
  // in with the layer draws, so a test can check their relative order.
  std::vector<std::string> calls;
  std::vector<VECTOR2> viewCenters;
  int lightCollections = 0;
  int progressDraws = 0;
  int gpuReleases = 0;

  bool isLoaded() const override { return loaded; }
  bool isGameplayActive() const override { return gameplay; }
  bool isPaused() const override { return paused; }
  int engineVersion() const override { return version; }
  VECTOR2 camera() const override { return cameraPos; }
  void setViewCenter(int, float x, float y) override { viewCenters.push_back({x, y}); }
  void setViewRect(float, float, float, float) override {}
  // Height lifts a point up the screen, so z is subtracted from y. With the default camera (100,
  // 50), the point (150, 80, 10) lands on (50, 20).
  VECTOR2 worldToScreen(const VECTOR &p) const override { return {p.x - cameraPos.x, p.y - p.z - cameraPos.y}; }
  std::uint32_t gameTime() const override { return time; }
  std::uint32_t frameGameTime() const override { return frameTime; }
  std::uint32_t tactClock() const override { return clock; }
  std::uint32_t drawnTacts() const override { return tacts; }
  std::uint32_t framesPerSecond() const override { return fps; }
  PerformanceProfiler *frameProfiler() override { return nullptr; }
  // The entry reads layerDrawFilter at the moment of the call, so the filter must already be set.
  // A sorted draw of layer 3 with noGround on is recorded as "L3 noGround sorted".
  void collectVisible(int layer, const VECTOR2 &, const VECTOR2 &, bool sorted) override {
    std::string call = "L" + std::to_string(layer);
    const std::string filter = filterText(layerDrawFilter);
    if (!filter.empty())
      call += " " + filter;
    if (sorted)
      call += " sorted";
    calls.push_back(call);
    if (onLayer)
      onLayer(layer);
  }
  void collectLightSources(const VECTOR &, const VECTOR2 &, bool) override { ++lightCollections; }
  std::vector<RenderSprite *> menuLayerSprites() override { return menu; }
  std::vector<RenderSprite *> pointerSprites() override { return pointer; }
  void drawProgressSprite() override { ++progressDraws; }
  void releaseImageGpuData() override { ++gpuReleases; }
};

// Registers a world double for the test's life.
class WorldScope {
public:
  // The pointer is not owned: declare the world before the scope, so that it is destroyed after
  // it. The destructor sets null and does not bring back an earlier world, so scopes do not nest.
  explicit WorldScope(RenderWorld *world) { GRAPH::setWorld(world); }
  ~WorldScope() { GRAPH::setWorld(nullptr); }
};

// The renderer with its frame operations recorded into the world double's call list.
class RecordingRenderer : public OpenGLES {
public:
  // Null turns recording off while the operations still run. The list is borrowed and must outlive
  // the renderer's use of it.
  std::vector<std::string> *calls = nullptr;
  void note(const std::string &text) {
    if (calls)
      calls->push_back(text);
  }
  void clearScreen() override {
    // The note comes before the base call, so anything recorded during the real operation appears
    // after its own entry.
    note("clearScreen");
    OpenGLES::clearScreen();
  }
  void clearZBuffer() override {
    note("clearZBuffer");
    OpenGLES::clearZBuffer();
  }
  void UnLock(bool opaque) override {
    note(opaque ? "UnLock(opaque)" : "UnLock");
    OpenGLES::UnLock(opaque);
  }
  void copyScreenTarget() override {
    note("copyScreenTarget");
    OpenGLES::copyScreenTarget();
  }
  void drawParticles() override {
    note("drawParticles");
    OpenGLES::drawParticles();
  }
};

// The headless context with a fresh render-state cache; skips the test without a context.
inline bool prepareContext(bool gles3Path = true) { return test_support::prepareSharedGl(gles3Path); }

} // namespace graph_test
