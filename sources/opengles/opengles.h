// The OpenGL ES renderer object: initialisation, frames, immediate drawing, particles and back-draw targets.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "graph/graph.h"
#include "graph/vid_texcoor.h"

class TEXTURE;

// The field of up to 250 falling line particles.
class ScreenParticleLayer {
public:
  static constexpr int Slots = 250;
  static constexpr float K = 0.0004883f;

  // One vertex: {x, y, z, r, g, b, a}; a particle is a head vertex followed by a tail vertex.
  struct Vertex {
    float x, y, z, r, g, b, a;
  };
  struct Particle {
    Vertex head;
    Vertex tail;
  };

  // Advances the layer; hands out the first head's position and colour; true when there is something to draw.
  bool update(GRAPH &graph, const float **vertices, const float **colours);

  Particle particles[Slots] = {};
  int count = 0;
  bool alive[Slots] = {};
  std::uint8_t lastAngle = 0;
  float lastLength = 0.0f;
  float drift = 0.0f;

private:
  void respawn(int slot, int respawns, const float viewport[8]);
};

// A prerendered ground tile's own framebuffer with its depth attachment.
struct BackHardDrawTarget {
  unsigned int colorTexture = 0;
  unsigned int depthAttachment = 0;
  unsigned int framebuffer = 0;
  VID_TEXCOOR texCoord;
  bool excluded = false;
};

class OpenGLES : public GRAPH {
public:
  // colorTexture1, framebuffer1, colorTexture2, framebuffer2, depthAttachment.
  enum ScreenTarget { ColorTexture1, Framebuffer1, ColorTexture2, Framebuffer2, DepthAttachment, ScreenTargetCount };

  OpenGLES();
  ~OpenGLES() override;

  bool init() override;
  void release() override;
  bool isBackHardDraw() override { return backHardDraw; }
  bool isBackTexDrawAll() override { return backTexDrawAll; }
  const unsigned int *getScreenTargets() override { return screenTargets; }
  void copyScreenTarget() override;
  void drawBackHardDrawBuffers() override;
  bool beginBackHardDraw(int key) override;
  void initBackHardDrawBuffer(const VID_TEXCOOR &texCoord, void *colorName, TEXTURE *depthCopy, int width,
                              int height) override;
  void rekeyBackHardDrawBuffer(const VID_TEXCOOR &texCoord, int oldKey) override;
  void excludeBackHardDrawBuffer(int key) override;
  void clearBackHardDrawBuffer(int key) override;
  void clearAllBackHardDrawBuffers() override;
  void releaseBackHardDrawBuffers() override;
  bool preTact() override;
  void postTact(int present) override;
  TEXTURE *getAlphaBuffer() override { return alphaBuffer; }
  void resetView() override;
  bool setBlending(int source, int destination) override;
  void Lock() override;
  void UnLock() override { UnLock(false); }
  void UnLock(bool opaque) override;
  void clearScreen() override;
  void clearZBuffer() override;
  int setRenderState(int state, int value) override;
  void copyDepthToZBuffer(const int destination[4], const int source[4], TEXTURE *depthCopy) override;
  void blitSoftware(const int destination[4], const int source[4], TEXTURE *image, const Gamma &colour) override;
  void fillRect(float x1, float y1, float x2, float y2, std::uint32_t colour) override;
  void drawParticles() override;

  void clearColorBuffer();
  void copyDepthRect(const int destination[4], const int source[4], TEXTURE *depthCopy, const float clipMin[2],
                     const float clipMax[2]);

  TEXTURE *alphaBuffer = nullptr;
  unsigned int screenTargets[ScreenTargetCount] = {};
  std::map<int, BackHardDrawTarget> backTargets;
  std::map<int, TEXTURE *> backDepthCopies;
  int backWidth = 0;
  int backHeight = 0;
  bool backHardDraw = false;
  bool backTexDrawAll = false;
  bool backProgramsBuilt = false;
  bool performanceTesting = false;
  bool softwareScreenLocked = false;
  ScreenParticleLayer particles;

  // Which colour span the last software blit used (for tests and diagnostics).
  enum class BlitSpan { None, Copy, Multiply, Halve, Quarter, Shift };
  BlitSpan lastBlitSpan = BlitSpan::None;
  // Swap alternation while "full.vsync.mode" is 0; the interval of the last swap; frames presented.
  bool swapAlternation = true;
  int lastSwapInterval = -1;
  std::uint64_t presentedFrames = 0;

private:
  void releaseRenderTargets();
  // Makes a depth attachment of width × height as the screen targets have it; returns its name.
  unsigned int makeDepthAttachment(int width, int height);
  void attachDepth(unsigned int attachment, bool stencil);
  void deleteDepthAttachment(unsigned int attachment);

  std::vector<std::uint32_t> softwareScreenStore_;
  std::vector<std::uint16_t> softwareZBufferStore_;
  // The software depth buffer points into a depth copy's memory (back-texture mode).
  bool zBufferBorrowed_ = false;
  // Real-time start of the average frame-rate measurement and the drawn tacts seen last.
  std::uint64_t fpsStart_ = 0;
  std::uint32_t fpsLastTacts_ = 0;
};

namespace opengles {
// The current software clip window and the full-screen clip window (left, top, right, bottom).
struct ClipWindow {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};
ClipWindow &softwareClipWindow();
ClipWindow &fullScreenClipWindow();
// The remembered blend factors of render states 11 and 12.
int &rememberedBlendSource();
int &rememberedBlendDestination();
} // namespace opengles
