// The GL state cache: every setter compares with the remembered value before calling GL.
#include "opengles/render_state.h"

#include <GLES2/gl2.h>

#include <cstring>
#include <map>

#include "core/log.h"

namespace opengles {

// Remembers the GL state last sent and skips calls that would change nothing, and translates the
// engine's render state numbers into GL constants. The setters work on the single object from
// renderState(), so code that calls GL directly has to update the matching field itself. Deleted
// GL objects must be reported through the ...Deleted methods, or the cache trusts stale names. The
// translation table is filled during static initialisation by the RenderStateGroup and
// RenderStateValue objects at the end, each group before its values.
RenderState::RenderState(bool gles3PathValue, bool gles3SupportedValue)
    : boundTexture(Unset), program(Unset), arrayBuffer(Unset), elementArrayBuffer(Unset), activeTexture(Unset),
      samplerLocation(Unset), blendSrc(Unset), blendDst(Unset), dither(Unset), blend(Unset),
      defaultMagFilter(GL_LINEAR), defaultMinFilter(GL_LINEAR), magFilter(GL_LINEAR), minFilter(GL_LINEAR),
      depthTest(false), depthMask(false), stencilTest(false), stencilMask(false), colorMask(false),
      viewportWidth(Unset), viewportHeight(Unset), depthTextureSupported(false), packedDepthStencilSupported(false),
      gles3Path(gles3PathValue), gles3Supported(gles3SupportedValue), stencilAvailable(false) {}

// Starts with gles3Path off and gles3Supported on; the object is built on the first call.
RenderState &renderState() {
  static RenderState state(false, true);
  return state;
}

void RenderState::bindTexture(int texture) {
  if (boundTexture == texture)
    return;
  boundTexture = texture;
  glBindTexture(GL_TEXTURE_2D, GLuint(texture));
}

void RenderState::useProgram(int value) {
  if (program == value)
    return;
  program = value;
  glUseProgram(GLuint(value));
}

void RenderState::bindArrayBuffer(int buffer) {
  if (arrayBuffer == buffer)
    return;
  arrayBuffer = buffer;
  glBindBuffer(GL_ARRAY_BUFFER, GLuint(buffer));
}

void RenderState::bindElementArrayBuffer(int buffer) {
  if (elementArrayBuffer == buffer)
    return;
  elementArrayBuffer = buffer;
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, GLuint(buffer));
}

// Expects the GL enum, such as GL_TEXTURE0, not a plain index.
void RenderState::setActiveTexture(int unit) {
  if (activeTexture == unit)
    return;
  activeTexture = unit;
  glActiveTexture(GLenum(unit));
}

// glUniform1i writes to the program in use, so useProgram has to come first.
void RenderState::setSamplerUnitZero(int location) {
  if (samplerLocation == location)
    return;
  samplerLocation = location;
  glUniform1i(location, 0);
}

// Takes GL constants, not table numbers; setBlending translates before calling. Both factors are
// compared because one GL call sets both.
void RenderState::setBlendFunc(int src, int dst) {
  if (blendSrc == src && blendDst == dst)
    return;
  blendSrc = src;
  blendDst = dst;
  glBlendFunc(GLenum(src), GLenum(dst));
}

// blend holds Unset, 0 or 1, so the first enable or disable reaches GL whichever comes first.
void RenderState::enableBlend() {
  if (blend == 1)
    return;
  blend = 1;
  glEnable(GL_BLEND);
}

void RenderState::disableBlend() {
  if (blend == 0)
    return;
  blend = 0;
  glDisable(GL_BLEND);
}

void RenderState::setDither(bool enabled) {
  if (dither == int(enabled))
    return;
  dither = int(enabled);
  if (enabled)
    glEnable(GL_DITHER);
  else
    glDisable(GL_DITHER);
}

// The cache starts at false, which is GL's own default, so a first call with false sends nothing.
void RenderState::setDepthTest(bool enabled) {
  if (depthTest == enabled)
    return;
  depthTest = enabled;
  if (enabled)
    glEnable(GL_DEPTH_TEST);
  else
    glDisable(GL_DEPTH_TEST);
}

void RenderState::setDepthMask(bool enabled) {
  if (depthMask == enabled)
    return;
  depthMask = enabled;
  glDepthMask(enabled ? GL_TRUE : GL_FALSE);
}

void RenderState::setStencilTest(bool enabled) {
  if (stencilTest == enabled)
    return;
  stencilTest = enabled;
  if (enabled)
    glEnable(GL_STENCIL_TEST);
  else
    glDisable(GL_STENCIL_TEST);
}

// 0xFF opens eight stencil bits; 0 blocks stencil writes, including those of glClear.
void RenderState::setStencilMask(bool enabled) {
  if (stencilMask == enabled)
    return;
  stencilMask = enabled;
  glStencilMask(enabled ? 0xFF : 0);
}

void RenderState::setColorMask(bool enabled) {
  if (colorMask == enabled)
    return;
  colorMask = enabled;
  const GLboolean on = enabled ? GL_TRUE : GL_FALSE;
  glColorMask(on, on, on, on);
}

// The origin is fixed at 0, 0, so comparing the size is enough.
void RenderState::setViewport(int width, int height) {
  if (viewportWidth == width && viewportHeight == height)
    return;
  viewportWidth = width;
  viewportHeight = height;
  glViewport(0, 0, width, height);
}

// GL may give a deleted name to a new texture. Without forgetting it here, bindTexture would take
// the new one for already bound and skip the call.
void RenderState::textureDeleted(int texture) {
  if (boundTexture == texture)
    boundTexture = Unset;
}

// One buffer can be bound to both targets, so both are checked.
void RenderState::bufferDeleted(int buffer) {
  if (arrayBuffer == buffer)
    arrayBuffer = Unset;
  if (elementArrayBuffer == buffer)
    elementArrayBuffer = Unset;
}

void RenderState::programDeleted(int value) {
  if (program == value) {
    program = Unset;
    // A new program needs its sampler uniform set again, even at the same location.
    samplerLocation = Unset;
  }
}

// Changes only the remembered filters and makes no GL call; restoreFilters brings back the
// defaults.
void RenderState::useNearestFilters() {
  magFilter = GL_NEAREST;
  minFilter = GL_NEAREST;
}

void RenderState::restoreFilters() {
  magFilter = defaultMagFilter;
  minFilter = defaultMinFilter;
}

// Matches whole space-separated entries only: "GL_OES_depth" is not found in
// "GL_OES_depth_texture". A null list or name gives false.
bool hasExtension(const char *extensions, const char *name) {
  if (!extensions || !name)
    return false;
  const std::size_t length = std::strlen(name);
  // An empty name would match everywhere and advance the search below by nothing, so it could loop
  // forever.
  if (length == 0)
    return false;
  for (const char *p = extensions; (p = std::strstr(p, name)) != nullptr; p += length) {
    // The character before p is read only when p is not the start of the list.
    const bool startsEntry = p == extensions || p[-1] == ' ';
    const bool endsEntry = p[length] == '\0' || p[length] == ' ';
    if (startsEntry && endsEntry)
      return true;
  }
  return false;
}

// Only ever switches the flag on, so several alternative names can be tried in turn and one hit is
// enough.
void RenderState::checkDepthTextureExtension(const STRING &extensions, const STRING &name) {
  if (!hasExtension(extensions.c_str(), name.c_str()))
    return;
  depthTextureSupported = true;
  KLOG_INFO << "OpenGL ES depth texture support available with extension '" << name.c_str() << "'!";
}

void RenderState::checkPackedDepthStencilExtension(const STRING &extensions, const STRING &name) {
  if (!hasExtension(extensions.c_str(), name.c_str()))
    return;
  packedDepthStencilSupported = true;
  KLOG_INFO << "OpenGL ES packed depth stencil support available with extension '" << name.c_str() << "'!";
}

namespace {

// Maps a render state number to its own table from engine value to GL constant.
struct ValueTable {
  std::map<int, std::map<int, int>> groups;
  // The values of a group never registered: every value stands for itself.
  const std::map<int, int> fallback{};
  // Set by the latest RenderStateGroup; this is how a RenderStateValue knows where it belongs.
  int currentGroup = -1;
};

// A function-local static is built on first use, so it exists before any file-scope object
// registers in it.
ValueTable &valueTable() {
  static ValueTable table;
  return table;
}

} // namespace

// Constructed for its side effect: it selects the group and empties it, so registering a group
// again discards its earlier values.
RenderStateGroup::RenderStateGroup(int group) {
  ValueTable &table = valueTable();
  table.currentGroup = group;
  table.groups[group].clear();
}

// Must be constructed after its group; a repeated value replaces the earlier constant.
RenderStateValue::RenderStateValue(int value, int glConstant) {
  ValueTable &table = valueTable();
  table.groups[table.currentGroup][value] = glConstant;
}

// Searches without inserting. An unknown group or value returns the value itself: (11, 4) gives
// GL_SRC_ALPHA, (1, 1) gives 1.
int lookupRenderStateValue(int group, int value) {
  const ValueTable &table = valueTable();
  const auto groupIt = table.groups.find(group);
  const std::map<int, int> &values = groupIt == table.groups.end() ? table.fallback : groupIt->second;
  const auto it = values.find(value);
  return it == values.end() ? value : it->second;
}

// Does not touch the remembered factors, so a later setRenderState for 11 or 12 pairs its value
// with the remembered partner, not with one set here.
bool setBlending(int source, int destination) {
  RenderState &state = renderState();
  state.enableBlend();
  state.setBlendFunc(lookupRenderStateValue(11, source), lookupRenderStateValue(12, destination));
  return true;
}

namespace {

// Front face.
const RenderStateGroup group3(3);
// Order matters: objects in one source file are initialised from top to bottom, so these values
// join the group declared just above.
const RenderStateValue group3ccw(0, GL_CCW);
const RenderStateValue group3cw(1, GL_CW);
// Depth function.
const RenderStateGroup group4(4);
const RenderStateValue group4always(0, GL_ALWAYS);
const RenderStateValue group4gequal(1, GL_GEQUAL);
// Blend source factor.
const RenderStateGroup group11(11);
// setBlending(4, 5) picks GL_SRC_ALPHA here and GL_ONE_MINUS_SRC_ALPHA from group 12, the usual
// transparency.
const RenderStateValue group11v0(0, GL_DST_COLOR);
const RenderStateValue group11v1(1, GL_SRC_COLOR);
const RenderStateValue group11v2(2, GL_ONE);
const RenderStateValue group11v3(3, GL_ZERO);
const RenderStateValue group11v4(4, GL_SRC_ALPHA);
const RenderStateValue group11v5(5, GL_ONE_MINUS_SRC_ALPHA);
// Blend destination factor.
const RenderStateGroup group12(12);
// Lists the same pairs as group 11 but is looked up separately, so a new factor for both sides
// must be added twice.
const RenderStateValue group12v0(0, GL_DST_COLOR);
const RenderStateValue group12v1(1, GL_SRC_COLOR);
const RenderStateValue group12v2(2, GL_ONE);
const RenderStateValue group12v3(3, GL_ZERO);
const RenderStateValue group12v4(4, GL_SRC_ALPHA);
const RenderStateValue group12v5(5, GL_ONE_MINUS_SRC_ALPHA);

} // namespace

} // namespace opengles
