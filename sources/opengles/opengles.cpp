// The OpenGL ES renderer object: construction, initialisation on a context, release, and the frame.
#include "opengles/opengles.h"

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/configuration.h"
#include "core/log.h"
#include "core/performance.h"
#include "settings/registry.h"
#include "graph/render_world.h"
#include "opengles/driver_pin.h"
#include "opengles/es_context.h"
#include "opengles/gles3_decision.h"
#include "opengles/helpers.h"
#include "opengles/render_state.h"
#include "opengles/shader_program.h"
#include "opengles/sprite_batch.h"
#include "opengles/texture.h"

namespace opengles {

// Runs the renderer's life on an EGL context and the steps of a frame. preTact brings up missing
// EGL parts, calls init if the context has no GL objects yet, opens the frame and locks the
// software screen. UnLock puts that screen into the window, or offscreen draws the hardware back
// buffers if they are in use; postTact presents and closes the frame. Offscreen, copyScreenTarget
// carries the picture from the first colour texture to the second, which postTact shows. The
// methods share renderState(), the screenTargets names and the FrameOpen flag.
ClipWindow &softwareClipWindow() {
  static ClipWindow window;
  return window;
}

ClipWindow &fullScreenClipWindow() {
  static ClipWindow window;
  return window;
}

} // namespace opengles

namespace {

// "is 1" configuration switches: only the exact value 1 turns them on.
bool configFlag(const char *section, const char *key) {
  auto *config = core::Configuration::instancePtr();
  // Without a configuration object every switch reads as off.
  return config && config->getInt(section, key, 0) == 1;
}

int configInt(const char *section, const char *key, int defaultValue) {
  auto *config = core::Configuration::instancePtr();
  return config ? config->getInt(section, key, defaultValue) : defaultValue;
}

void setTempSetting(const char *key, int value) {
  // With no registry the setting is silently dropped.
  if (auto *registry = core::Registry::instancePtr())
    registry->setInt(key, value);
}

const char *framebufferStatusText(GLenum status) {
  switch (status) {
  case GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT:
    return "Description: Any of the framebuffer attachment points are framebuffer incomplete.";
  // gl2.h has no names for this ES 3 status and the multisample one below, hence the numbers.
  case 0x8219: // GL_FRAMEBUFFER_UNDEFINED
    return "Description: Target is the default framebuffer, but the default framebuffer does not exist.";
  case GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT:
    return "Description: Framebuffer does not have at least one image attached to it.";
  case GL_FRAMEBUFFER_UNSUPPORTED:
    return "Description: Depth and stencil attachments, if present, are not the same renderbuffer, or if the "
           "combination of internal formats of the attached images violates an implementation-dependent set of "
           "restrictions.";
  case 0x8D56: // GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE
    return "Description: Value of GL_RENDERBUFFER_SAMPLES is not the same for all attached renderbuffers or, if the "
           "attached images are a mix of renderbuffers and textures, the value of GL_RENDERBUFFER_SAMPLES is not "
           "zero.";
  default: return "Description: Unknown error status code.";
  }
}

// A screen-sized RGBA colour texture bound through the cache, with the cache's filters.
unsigned int makeColorTexture(int width, int height, const void *pixels) {
  // The new texture is still bound on return, and init relies on that to change its filters. Null
  // pixels allocate storage with undefined contents.
  auto &state = opengles::renderState();
  GLuint name = 0;
  glGenTextures(1, &name);
  state.bindTexture(int(name));
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, state.magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, state.minFilter);
  return name;
}

// Real time for the average frame rate: game time stops while paused and runs scaled.
std::uint64_t realMilliseconds() {
  // The steady clock does not jump when the system time is changed, but its starting point is
  // arbitrary, so just differences between two readings mean anything.
  return std::uint64_t(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

} // namespace

OpenGLES::OpenGLES() {
  setCurrent(this);
  StartEffect(0, 0, 0, 0);
}

OpenGLES::~OpenGLES() {
  releaseRenderTargets();
  // A renderer constructed later has already taken the current slot, and must not lose it when
  // this one goes.
  if (current() == this)
    setCurrent(nullptr);
  backTargets.clear();
  backDepthCopies.clear();
}

// The returned name is a texture or a renderbuffer, depending on depthTextureSupported.
// attachDepth and deleteDepthAttachment read the same flag to tell which, so it must not change
// while the attachment lives.
unsigned int OpenGLES::makeDepthAttachment(int width, int height) {
  auto &state = opengles::renderState();
  GLuint name = 0;
  if (state.depthTextureSupported) {
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // The bind above goes straight to GL, so the cached binding is updated by hand; otherwise a
    // later cached bind could act on the wrong texture.
    state.boundTexture = int(name);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The packed format keeps 24 bits of depth and 8 of stencil in one image, which lets
    // attachDepth use the same name for both attachment points.
    if (state.packedDepthStencilSupported)
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_STENCIL_OES, width, height, 0, GL_DEPTH_STENCIL_OES,
                   GL_UNSIGNED_INT_24_8_OES, nullptr);
    else
      glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, width, height, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                   nullptr);
  } else {
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    glRenderbufferStorage(GL_RENDERBUFFER,
                          state.packedDepthStencilSupported ? GL_DEPTH24_STENCIL8_OES : GL_DEPTH_COMPONENT24_OES, width,
                          height);
  }
  // These three set context-wide depth state rather than anything of this attachment: a fragment
  // at equal depth passes, and a cleared cell counts as farthest.
  glDepthFunc(GL_LEQUAL);
  glClearDepthf(1.0f);
  glDepthRangef(0.0f, 1.0f);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, state.magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, state.minFilter);
  return name;
}

// Works on the framebuffer bound at the moment, so bind it first. Ask for stencil only when the
// attachment was made in the packed format, as a plain depth image has no stencil bits.
void OpenGLES::attachDepth(unsigned int attachment, bool stencil) {
  if (opengles::renderState().depthTextureSupported) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, attachment, 0);
    if (stencil)
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_TEXTURE_2D, attachment, 0);
  } else {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, attachment);
    if (stencil)
      glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, attachment);
  }
}

void OpenGLES::deleteDepthAttachment(unsigned int attachment) {
  if (attachment == 0)
    return;
  auto &state = opengles::renderState();
  if (state.depthTextureSupported) {
    // A name that is no longer a texture is skipped, and the render state hears only of a deletion
    // that took place.
    if (glIsTexture(attachment)) {
      glDeleteTextures(1, &attachment);
      state.textureDeleted(int(attachment));
    }
  } else if (glIsRenderbuffer(attachment)) {
    glDeleteRenderbuffers(1, &attachment);
  }
}

namespace {

// True while every pixel is still the cleared transparent black; blocks are or-ed together so the scan
// runs at memory speed and stops soon after the first drawn pixel.
bool untouched(const std::uint32_t *pixels, std::size_t count) {
  constexpr std::size_t Block = 1024;
  // For 2500 pixels the blocks start at 0, 1024 and 2048, the last one cut to 452 by the min. A
  // count of 0 is reported as untouched.
  for (std::size_t start = 0; start < count; start += Block) {
    std::uint32_t any = 0;
    const std::size_t end = std::min(count, start + Block);
    for (std::size_t i = start; i < end; ++i)
      any |= pixels[i];
    // Any set bit counts as drawn, even colour under zero alpha.
    if (any)
      return false;
  }
  return true;
}

// What a full-view quad of transparent black leaves: the view's pixels cleared to (0, 0, 0, 0).
void clearViewTransparent() {
  GLint view[4] = {};
  GLfloat colour[4] = {};
  glGetIntegerv(GL_VIEWPORT, view);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
  // glClear ignores the viewport but obeys the scissor box, so the box is set to the viewport to
  // keep the rest of the framebuffer as it was.
  glEnable(GL_SCISSOR_TEST);
  glScissor(view[0], view[1], view[2], view[3]);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear colour is put back because clearColorBuffer clears with whatever colour is current.
  // The scissor test ends disabled, the state init sets up.
  glClearColor(colour[0], colour[1], colour[2], colour[3]);
  glDisable(GL_SCISSOR_TEST);
}

} // namespace

// Needs the context current, which preTact sees to. Missing shader programs or a failing
// GRAPH::init make it return false; an incomplete framebuffer is logged and the set-up carries on.
bool OpenGLES::init() {
  opengles::pinDriverForLeakChecks();
  ESContext *context = instance_context::getChecked();
  // The drawing size wins when it is positive; a drawWidth of 0 falls back to the context's width,
  // and height is decided separately.
  const int width = context->drawWidth > 0 ? context->drawWidth : context->width;
  const int height = context->drawHeight > 0 ? context->drawHeight : context->height;

  bool permitted = false;
  if (configFlag("graph", "OpenGLES3Support")) {
    // The switch read as 1, so a configuration exists here; without a registry ES 3 is permitted
    // without asking isGles3Disabled.
    permitted = core::Registry::instancePtr() && core::Configuration::instancePtr() ? !isGles3Disabled() : true;
  } else {
    setTempSetting("temp.hardware.support.gles3.render", 0);
  }
  // This has to be a copy: the assignment below replaces the shared object, and a reference would
  // then see the new values. Nothing but the two ES 3 flags carries over, so bindings cached for
  // an earlier context are forgotten. The ES 3 path can be turned off here but not on.
  const opengles::RenderState previous = opengles::renderState();
  if (!previous.gles3Supported)
    setTempSetting("temp.hardware.support.gles3.render", 0);
  opengles::renderState() = opengles::RenderState(previous.gles3Path && permitted, previous.gles3Supported);
  auto &state = opengles::renderState();

  backHardDraw = configFlag("graph", "BackHardDraw");
  backTexDrawAll = configFlag("graph", "BackTexDrawAll");
  performanceTesting = configFlag("debug", "perfomanceTesting");

  screenWidth = float(width);
  screenHeight = float(height);

  softwareZBufferStore_.clear();
  softwareZBuffer = nullptr;
  softwareZBufferWidth = softwareZBufferHeight = 0;
  zBufferBorrowed_ = false;
  // The software depth buffer is left out only when offscreen mode, hardware back drawing and the
  // ES 3 path all hold. In other cases its size comes from the back texture, a fixed setting or
  // the screen.
  if (offscreenMode && backHardDraw && state.gles3Path) {
    KLOG(core::LOG_DEBUG) << "Hardware ZBuffer used!";
  } else {
    KLOG(core::LOG_DEBUG) << "Software ZBuffer used!";
    int zWidth, zHeight;
    if (offscreenMode && backHardDraw && backTexDrawAll) {
      // A negative setting becomes 0; converted to size_t below, -1 would turn into an enormous
      // allocation.
      zWidth = zHeight = std::max(0, configInt("graph", "BackTexSize", 256));
    } else if (configFlag("graph", "FixedSoftwareZBufferSize")) {
      zWidth = std::max(0, configInt("graph", "SoftwareZBufferWidth", 1920));
      zHeight = std::max(0, configInt("graph", "SoftwareZBufferHeight", 1080));
    } else {
      zWidth = width;
      zHeight = height;
    }
    // The cells start with the same value clearZBuffer writes. softwareZBuffer points into this
    // vector, so resizing the vector would leave the pointer dangling.
    softwareZBufferStore_.assign(std::size_t(zWidth) * std::size_t(zHeight), 0x03FF);
    softwareZBuffer = softwareZBufferStore_.data();
    softwareZBufferWidth = zWidth;
    softwareZBufferHeight = zHeight;
  }

  softwareScreenLocked = false;
  // Zero is transparent black, the value untouched() takes to mean that nothing was drawn.
  softwareScreenStore_.assign(std::size_t(width) * std::size_t(height), 0);
  softwareScreen = softwareScreenStore_.data();

  // init can run again for a new context, so the buffer of an earlier run is freed first; deleting
  // null does nothing.
  delete alphaBuffer;
  alphaBuffer = new TEXTURE(256, 256, AS_FORMAT(26), 0);

  // Drawing without its programs would draw nothing and say nothing: the renderer is not ready.
  if (!opengles::buildRendererPrograms(offscreenMode)) {
    KLOG_ERROR << "OpenGLES::init: shader programs are missing";
    // preTact leaves rendererReady unset after this, so its next call tries init again.
    return false;
  }
  opengles::spriteBatch().initBuffers();

  const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
  // glGetString may return null, which becomes an empty list. The list is lowered to match the
  // lower-case names below, and the checks must come before makeDepthAttachment, which picks its
  // kind of storage from their results.
  const STRING lowered = STRING(extensions ? extensions : "").toLower();
  KLOG(core::LOG_DEBUG) << "Has GL extensions: " << lowered.c_str();
  state.checkDepthTextureExtension(lowered, "gl_oes_depth_texture");
  if (!state.depthTextureSupported)
    state.checkDepthTextureExtension(lowered, "gl_angle_depth_texture");
  state.checkPackedDepthStencilExtension(lowered, "gl_oes_packed_depth_stencil");

  glDisable(GL_SCISSOR_TEST);
  glFrontFace(GL_CCW);
  glCullFace(GL_BACK);
  glDisable(GL_CULL_FACE);
  glDisable(GL_STENCIL_TEST);
  // The masks hold back glClear as well as drawing, so stencil and depth stay unchanged until
  // other code opens them.
  glStencilMask(0);
  glDisable(GL_DEPTH_TEST);
  glDepthMask(GL_FALSE);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  state.setColorMask(true);
  // Rows of RGB and 16-bit images need not be 4-byte aligned.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glClearColor(0.0f, 0.0f, 0.0f, 255.0f);

  // The software screen was just zeroed, so the texture starts as transparent black. Without
  // offscreen mode this is the only target needed: UnLock uploads to it, and the software screen
  // stays allocated.
  screenTargets[ColorTexture1] = makeColorTexture(width, height, softwareScreen);
  if (!offscreenMode)
    return GRAPH::init();

  // The first colour texture is still bound, so these replace the filters makeColorTexture gave
  // it; the second texture keeps the cached ones.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  KLOG(core::LOG_DEBUG) << "isDepthTextureUsageEnabled: " << int(state.depthTextureSupported);
  KLOG(core::LOG_DEBUG) << "isPackedDepthStencilUsageEnabled: " << int(state.packedDepthStencilSupported);

  // Both framebuffers share this one attachment, so depth written while drawing into the first is
  // still there when the second is bound.
  screenTargets[DepthAttachment] = makeDepthAttachment(width, height);

  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  screenTargets[Framebuffer1] = framebuffer;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenTargets[ColorTexture1], 0);
  attachDepth(screenTargets[DepthAttachment], false);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    KLOG_ERROR << "OpenGLES::init"
               << ": WARNING! failed to make complete framebuffer object " << int(status);
  } else {
    KLOG(core::LOG_INFO) << "OpenGLES::init"
                         << ": Offscreen frame buffer object created successfully!";
  }

  screenTargets[ColorTexture2] = makeColorTexture(width, height, nullptr);
  glGenFramebuffers(1, &framebuffer);
  screenTargets[Framebuffer2] = framebuffer;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenTargets[ColorTexture2], 0);
  // Unlike the first framebuffer, this one also gets the stencil when the format has it, and the
  // stencil and shadow flags are raised only then.
  attachDepth(screenTargets[DepthAttachment], state.packedDepthStencilSupported);
  if (state.packedDepthStencilSupported) {
    state.stencilAvailable = true;
    setTempSetting("temp.hardware.support.shadows", 1);
  }
  status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    KLOG(core::LOG_INFO) << "OpenGLES::init"
                         << ": Offscreen double frame buffer object created successfully!";
  } else {
    KLOG_ERROR << "OpenGLES::init"
               << ": WARNING! failed to make complete double framebuffer object " << int(status);
    KLOG_ERROR << framebufferStatusText(status);
  }

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Offscreen, the software screen served just as the first texture's starting pixels. Its memory
  // is given back, and the null pointer makes clearScreen skip it.
  softwareScreenStore_.clear();
  softwareScreenStore_.shrink_to_fit();
  softwareScreen = nullptr;
  return GRAPH::init();
}

void OpenGLES::release() {
  GRAPH::release();
  opengles::releaseRendererPrograms();
  opengles::spriteBatch().releaseBuffers();
  if (backHardDraw) {
    opengles::releaseBackDrawPrograms();
    // The programs are gone, so the flag must not go on claiming they are built.
    backProgramsBuilt = false;
  }
  releaseRenderTargets();
}

// Both release and the destructor come here, so a second run has to be harmless: pointers are set
// to null and names to 0 the first time.
void OpenGLES::releaseRenderTargets() {
  // Nothing is put on screen during teardown: the programs may be gone already.
  softwareScreenLocked = false;
  // A borrowed depth buffer is not this object's to drop, so its pointer and size stay.
  if (!zBufferBorrowed_) {
    softwareZBufferStore_.clear();
    softwareZBuffer = nullptr;
    softwareZBufferWidth = softwareZBufferHeight = 0;
  }
  delete alphaBuffer;
  alphaBuffer = nullptr;
  softwareScreenStore_.clear();
  softwareScreenStore_.shrink_to_fit();
  softwareScreen = nullptr;

  // GL objects exist only while a context is current.
  if (eglGetCurrentContext() != EGL_NO_CONTEXT) {
    auto &state = opengles::renderState();
    for (int i : {ColorTexture1, ColorTexture2}) {
      GLuint name = screenTargets[i];
      if (name && glIsTexture(name)) {
        glDeleteTextures(1, &name);
        state.textureDeleted(int(name));
      }
    }
    for (int i : {Framebuffer1, Framebuffer2}) {
      GLuint name = screenTargets[i];
      if (name && glIsFramebuffer(name))
        glDeleteFramebuffers(1, &name);
    }
    deleteDepthAttachment(screenTargets[DepthAttachment]);
  }
  // Names are zeroed even when no context was current to delete them. Kept, they could match
  // objects of a later context and get those deleted.
  std::fill(std::begin(screenTargets), std::end(screenTargets), 0u);
  releaseBackHardDrawBuffers();
}

bool OpenGLES::preTact() {
  stencilReference = 0;
  // An open frame is left as it is, so a repeated call only resets the stencil reference.
  if (frameFlags & FrameOpen)
    return true;
  ESContext *context = instance_context::getChecked();
  // Only the missing parts are created, in the order display, surface, context, as the later ones
  // need the display. The context is made current here only if something was missing.
  if (context->display == EGL_NO_DISPLAY || context->surface == EGL_NO_SURFACE || context->context == EGL_NO_CONTEXT) {
    if (context->display == EGL_NO_DISPLAY && !context->initDisplay()) {
      KLOG_ERROR << "OpenGLES: failed to create display.";
      return false;
    }
    if (context->surface == EGL_NO_SURFACE && !context->initSurface()) {
      KLOG_ERROR << "OpenGLES: failed to create surface.";
      return false;
    }
    if (context->context == EGL_NO_CONTEXT && !context->initContext()) {
      KLOG_ERROR << "OpenGLES: failed to create context.";
      return false;
    }
    if (!eglMakeCurrent(context->display, context->surface, context->surface, context->context)) {
      // The error is read at once because the next EGL call would overwrite it.
      const EGLint error = eglGetError();
      KLOG_ERROR << "OpenGLES: eglMakeCurrent failed, EGL error " << int(error);
      context->handleEglError(error);
      return false;
    }
  }
  if (!context->rendererReady) {
    KLOG(core::LOG_DEBUG) << "OpenGLES: creating OpenGL objects.";
    if (!init()) {
      KLOG_ERROR << "OpenGLES: unable to initialize OpenGL objects.";
      return false;
    }
    context->rendererReady = true;
  }
  // Set only after everything above succeeded, so postTact presents nothing for a frame that
  // failed to open.
  frameFlags |= FrameOpen;
  if (!offscreenMode) {
    clearColorBuffer();
  } else if (!backHardDraw) {
    // Offscreen drawing goes to the first framebuffer at full viewport size. With hardware back
    // drawing no target is bound here.
    glBindFramebuffer(GL_FRAMEBUFFER, screenTargets[Framebuffer1]);
    opengles::renderState().setViewport(int(viewport[2]), int(viewport[3]));
  }
  Lock();
  return true;
}

void OpenGLES::clearColorBuffer() {
  PerformanceProfiler *profiler = world() ? world()->frameProfiler() : nullptr;
  const STRING section("PreTact - ClearScreen");
  if (profiler)
    profiler->start(section);
  glClear(GL_COLOR_BUFFER_BIT);
  if (profiler)
    profiler->stop(section);
}

void OpenGLES::Lock() {
  if (softwareScreenLocked)
    return;
  // The pitch counts pixels, not bytes: a screen 1280 wide gives 1280, although its rows take 5120
  // bytes.
  softwarePitch = int(screenWidth);
  softwareScreenLocked = true;
}

void OpenGLES::UnLock(bool opaque) {
  if (!softwareScreenLocked)
    return;
  auto &state = opengles::renderState();
  if (!offscreenMode) {
    if (softwareScreen && screenTargets[ColorTexture1]) {
      // The shortcut needs both tests off: with one on, the quad might be rejected in places, and
      // a plain clear would not give the same picture.
      if (untouched(softwareScreen, std::size_t(int(screenWidth)) * std::size_t(int(screenHeight))) &&
          !glIsEnabled(GL_DEPTH_TEST) && !glIsEnabled(GL_STENCIL_TEST)) {
        // A screen nothing was drawn into is transparent black: blended it changes nothing, opaque it
        // clears the view. A clear costs a software rasteriser far less than a full-screen quad.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (opaque)
          clearViewTransparent();
      } else {
        // Outside offscreen mode the texture only carries the screen to this quad: uploaded when drawn.
        state.bindTexture(int(screenTargets[ColorTexture1]));
        // Replaces the contents of the storage init allocated, so the size must still be the one
        // init used.
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, int(screenWidth), int(screenHeight), GL_RGBA, GL_UNSIGNED_BYTE,
                        softwareScreen);
        if (opaque) {
          state.disableBlend();
        } else {
          state.enableBlend();
          // Source alpha decides the mix: 0 keeps what is in the window, 255 replaces it, and 128
          // gives about half of each.
          state.setBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        opengles::drawScreenQuad(screenTargets[ColorTexture1], false, !opaque);
      }
    }
  } else if (backHardDraw) {
    drawBackHardDrawBuffers();
  }
  state.disableBlend();
  softwareScreenLocked = false;
}

void OpenGLES::clearScreen() {
  if (softwareScreen) {
    PerformanceProfiler *profiler = world() ? world()->frameProfiler() : nullptr;
    const STRING section("Lock");
    if (profiler)
      profiler->start(section);
    // Zeroing gives the transparent black that lets UnLock skip the upload if nothing is drawn
    // afterwards.
    std::memset(softwareScreen, 0, softwareScreenStore_.size() * sizeof(std::uint32_t));
    if (profiler)
      profiler->stop(section);
  }
  if (offscreenMode)
    clearColorBuffer();
}

void OpenGLES::clearZBuffer() {
  // The fill goes through the pointer and its sizes, not the store, so it does not depend on who
  // owns the buffer.
  if (!softwareZBuffer || !IsSoftwareZBuffer())
    return;
  // Every cell, the last one of an odd count included.
  std::fill_n(softwareZBuffer, std::size_t(softwareZBufferWidth) * std::size_t(softwareZBufferHeight),
              std::uint16_t(0x03FF));
}

void OpenGLES::resetView() {
  opengles::fullScreenClipWindow() = {0, 0, int(screenWidth), int(screenHeight)};
  viewport[0] = 0.0f;
  viewport[1] = 0.0f;
  viewport[2] = screenWidth;
  viewport[3] = screenHeight;
  // Entries 4 to 7 hold the edges of the inner area, the shift taken off both sides. For a 1280 by
  // 720 screen and shift (0, 60) they are 0, 60, 1280 and 660.
  viewport[4] = shift.x;
  viewport[5] = shift.y;
  viewport[6] = screenWidth - shift.x;
  viewport[7] = screenHeight - shift.y;
  opengles::softwareClipWindow() = {int(viewport[4]), int(viewport[5]), int(viewport[6]), int(viewport[7])};
  // A scale of zero or less counts as 1, which avoids dividing by zero. With factor 2 a 1280 by
  // 720 screen gets a 640 by 360 GL viewport.
  const float factor = screenScaleFactor() > 0.0f ? screenScaleFactor() : 1.0f;
  opengles::renderState().setViewport(int(viewport[2] / factor), int(viewport[3] / factor));
}

void OpenGLES::copyScreenTarget() {
  if (!offscreenMode)
    return;
  auto &state = opengles::renderState();
  // A texture must not be sampled while it is being drawn into, so the copy needs a second target.
  // That framebuffer stays bound, and later drawing lands on top of the copy.
  glBindFramebuffer(GL_FRAMEBUFFER, screenTargets[Framebuffer2]);
  state.setViewport(int(viewport[2]), int(viewport[3]));
  state.disableBlend();
  opengles::drawScreenQuad(screenTargets[ColorTexture1], true, false);
}

void OpenGLES::postTact(int present) {
  RenderWorld *w = world();
  // The statistics come out at every hundredth drawn tact, count 0 included, whether or not a
  // frame is open.
  if (w && w->drawnTacts() % 100 == 0) {
    const std::uint32_t tacts = w->drawnTacts();
    const std::uint64_t now = realMilliseconds();
    // A new count (the counter went back) restarts the measurement.
    if (tacts == 0 || tacts < fpsLastTacts_ || fpsStart_ == 0)
      fpsStart_ = now;
    fpsLastTacts_ = tacts;
    // With 300 tacts in 5000 ms the average is 300 * 1000 / 5000 = 60. The product is taken in 64
    // bits, as 32 would overflow past about 4.29 million tacts, and zero elapsed time gives 0.
    const std::uint64_t elapsed = now - fpsStart_;
    KLOG(core::LOG_INFO) << "Perfomance: Current FPS = " << w->framesPerSecond();
    KLOG(core::LOG_INFO) << "Perfomance: Average FPS = "
                         << (elapsed ? std::uint64_t(tacts) * 1000u / elapsed : std::uint64_t(0));
    if (PerformanceProfiler *profiler = w->frameProfiler()) {
      const STRING total("total");
      // The total is stopped first so that the report includes the running stretch, then the sums
      // are zeroed and it restarts, so each report covers the time since the last one.
      profiler->stop(total);
      profiler->report();
      for (auto &entry : profiler->totals)
        entry.second = 0;
      profiler->start(total);
    }
  }
  if (!(frameFlags & FrameOpen))
    return;
  // With present at 0 or either of these effect values set, the frame is closed below without a
  // swap.
  if (present && effectStart[6] == 0 && effectStart[7] == 0) {
    PerformanceProfiler *profiler = w ? w->frameProfiler() : nullptr;
    const STRING section("PostTact draw/swap buffer");
    if (profiler)
      profiler->start(section);
    auto &state = opengles::renderState();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (offscreenMode) {
      const float factor = screenScaleFactor() > 0.0f ? screenScaleFactor() : 1.0f;
      // The window uses the same scaled size as resetView, while the offscreen textures are full
      // size.
      state.setViewport(int(viewport[2] / factor), int(viewport[3] / factor));
      state.disableBlend();
      opengles::drawScreenQuad(screenTargets[ColorTexture2], false, false);
    }
    ESContext *context = instance_context::getChecked();
    int vsyncMode = 0;
    if (auto *registry = core::Registry::instancePtr())
      vsyncMode = registry->cache.getInt("full.vsync.mode", 0);
    // The interval applies to the next eglSwapBuffers, so it is chosen first. A nonzero mode does
    // not wait for the display; mode 0 alternates between finishing GL without waiting and waiting
    // one refresh, unless performance testing keeps it on the first.
    if (vsyncMode != 0) {
      eglSwapInterval(context->display, 0);
      lastSwapInterval = 0;
    } else {
      swapAlternation = !swapAlternation;
      if (swapAlternation || performanceTesting) {
        glFinish();
        eglSwapInterval(context->display, 0);
        lastSwapInterval = 0;
      } else {
        eglSwapInterval(context->display, 1);
        lastSwapInterval = 1;
      }
    }
    if (!eglSwapBuffers(context->display, context->surface)) {
      const EGLint error = eglGetError();
      KLOG_WARNING << "OpenGLES: eglSwapBuffers failed, EGL error " << int(error);
      context->handleEglError(error);
    }
    // Counts attempts: a swap that failed is included.
    ++presentedFrames;
    if (profiler)
      profiler->stop(section);
  }
  // Cleared even when nothing was presented, so that the next preTact prepares a new frame.
  frameFlags &= ~FrameOpen;
}
