// The process-wide GL state cache and the table of engine render-state values.
#pragma once

#include "core/bytestring.h"

namespace opengles {

class RenderState {
public:
  static constexpr int Unset = -1;

  RenderState(bool gles3Path, bool gles3Supported);

  void bindTexture(int texture);
  void useProgram(int program);
  void bindArrayBuffer(int buffer);
  void bindElementArrayBuffer(int buffer);
  void setActiveTexture(int unit);
  // Points the sampler at `location` to texture unit 0.
  void setSamplerUnitZero(int location);
  void setBlendFunc(int src, int dst);
  void enableBlend();
  void disableBlend();
  void setDither(bool enabled);
  void setDepthTest(bool enabled);
  void setDepthMask(bool enabled);
  void setStencilTest(bool enabled);
  void setStencilMask(bool enabled);
  void setColorMask(bool enabled);
  void setViewport(int width, int height);

  // A deleted GL object may come back under the same name; a mirrored binding of it is dropped.
  void textureDeleted(int texture);
  void bufferDeleted(int buffer);
  void programDeleted(int program);

  // Textures created between these two get nearest filtering.
  void useNearestFilters();
  void restoreFilters();

  // Sets depthTextureSupported when `name` is one of the space-separated names in `extensions`.
  void checkDepthTextureExtension(const STRING &extensions, const STRING &name);
  // Sets packedDepthStencilSupported likewise.
  void checkPackedDepthStencilExtension(const STRING &extensions, const STRING &name);

  // Mirrored GL state ("Unset" until the first request reaches GL).
  int boundTexture;
  int program;
  int arrayBuffer;
  int elementArrayBuffer;
  int activeTexture;
  int samplerLocation;
  int blendSrc;
  int blendDst;
  int dither;
  int blend;
  // Filters for newly created textures.
  int defaultMagFilter;
  int defaultMinFilter;
  int magFilter;
  int minFilter;
  bool depthTest;
  bool depthMask;
  bool stencilTest;
  bool stencilMask;
  bool colorMask;
  int viewportWidth;
  int viewportHeight;
  // Capabilities, written by the renderer and the EGL context.
  bool depthTextureSupported;
  bool packedDepthStencilSupported;
  bool gles3Path;
  bool gles3Supported;
  bool stencilAvailable;
};

RenderState &renderState();

// True when `name` is one whole entry of the space-separated extension list.
bool hasExtension(const char *extensions, const char *name);

// Static registrar: makes `group` the current group of the value table and empties it.
class RenderStateGroup {
public:
  explicit RenderStateGroup(int group);
};

// Static registrar: maps an engine value of the current group to a GL constant.
class RenderStateValue {
public:
  RenderStateValue(int value, int glConstant);
};

// The GL constant for an engine value of a group; values without an entry pass through unchanged.
int lookupRenderStateValue(int group, int value);

// Blending on, with the source factor translated through group 11 and the destination through 12.
bool setBlending(int source, int destination);

} // namespace opengles
