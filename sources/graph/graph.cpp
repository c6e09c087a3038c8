// The renderer front's library-independent state, the view scale and the frame passes over the draw layers.
#include "graph/graph.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "core/performance.h"
#include "core/utils.h"
#include "graph/render_world.h"
#include "opengles/render_state.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"

// Keeps the current renderer and the world it draws, and runs the two passes that put the world's
// layers on screen. DrawSoftwarePass locks the software screen and draws the lower layers;
// DrawHardwarePass then unlocks it and adds geometry, blended layers, particles, menu and effects.
// A layer draw sets the global filter below, which isHiddenByDrawFilter reads, and the sprite
// batch gathers geometry until a flush. The software pass must come first, because it saves the
// shake origin that the hardware pass restores.
LayerDrawFilter layerDrawFilter;

namespace {

GRAPH *g_current = nullptr;
// Not owned: nothing here deletes it, and the passes accept null.
RenderWorld *g_world = nullptr;

// Times one frame section when the world has a profiler.
class Section {
public:
  // The profiler is fetched once, so start and stop reach the same one; a null profiler turns both
  // into no-ops.
  Section(RenderWorld &world, const char *name) : profiler_(world.frameProfiler()), name_(name) {
    if (profiler_)
      profiler_->start(name_);
  }
  ~Section() {
    if (profiler_)
      profiler_->stop(name_);
  }
  Section(const Section &) = delete;
  Section &operator=(const Section &) = delete;

private:
  PerformanceProfiler *profiler_;
  STRING name_;
};

// Draws one layer with the given filter, then clears the filter.
void drawLayer(RenderWorld &world, int layer, const VECTOR2 &topLeft, const VECTOR2 &bottomRight, bool sorted,
               const LayerDrawFilter &filter = {}) {
  layerDrawFilter = filter;
  world.collectVisible(layer, topLeft, bottomRight, sorted);
  // The filter is process-wide, so a value left behind would hide images in the next unfiltered
  // draw.
  layerDrawFilter = {};
}

// The arguments follow the member order of LayerDrawFilter: filterOf(0, 0, 0, 1, 0, 0) sets
// onlyGround alone.
LayerDrawFilter filterOf(bool onlyAlwaysTop, bool onlyZeroZ, bool noGround, bool onlyGround, bool noAlwaysTop,
                         bool noZeroZ) {
  return {onlyAlwaysTop, onlyZeroZ, noGround, onlyGround, noAlwaysTop, noZeroZ};
}

void blendAlpha() {
  auto &state = opengles::renderState();
  state.enableBlend();
  state.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The flush that ends a geometry group; with hardware depth it runs with the depth test on.
void flushAllWithDepth(bool hardwareDepth) {
  auto &batch = opengles::spriteBatch();
  if (hardwareDepth)
    opengles::renderState().setDepthTest(true);
  batch.flushAll();
  // Emptied after the flush so that the next group starts without these quads.
  batch.clearQuadGroups();
  if (hardwareDepth)
    opengles::renderState().setDepthTest(false);
}

} // namespace

// An image is hidden as soon as one switch rejects it. With onlyAlwaysTop and onlyZeroZ set,
// options 0x8200 pass, while 0x8000 is hidden for lack of the P_ZeroZ bit.
bool isHiddenByDrawFilter(std::uint32_t options) {
  const LayerDrawFilter &f = layerDrawFilter;
  const bool ground = options & P_Ground;
  const bool top = options & P_AlwaysTop;
  const bool zeroZ = options & P_ZeroZ;
  return (ground && f.noGround) || (!ground && f.onlyGround) || (top && f.noAlwaysTop) || (!top && f.onlyAlwaysTop) ||
         (zeroZ && f.noZeroZ) || (!zeroZ && f.onlyZeroZ);
}

GRAPH::GRAPH() = default;

GRAPH::~GRAPH() {
  pointerHolder.reset();
  // Both task lists are waited out before anything is freed, so no listed task outlives the
  // renderer.
  waitSurfaceTasks();
  for (auto &task : groundTasks)
    if (task.valid())
      task.wait();
  groundTasks.clear();
  delete scratch16;
  scratch16 = nullptr;
  // If another renderer has already been made current, it stays so.
  if (g_current == this)
    g_current = nullptr;
}

GRAPH *GRAPH::current() { return g_current; }

// The texture only grows, each side to the larger of old and requested: 100 × 50 followed by a
// request for 60 × 80 gives 100 × 80, which then serves both. Growing deletes the old texture, so
// an earlier returned pointer and its pixels must not be used after another call.
TEXTURE *GRAPH::scratchTexture16(int width, int height) {
  constexpr int Largest = 2048;
  if (width <= 0 || height <= 0 || width > Largest || height > Largest)
    return nullptr;
  if (!scratch16 || scratch16->width < width || scratch16->height < height) {
    const int w = scratch16 ? std::max(scratch16->width, width) : width;
    const int h = scratch16 ? std::max(scratch16->height, height) : height;
    delete scratch16;
    scratch16 = new TEXTURE(w, h, AS_A4R4G4B4, 0);
  }
  return scratch16;
}

void GRAPH::drawScratchTexture16(const FLOAT_RECT &screen, float depth, const Gamma &colour) {
  if (!scratch16)
    return;
  scratch16->update(false, nullptr, nullptr, nullptr, 0);
  // The source has the size of the screen rectangle, so texels map one to one from the texture's
  // top-left corner.
  const FLOAT_RECT source{0.0f, 0.0f, screen.x2 - screen.x1, screen.y2 - screen.y1};
  const opengles::ColorKey key = opengles::splitGamma(colour, Gamma());
  // Scales the depth to roughly 0-1: 8192 gives about 0.5. The small addend keeps depth 0 just
  // above zero.
  const float z = depth * 0.0004883f / 8.0f + 0.000001f;
  scratch16->DrawColored(z, z, &screen, &source, &key, scratchMode[0], false);
}

void GRAPH::setCurrent(GRAPH *graph) { g_current = graph; }

RenderWorld *GRAPH::world() { return g_world; }

void GRAPH::setWorld(RenderWorld *world) { g_world = world; }

// The list is emptied afterwards, so a further call returns at once unless new tasks were queued.
void GRAPH::waitSurfaceTasks() {
  for (auto &task : surfaceTasks)
    if (task.valid())
      task.wait();
  surfaceTasks.clear();
}

bool GRAPH::init() {
  // A scale set earlier survives a repeated init: SetScale applies it again and resets the view
  // itself.
  if (frameFlags & ViewScaled) {
    SetScale(scale);
  } else {
    resetView();
    KLOG(core::LOG_INFO) << "Graph viewport (" << viewport[0] << ", " << viewport[1] << ") - (" << viewport[2] << ", "
                         << viewport[3] << ")";
    scale = {1.0f, 1.0f, 1.0f};
    shift = {0.0f, 0.0f};
  }
  graphicsLevel = 5;
  setRenderState(2, 0);
  setRenderState(1, 0);
  setRenderState(8, 0);
  buildGreyTable();
  return true;
}

// Builds a dithered grey ramp in 5-6-5 format. The upper five bits of i give the base level, and
// its low three bits raise single channels by 8: bit 1 red, bit 2 green, bit 0 blue. For i = 13
// the base is 8, green and blue become 16, and the entry is 0x0882. The cap at 255 keeps entries
// from 248 up from spilling into the neighbouring channel.
void GRAPH::buildGreyTable() {
  for (int i = 0; i < 256; ++i) {
    const int base = i & ~7;
    const int r = std::min(255, base + ((i & 2) ? 8 : 0));
    const int g = std::min(255, base + ((i & 4) ? 8 : 0));
    const int b = std::min(255, base + ((i & 1) ? 8 : 0));
    greyTable[i] = std::uint16_t(((r & ~7) << 8) | ((g & ~3) << 3) | (b >> 3));
  }
}

void GRAPH::release() {
  overlayImages.release();
  if (g_world)
    g_world->releaseImageGpuData();
}

void GRAPH::SetScale(const VECTOR &s) {
  // Read before the overwrite, because menuScaleChanged needs the previous factor.
  const float oldScaleX = scale.x;
  scale = s;
  // Scales within 0.01 of 1 on both axes snap to exactly 1, which makes the shift below exactly
  // zero.
  if (std::fabs(s.x - 1.0f) < 0.01f && std::fabs(s.y - 1.0f) < 0.01f) {
    scale.x = 1.0f;
    scale.y = 1.0f;
  }
  // The margin a zoom cuts from each side: at scale 2 on a screen 800 wide it is 200, so the view
  // runs from 200 to 600. A scale component of 0 would divide by zero.
  shift = {(1.0f - 1.0f / scale.x) * screenWidth * 0.5f, (1.0f - 1.0f / scale.y) * screenHeight * 0.5f};
  if (s.x != 1.0f || s.y != 1.0f || s.z != 1.0f)
    frameFlags |= ViewScaled;
  else
    frameFlags &= ~ViewScaled;
  resetView();
  if (g_world) {
    const VECTOR2 camera = g_world->camera();
    g_world->setViewCenter(0, screenWidth * 0.5f + camera.x, screenHeight * 0.5f + camera.y);
    g_world->setViewRect(shift.x, shift.y, screenWidth - shift.x, screenHeight - shift.y);
    if (scale.x != oldScaleX)
      g_world->menuScaleChanged(oldScaleX);
  }
}

// Locks the current renderer's screen on behalf of the caller. Pitch and pixels are read after
// Lock, so they describe the locked buffer. Without a renderer the result is null and the pitch is
// left unwritten.
std::uint32_t *GRAPH::LockSoftwareScreen(int *pitch) {
  GRAPH *graph = g_current;
  if (!graph)
    return nullptr;
  graph->Lock();
  if (pitch)
    *pitch = graph->softwarePitch;
  return graph->softwareScreen;
}

// Depth is left to the hardware only when offscreen mode, back hard drawing and the GLES 3 path
// come together; if one is missing, the software buffer is used.
bool GRAPH::IsSoftwareZBuffer() { return !(offscreenMode && isBackHardDraw() && opengles::renderState().gles3Path); }

void GRAPH::DrawSoftwarePass(bool draw) {
  RenderWorld *worldPtr = g_world;
  const VECTOR2 camera = worldPtr ? worldPtr->camera() : VECTOR2{};
  // The visible part of the world: with the camera at x = 1000, a screen 800 wide and scale 2, it
  // runs from 1200 to 1600.
  const VECTOR2 topLeft{shift.x + camera.x, shift.y + camera.y};
  const VECTOR2 bottomRight{camera.x - shift.x + screenWidth, camera.y - shift.y + screenHeight};

  // Counts the passes since the map's gamma last changed; the pass that sees a change sets it to
  // 0.
  if (previousGamma == mapGamma) {
    ++gammaStableFrames;
  } else {
    previousGamma = mapGamma;
    gammaStableFrames = 0;
  }

  if (worldPtr && (drawFlags & 4) && !graphicsPaused) {
    // The unshaken camera is kept so that DrawHardwarePass can put the view centre back. The
    // rectangle above was computed before the shake and does not move with it.
    shakeOrigin = camera;
    const float y = screenHeight * 0.5f + shakeOrigin.y + 4.0f - float(utils::randomInt(8));
    const float x = screenWidth * 0.5f + shakeOrigin.x + 4.0f - float(utils::randomInt(8));
    worldPtr->setViewCenter(0, x, y);
  }

  if (draw && worldPtr) {
    RenderWorld &world = *worldPtr;
    const bool loaded = world.isLoaded();
    const bool gameplay = world.isGameplayActive();
    Lock();
    if (!gameplay && !graphicsPaused && loaded && !offscreenMode) {
      clearScreen();
      clearZBuffer();
    }
    if (loaded) {
      Section section(world, "GROUND_LAYER");
      drawLayer(world, GROUND_LAYER, topLeft, bottomRight, false);
    }
    blendAlpha();
    if (loaded) {
      Section section(world, "HARDWARE_LAYER");
      // Always-top images are held back for the hardware pass, which draws the P_ZeroZ ones in
      // offscreen mode and the others from engine version 20 on.
      drawLayer(world, HARDWARE_LAYER, topLeft, bottomRight, false, filterOf(0, 0, 0, 0, 1, 0));
    }
    opengles::renderState().disableBlend();
    // The cases here exclude those of the earlier clear, so one pass clears at most once. Clearing
    // at this point also wipes whatever the layers above have already put on the software screen.
    if ((graphicsPaused && !offscreenMode) || !loaded) {
      clearScreen();
      clearZBuffer();
    }
    if (loaded) {
      {
        Section section(world, "BUILDED_LAYER");
        drawLayer(world, BUILDED_LAYER, topLeft, bottomRight, false);
      }
      {
        Section section(world, "BUILDED_ALPHA_LAYER");
        drawLayer(world, BUILDED_ALPHA_LAYER, topLeft, bottomRight, false);
      }
      Section section(world, "SOFTWARE_GROUND_LAYER");
      drawLayer(world, SOFTWARE_GROUND_LAYER, topLeft, bottomRight, false);
    }
    // During gameplay the hardware pass draws this layer instead, above the unlocked software
    // screen.
    if (!gameplay) {
      Section section(world, "GROUND2_LAYER");
      drawLayer(world, GROUND2_LAYER, topLeft, bottomRight, false);
    }
    if (loaded) {
      Section section(world, "SOFTWARE_LAYER_GRID");
      drawLayer(world, SOFTWARE_LAYER_GRID, topLeft, bottomRight, false);
    }
    if ((!graphicsPaused || offscreenMode) && loaded) {
      {
        Section section(world, "SOFTWARE_LAYER");
        drawLayer(world, SOFTWARE_LAYER, topLeft, bottomRight, false);
      }
      Section section(world, "SOFTWARE_ALPHA_LAYER");
      drawLayer(world, SOFTWARE_ALPHA_LAYER, topLeft, bottomRight, false);
    }
    setRenderState(1, 1);
    // From version 20 on the hardware pass draws this layer, blended.
    if (world.engineVersion() < 20 && loaded) {
      Section section(world, "ALPHA_GROUND_LAYER");
      drawLayer(world, ALPHA_GROUND_LAYER, topLeft, bottomRight, false);
    }
    if (loaded) {
      Section section(world, "REGION_LAYER");
      drawLayer(world, REGION_LAYER, topLeft, bottomRight, false);
    }
    Section section(world, "SOFTWARE_TOP_LAYER");
    // Drawn even when nothing is loaded, and the one layer of this pass that asks for sorting.
    drawLayer(world, SOFTWARE_TOP_LAYER, topLeft, bottomRight, true);
  } else if (draw) {
    // Without a world nothing is loaded: the screen is cleared.
    Lock();
    clearScreen();
    clearZBuffer();
  }

  // Outside the draw test: the pulse advances on undrawn frames too, but stands still while
  // graphics are paused.
  if (!graphicsPaused)
    pulseLight();
}

void GRAPH::DrawHardwarePass(bool draw) {
  RenderWorld *worldPtr = g_world;
  auto &state = opengles::renderState();
  auto &batch = opengles::spriteBatch();
  const bool gameplay = worldPtr && worldPtr->isGameplayActive();
  {
    // The software screen goes on screen first, world or not.
    if (worldPtr) {
      Section section(*worldPtr, "UnLock");
      UnLock(gameplay);
    } else {
      UnLock(false);
    }
  }

  if (worldPtr) {
    RenderWorld &world = *worldPtr;
    const VECTOR2 camera = world.camera();
    const VECTOR2 topLeft{shift.x + camera.x, shift.y + camera.y};
    const VECTOR2 bottomRight{camera.x - shift.x + screenWidth, camera.y - shift.y + screenHeight};
    // Extra margin on each side for layers that are collected beyond the view: 640 at scale 1,
    // 1024 at scale 2.
    const float m = scale.x * 384.0f + 256.0f;
    const VECTOR2 wideTopLeft{topLeft.x - m, topLeft.y - m};
    const VECTOR2 wideBottomRight{bottomRight.x + m, bottomRight.y + m};
    const bool hardwareDepth = !IsSoftwareZBuffer();
    const bool loaded = world.isLoaded();
    const int version = world.engineVersion();

    if (version >= 20) {
      if (!loaded)
        clearScreen();
      {
        Section section(world, "ALPHA_LAYER+P_Ground & ALPHA_GROUND_LAYER");
        // The ground images of the alpha layer go beneath the geometry. The later draws of this
        // layer set noGround, so they are not drawn twice.
        drawLayer(world, ALPHA_LAYER, topLeft, bottomRight, false, filterOf(0, 0, 0, 1, 0, 0));
        drawLayer(world, ALPHA_GROUND_LAYER, topLeft, bottomRight, false, filterOf(0, 0, 0, 0, 1, 0));
      }
      state.enableBlend();
      flushAllWithDepth(hardwareDepth);
    }
    if (gameplay) {
      Section section(world, "GROUND2_LAYER");
      drawLayer(world, GROUND2_LAYER, topLeft, bottomRight, false);
    }
    if (offscreenMode) {
      {
        Section section(world, "GEOMETRY (units, barrels, e.t.)");
        state.disableBlend();
        // glClear obeys the depth mask, so depth writing must be on before the clear below.
        state.setDepthMask(true);
        state.setDepthTest(true);
        if (!hardwareDepth)
          glClear(GL_DEPTH_BUFFER_BIT);
        // The surface tasks append to the triangle buckets: they finish before the buckets are drawn.
        waitSurfaceTasks();
        batch.flushTriangles();
        batch.clearTriangleBuckets();
        state.setDepthTest(false);
        state.setDepthMask(false);
      }
      if (loaded) {
        Section section(world, "HARDWARE_LAYER+P_ZeroZ+P_AlwaysTop & ALPHA_GROUND_LAYER+P_AlwaysTop");
        drawLayer(world, ALPHA_GROUND_LAYER, topLeft, bottomRight, false, filterOf(1, 0, 0, 0, 0, 0));
        // Takes the always-top images with P_ZeroZ; the later draw of this layer uses noZeroZ and
        // takes the rest.
        drawLayer(world, HARDWARE_LAYER, wideTopLeft, wideBottomRight, false, filterOf(1, 1, 0, 0, 0, 0));
        if (hardwareDepth)
          state.setDepthTest(true);
        // Waits again for tasks queued since the last wait, which could otherwise append to the
        // buckets during the flush.
        waitSurfaceTasks();
        batch.flushAll();
        batch.flushTriangles();
        batch.clear();
        state.setDepthTest(false);
      }
      copyScreenTarget();
    }
    // Version 12 draws these layers even while paused or with nothing loaded.
    if (((!graphicsPaused || offscreenMode) && loaded) || version == 12) {
      if (version < 20) {
        {
          Section section(world, "LIGHT_LAYER");
          drawLayer(world, LIGHT_LAYER, topLeft, bottomRight, false);
        }
        Section section(world, "ALPHA_LAYER");
        // Only version 12 outside gameplay asks for this layer sorted.
        drawLayer(world, ALPHA_LAYER, topLeft, bottomRight, version == 12 && !gameplay);
        waitSurfaceTasks();
        batch.flushAll();
        batch.flushTriangles();
        batch.clear();
      } else {
        {
          Section section(world, "LIGHT_LAYER");
          drawLayer(world, LIGHT_LAYER, topLeft, bottomRight, false);
        }
        Section section(world, "ALPHA_LAYER & HARDWARE_LAYER+P_AlwaysTop");
        drawLayer(world, HARDWARE_LAYER, wideTopLeft, wideBottomRight, false, filterOf(1, 0, 0, 0, 0, 1));
        // The alpha layer is drawn in two halves: images that are not always-top are flushed with
        // the depth test on, then the always-top ones with it off, so geometry cannot hide them.
        // Flushing in between keeps each half under its own depth state.
        state.setDepthTest(true);
        drawLayer(world, ALPHA_LAYER, wideTopLeft, wideBottomRight, false, filterOf(0, 0, 1, 0, 1, 0));
        waitSurfaceTasks();
        batch.flushAll();
        batch.flushTriangles();
        batch.clear();
        state.setDepthTest(false);
        drawLayer(world, ALPHA_LAYER, wideTopLeft, wideBottomRight, false, filterOf(1, 0, 1, 0, 0, 0));
        batch.flushAll();
        batch.clearQuadGroups();
      }
    }
  }

  drawParticles();

  if (joystickDrawState == 2) {
    blendAlpha();
    if (worldPtr) {
      Section section(*worldPtr, "drawJoysticks");
      drawOverlays();
    } else {
      drawOverlays();
    }
    // Falling from 2 to 1 uses up the request, so RequestJoysticksDraw must be called again for
    // each frame that shows the overlays.
    joystickDrawState = 1;
  }

  if (worldPtr) {
    {
      Section section(*worldPtr, "MENU_LAYER");
      drawMenuLayer(*worldPtr);
    }
    worldPtr->drawProgressSprite();
  }
  setRenderState(2, 0);
  if (worldPtr) {
    Section section(*worldPtr, "DrawEffect");
    DrawEffect(draw);
  } else {
    DrawEffect(draw);
  }

  // Tests the same condition as the shake in the software pass and returns the centre to the saved
  // camera position.
  if (worldPtr && (drawFlags & 4) && !graphicsPaused)
    worldPtr->setViewCenter(0, screenWidth * 0.5f + shakeOrigin.x, screenHeight * 0.5f + shakeOrigin.y);
}

// Consecutive sprites of equal height share one flush, so a later group covers an earlier one.
// Only neighbours are grouped: heights 1, 1, 2, 1 give three flushes. The first sprite of a group
// is drawn before any comparison, so the loop always advances.
void GRAPH::drawMenuLayer(RenderWorld &world) {
  auto &batch = opengles::spriteBatch();
  blendAlpha();
  std::vector<RenderSprite *> sprites = world.menuLayerSprites();
  std::size_t i = 0;
  while (i < sprites.size()) {
    const float height = sprites[i]->height();
    do {
      sprites[i]->draw();
      ++i;
    } while (i < sprites.size() && sprites[i]->height() == height);
    batch.flushAll();
    batch.clearQuadGroups();
  }
  // The pointer has its own flush after the menu's, which puts it on top.
  std::vector<RenderSprite *> pointer = world.pointerSprites();
  if (!pointer.empty()) {
    for (RenderSprite *sprite : pointer)
      sprite->draw();
    batch.flushAll();
    batch.clearQuadGroups();
  }
}

// Draws the batched geometry with depth writing and empties the batch. On false nothing was
// touched, and the batched quads still wait for a later flush.
bool GRAPH::DrawZBufferPass() {
  if (!offscreenMode || !isBackHardDraw())
    return false;
  auto &state = opengles::renderState();
  auto &batch = opengles::spriteBatch();
  batch.depthPass = true;
  state.setDepthTest(true);
  state.setDepthMask(true);
  batch.flushMainGroups();
  // Blend mode 3 quads are tested against depth but do not write it, so they cannot hide the
  // triangles drawn next.
  state.setDepthMask(false);
  // Quad group 3 holds blend mode 3, group 4 blend mode 4.
  batch.flushQuads(batch.quads[2], 1);
  batch.flushVertexColoredQuads(batch.vertexColoredQuads[2], 1);
  batch.flushColoredQuads(batch.coloredQuads[2], 1);
  state.setDepthMask(true);
  waitSurfaceTasks();
  batch.flushTriangles();
  state.setDepthMask(false);
  // Drawn after the triangles and without depth writes, so these quads blend over geometry that is
  // already in place. Groups count from 1 and the array from 0.
  batch.flushQuads(batch.quads[3], 1);
  batch.flushVertexColoredQuads(batch.vertexColoredQuads[3], 1);
  batch.flushColoredQuads(batch.coloredQuads[3], 1);
  // Without these clears a later flush would draw the same geometry again.
  batch.clearStencilQuads();
  batch.clearQuadGroups();
  batch.clearTriangleBuckets();
  state.setDepthTest(false);
  state.setDepthMask(false);
  batch.depthPass = false;
  return true;
}

// Marks the pixels covered by the collected light sources and returns with the stencil test on, so
// following draws reach only those pixels until the caller turns it off. On false no state has
// changed and no mask applies.
bool GRAPH::DrawStencilMask(const VECTOR &point, const VECTOR2 &radius, bool near) {
  auto &state = opengles::renderState();
  if (!(frameFlags & StencilAllowed) || graphicsLevel < 5 || !state.stencilAvailable)
    return false;
  state.setStencilTest(true);
  // glClear obeys the stencil write mask, so writing is enabled before the clear.
  state.setStencilMask(true);
  // An 8-bit stencil holds references up to 255: the buffer is cleared again before they wrap.
  if (stencilReference >= 255)
    stencilReference = 0;
  if (stencilReference == 0)
    glClear(GL_STENCIL_BUFFER_BIT);
  state.setDepthTest(true);
  state.setColorMask(false);
  // Each mask gets its own number, so marks of earlier masks no longer match and need no clear.
  // After 255 the count restarts: the buffer is cleared and the next mask is 1.
  ++stencilReference;
  glStencilFunc(GL_ALWAYS, stencilReference, 0xFF);
  // Only fragments that pass the depth test write the reference; hidden ones leave the old value.
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  if (g_world)
    g_world->collectLightSources(point, radius, near);
  auto &batch = opengles::spriteBatch();
  batch.flushStencilQuads(batch.stencilQuads);
  batch.clearStencilQuads();
  // From here on the stencil is only compared, not written, and colour output returns.
  glStencilFunc(GL_EQUAL, stencilReference, 0xFF);
  state.setStencilMask(false);
  state.setDepthTest(false);
  state.setColorMask(true);
  return true;
}
