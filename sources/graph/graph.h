// The drawing front of the engine: state independent of the graphics library, the frame passes and effects.
#pragma once

#include <cstdint>
#include <future>
#include <list>
#include <memory>

#include "core/thread_pool.h"
#include "core/vector.h"
#include "graph/float_rect.h"
#include "graph/gamma.h"
#include "opengles/touch_overlays.h"

class BaseStream;
class LightOwner;
class RenderWorld;
class SPRITE;
class TEXTURE;
struct VID_TEXCOOR;

class BaseGraph {
public:
  virtual bool init() = 0;
  virtual void release() = 0;
  virtual ~BaseGraph() = default;
};

// The six process-wide switches the sprite images test before drawing during a filtered layer draw.
struct LayerDrawFilter {
  bool onlyAlwaysTop = false;
  bool onlyZeroZ = false;
  bool noGround = false;
  bool onlyGround = false;
  bool noAlwaysTop = false;
  bool noZeroZ = false;
};
extern LayerDrawFilter layerDrawFilter;

// Option bits of a sprite image that the draw filter looks at.
constexpr std::uint32_t P_Ground = 0x40000000;
constexpr std::uint32_t P_ZeroZ = 0x200;
constexpr std::uint32_t P_AlwaysTop = 0x8000;
// True when an image with these option bits is left out by the current draw filter.
bool isHiddenByDrawFilter(std::uint32_t options);

// The draw layers.
enum DrawLayer {
  GROUND_LAYER = 0,
  BUILDED_LAYER = 1,
  BUILDED_ALPHA_LAYER = 2,
  SOFTWARE_GROUND_LAYER = 3,
  GROUND2_LAYER = 4,
  SOFTWARE_LAYER_GRID = 5,
  SOFTWARE_LAYER = 6,
  SOFTWARE_ALPHA_LAYER = 7,
  HARDWARE_LAYER = 8,
  ALPHA_GROUND_LAYER = 9,
  REGION_LAYER = 10,
  LIGHT_LAYER = 11,
  ALPHA_LAYER = 12,
  SOFTWARE_TOP_LAYER = 13,
  MENU_LAYER = 15,
  SHADOW_CASTER_LAYER = 17,
};

class GRAPH : public BaseGraph {
public:
  static constexpr int EffectCount = 16;

  GRAPH();
  ~GRAPH() override;
  GRAPH(const GRAPH &) = delete;
  GRAPH &operator=(const GRAPH &) = delete;

  bool init() override;
  void release() override;

  // Library-dependent operations.
  virtual bool isBackHardDraw() = 0;
  virtual bool isBackTexDrawAll() = 0;
  virtual const unsigned int *getScreenTargets() = 0;
  virtual void copyScreenTarget() = 0;
  virtual void drawBackHardDrawBuffers() = 0;
  virtual bool beginBackHardDraw(int key) = 0;
  virtual void initBackHardDrawBuffer(const VID_TEXCOOR &texCoord, void *colorName, TEXTURE *depthCopy, int width,
                                      int height) = 0;
  virtual void rekeyBackHardDrawBuffer(const VID_TEXCOOR &texCoord, int oldKey) = 0;
  virtual void excludeBackHardDrawBuffer(int key) = 0;
  virtual void clearBackHardDrawBuffer(int key) = 0;
  virtual void clearAllBackHardDrawBuffers() = 0;
  virtual void releaseBackHardDrawBuffers() = 0;
  virtual bool preTact() = 0;
  virtual void postTact(int present) = 0;
  virtual TEXTURE *getAlphaBuffer() = 0;
  virtual void resetView() = 0;
  virtual bool setBlending(int source, int destination) = 0;
  virtual void Lock() = 0;
  virtual void UnLock() = 0;
  virtual void UnLock(bool opaque) = 0;
  virtual void clearScreen() = 0;
  virtual void clearZBuffer() = 0;
  virtual int setRenderState(int state, int value) = 0;
  virtual void copyDepthToZBuffer(const int destination[4], const int source[4], TEXTURE *depthCopy) = 0;
  virtual void blitSoftware(const int destination[4], const int source[4], TEXTURE *image, const Gamma &colour) = 0;
  virtual void fillRect(float x1, float y1, float x2, float y2, std::uint32_t colour) = 0;
  virtual void drawParticles() = 0;

  // Draws the last presented frame again (used while the application is inactive).
  virtual void redrawLastFrame() {}

  void SetScale(const VECTOR &s);
  static std::uint32_t *LockSoftwareScreen(int *pitch);
  bool IsSoftwareZBuffer();
  void RequestJoysticksDraw() { joystickDrawState = 2; }

  // Frame passes.
  void DrawSoftwarePass(bool draw);
  void DrawHardwarePass(bool draw);
  bool DrawZBufferPass();
  bool DrawStencilMask(const VECTOR &point, const VECTOR2 &radius, bool near);

  // Screen effects, colour offset, draw flags and lights.
  void StartEffect(std::uint32_t effect, int p1, int p2, std::uint32_t duration);
  int GetEffectProgress(int effect);
  void DrawEffect(bool draw);
  void SetGamma(const Gamma &gamma);
  Gamma &GetGamma() { return mapGamma; }
  Gamma &GetCurrentGamma() { return chunkGamma; }
  void SetDrawFlags(int v);
  void LoadLightParameters(BaseStream &stream);
  void updateShadowVector();
  // A point light of colour `colour` (low 24 bits RGB) drawn by the sprite images.
  void DrawLightSource(const VECTOR &position, float radiusX, float radiusY, std::uint32_t colour, LightOwner *owner,
                       bool withShadows);
  void DrawHardwareLight(float sx, float sy, const VECTOR &position, float z, float radiusX, float radiusY,
                         std::uint32_t colour, LightOwner *owner, bool withShadows);
  // The light-length pulse step that ends every software pass.
  void pulseLight();

  // The 16-bit (4-4-4-4) scratch texture of the depth-faded image drawing, at least width × height
  // texels; null for sizes it cannot hold.
  TEXTURE *scratchTexture16(int width, int height);
  // The mode the scratch texture is drawn with next: (4, 5) for fading alpha images, (4, 2) otherwise.
  void setScratchMode(int kind, int mode) {
    scratchMode[0] = kind;
    scratchMode[1] = mode;
  }
  // Uploads the filled scratch texture and draws its top-left part on the screen rectangle.
  void drawScratchTexture16(const FLOAT_RECT &screen, float depth, const Gamma &colour);

  // The one renderer of the process, or null.
  static GRAPH *current();
  // The world the passes draw, or null (then nothing is loaded).
  static RenderWorld *world();
  static void setWorld(RenderWorld *world);

  bool offscreenMode = false;
  // The view's turn in direction steps, added by free-rotating images to their direction.
  std::uint8_t viewRotation = 0;
  // A view turn asked by the level script: the direction to reach and the time to take, in seconds.
  void startRotation(int milliseconds, std::uint8_t direction) {
    rotationTarget = direction;
    rotationSeconds = float(milliseconds) / 1000.0f;
  }
  std::uint8_t rotationTarget = 0;
  float rotationSeconds = 0.0f;
  bool graphicsPaused = false;
  // Set while the application is inactive.
  bool paused = false;
  // Bits of frameFlags.
  static constexpr std::uint32_t FrameOpen = 1u << 0;      // between preTact and postTact
  static constexpr std::uint32_t ViewScaled = 1u << 1;     // the view scale is not (1, 1, 1)
  static constexpr std::uint32_t StencilAllowed = 1u << 2; // the stencil pass may draw masks
  std::uint32_t frameFlags = StencilAllowed;
  int graphicsLevel = 0;
  std::uint16_t greyTable[256] = {};
  std::uint32_t *softwareScreen = nullptr;
  int softwarePitch = 0;
  float screenWidth = 0.0f;
  float screenHeight = 0.0f;
  // x1, y1, x2, y2, then the view-space clip values.
  float viewport[8] = {};
  VECTOR scale{1.0f, 1.0f, 1.0f};
  // Left, top, right, bottom of what clipped sprite images may draw into (menu items set it per draw).
  float clipRect[4] = {};
  // The screen point the keyboard focus is marked at; (-1, -1) for none.
  VECTOR2 markerPoint{-1.0f, -1.0f};
  VECTOR2 shift;
  VECTOR2 shakeOrigin;
  std::uint16_t *softwareZBuffer = nullptr;
  int softwareZBufferWidth = 0;
  int softwareZBufferHeight = 0;
  std::uint16_t *targetZBuffer = nullptr;
  int targetZBufferPitch = 0;
  int targetZBufferHeight = 0;
  bool lightPointOverride = false;
  VECTOR lightPoint;
  int stencilReference = 0;

  VECTOR2 glideOrigin;
  int effectParam1[EffectCount] = {};
  int effectParam2[EffectCount] = {};
  std::uint32_t effectStart[EffectCount] = {};
  std::uint32_t effectDuration[EffectCount] = {};
  Gamma fadeGammaFrom;
  VECTOR zoomFrom;
  Gamma previousGamma;
  Gamma mapGamma;
  Gamma rawGamma;
  Gamma chunkGamma;
  int gammaStableFrames = 0;
  std::uint32_t drawFlags = 0;
  std::uint32_t lightSettingsTail0 = 0;
  std::uint8_t lightSettingsTail1 = 0;
  std::uint8_t lightSettingsTail2 = 0;
  std::uint8_t lightAngle = 220;
  float lightLength = 20.0f;
  // Factor of the radii of the lights that sprite images draw.
  float lightScale = 1.0f;
  VECTOR2 shadowVector;
  int joystickDrawState = 0;
  opengles::TouchOverlays overlayImages;
  // Claimable: the draw that waits for them runs those no worker has started, so a frame ends even
  // when every worker waits for the world lock the tact holds.
  std::list<core::ClaimableTask> groundTasks;
  std::list<core::ClaimableTask> surfaceTasks;
  std::shared_ptr<void> pointerHolder;
  int scratchMode[2] = {};
  // Owned; made on first use.
  TEXTURE *scratch16 = nullptr;

  // The light pulse's saved length (−1 when none runs) and its start in game milliseconds.
  float pulseSavedLength = -1.0f;
  std::uint32_t pulseStart = 0;

  // Waits for every pending surface raster task (they fill the batch's triangle buckets and read the
  // frame-set images' frames).
  void waitSurfaceTasks();

protected:
  static void setCurrent(GRAPH *graph);

private:
  void buildGreyTable();
  void drawMenuLayer(RenderWorld &world);
  // The touch overlays of the joysticks and the aim.
  void drawOverlays();
};
