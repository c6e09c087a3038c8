// The renderer's shader programs, their sources and the GL buffers they share.
#pragma once

#include "core/bytestring.h"

namespace opengles {

// A textured program with its attribute and uniform locations.
struct ShaderProgram {
  int program = 0;
  int positionLocation = 0;
  int texCoordLocation = 0;
  int textureLocation = 0;
  // Program-specific locations (a colour uniform, a second colour or an extra attribute).
  int extra1 = 0;
  int extra2 = 0;

  ShaderProgram() = default;
  ShaderProgram(const ShaderProgram &) = delete;
  ShaderProgram &operator=(const ShaderProgram &) = delete;
  virtual ~ShaderProgram();

  // Links the program and takes a share of the quad index buffer; false (and nothing held) on failure.
  virtual bool init(const char *vertexSource, const char *fragmentSource);
  // Drops the buffer shares and deletes the program.
  virtual void release();
};

// A textured program that also holds the two full-screen quad buffers.
struct ScreenQuadProgram : ShaderProgram {
  ~ScreenQuadProgram() override;
  bool init(const char *vertexSource, const char *fragmentSource) override;
  void release() override;
};

// An untextured program: position and colour only.
struct UntexturedProgram {
  int program = 0;
  int positionLocation = 0;
  int colorLocation = 0;

  UntexturedProgram() = default;
  UntexturedProgram(const UntexturedProgram &) = delete;
  UntexturedProgram &operator=(const UntexturedProgram &) = delete;
  ~UntexturedProgram();

  // colorIsAttribute: the colour comes from the attribute "a_color", else from the uniform "u_color".
  bool init(const char *vertexSource, const char *fragmentSource, bool colorIsAttribute);
  void release();
};

// A GL buffer shared by the program objects, with the count of its holders.
struct SharedBuffer {
  unsigned int name = 0;
  int holders = 0;
};

SharedBuffer &quadIndexBuffer();
// Full-screen quads {x, y, u, v}: first texture row at the top, respectively at the bottom.
SharedBuffer &topDownQuadBuffer();
SharedBuffer &bottomUpQuadBuffer();
// The index count of one quad drawn from the quad index buffer.
constexpr int quadIndexCount = 4;
int &floatType();

ShaderProgram &modulatedProgram();
ShaderProgram &diffuseSpecularProgram();
ShaderProgram &modulatedProgramB();
ShaderProgram &alphaModulatedProgram();
ShaderProgram &plainProgram();
ShaderProgram &alphaTestedProgram();
ScreenQuadProgram &screenQuadProgram();
ScreenQuadProgram &screenQuadProgramB();
ScreenQuadProgram &screenModulatedProgram();
ShaderProgram &screenLightProgram();
ShaderProgram &lightProgram();
ShaderProgram &vertexColoredProgram();
ShaderProgram &diffuseExactProgram();
ShaderProgram &diffuseThresholdProgram();
ShaderProgram &diffuseSpecularThresholdProgram();
ShaderProgram &diffuseSpecularExactProgram();
UntexturedProgram &solidColorProgram();
UntexturedProgram &untexturedColorProgram();
ShaderProgram &backBufferProgram();
ShaderProgram &backVertexColoredProgram();
ShaderProgram &backDiffuseProgram();
ShaderProgram &backDiffuseSpecularProgram();

// The embedded sources.
namespace shader_source {
extern const char *const mainVertex;
extern const char *const screenCoordVertex;
extern const char *const vertexColorVertex;
extern const char *const backVertex;
extern const char *const backVertexColorVertex;
extern const char *const passThroughVertex;
extern const char *const positionOnlyVertex;
extern const char *const untexturedColorVertex;
extern const char *const modulatedFragment;
extern const char *const diffuseSpecularFragment;
extern const char *const alphaModulatedFragment;
extern const char *const plainFragment;
extern const char *const alphaTestedFragment;
extern const char *const screenCopyFragment;
extern const char *const screenModulatedFragment;
extern const char *const screenLightFragment;
extern const char *const lightFragment;
extern const char *const vertexColoredFragment;
extern const char *const diffuseExactFragment;
extern const char *const diffuseThresholdFragment;
extern const char *const diffuseSpecularThresholdFragment;
extern const char *const diffuseSpecularExactFragment;
extern const char *const solidColorFragment;
extern const char *const untexturedColorFragment;
extern const char *const backBufferFragment;
} // namespace shader_source

// Fills the placeholders of a vertex source for a target of width × height pixels: "#transX#" and
// "#transY#" with the pixel-to-clip scale (printf `format`), "#mirrored#" with "-" when mirrored.
STRING prepareVertexSource(const char *source, float width, float height, bool mirrored, const char *format);

// Builds the renderer's programs in their fixed order for the current EGL context's drawing size.
// The off-screen mode of the first call is kept for the life of the process. On a failure the
// programs built so far are released, an error is logged and the result is false.
bool buildRendererPrograms(bool offscreenMode);
void releaseRendererPrograms();
// Builds the four back-draw programs for targets of width × height pixels (both positive).
bool buildBackDrawPrograms(int width, int height);
void releaseBackDrawPrograms();

} // namespace opengles
