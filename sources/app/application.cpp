// Application construction, initialisation, activation, exit and tear-down.
#include "app/application.h"

#include "core/angle.h"
#include "core/localized_strings.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/performance.h"
#include "core/stderr_log.h"
#include "core/utils.h"
#include "input/input_handler.h"
#include "input/touch_control.h"
#include "world/map/map.h"
#include "opengles/es_context.h"
#include "sound/engine.h"
#include "vid/vid_surface.h"
#include "win/win_engine_delegate.h"

namespace core {
namespace {
// Builds the process-wide services, brings components and the map up, switches them between active
// and inactive, and takes them down again. The constructor publishes pointers to the strings and
// the thread pool, which the destructor withdraws. initialize() creates the map as its last step,
// so a non-null m_map marks a finished start-up, and onActivate() and deinitialize() do nothing
// without it. exit() silences sound and releases the map's contents, but leaves the map object and
// the components to deinitialize().
float g_scaledSin[256];
float g_scaledCos[256];
} // namespace

const float *Application::scaledSin() { return g_scaledSin; }
const float *Application::scaledCos() { return g_scaledCos; }

Application::Application(std::shared_ptr<EngineDelegate> delegate)
    : delegate_(delegate ? std::move(delegate) : std::make_shared<WinEngineDelegate>()) {
  // Registers this object with the announcer base, so running() finds it from here on.
  setRunning();
  setLocalizedStrings(&strings_);
  programName_ = delegate_->programName();
  threadPool_ = std::make_unique<ThreadPool>();
  setSurfaceThreadPool(threadPool_.get());
  for (int i = 0; i < 256; ++i) {
    // The factor is about 0.7071, so a table value of 1.0 becomes roughly 0.7071.
    g_scaledSin[i] = ANGLE::sineTable[i] * 4096.0f / 5793.0f;
    g_scaledCos[i] = ANGLE::cosineTable[i] * 4096.0f / 5793.0f;
  }
  Logger::setDefaultLevel(LOG_DEBUG);
}

Application::~Application() {
  setLocalizedStrings(nullptr);
  Logger::shutdown();
  // The surface code gives up its pool pointer before the pool is destroyed, so it is not left
  // dangling.
  setSurfaceThreadPool(nullptr);
  threadPool_.reset();
  components_.clear();
}

// Ends the process when there is no map; callers that may run before start-up or after tear-down
// use mapPtr() and test it.
MAP &Application::map() {
  if (!m_map) {
    KLOG_ERROR << "Map is NULL";
    fatalAssertion("m_map", __PRETTY_FUNCTION__, __FILE__, __LINE__);
  }
  return *m_map;
}

bool Application::initialize() {
  KLOG_INFO << "Application::initialize()";
  if (!delegate_) {
    KLOG_ERROR << "Application delegate not set.";
    return false;
  }
  // Components start in list order. A failing optional component is logged and the loop goes on; a
  // failing required one stops start-up before the strings and the map exist.
  for (auto &component : components_) {
    const std::uint64_t shown = standardErrorLines();
    if (!component->initialize(*delegate_)) {
      // A component that fails mostly says why itself: then the terminal keeps that one line, and
      // the generic line is the log file's alone.
      StandardErrorHold hold(standardErrorLines() != shown);
      KLOG_ERROR << "Can't initialize component.";
      if (component->isRequired())
        return false;
    }
  }
  if (!strings_.load(utils::localizedPath("strings.ini", true))) {
    KLOG_ERROR << "Can't load strings file!!!";
    return false;
  }
  if (Locale *locale = Locale::instancePtr()) {
    // Keeps at most two characters, so a language of "eng" is stored as "en" and a shorter one is
    // stored whole.
    strings_.setString("menu", "LanguageCode", locale->language().left(std::min(2u, locale->language().length())));
    strings_.setString("menu", "CountryCode", locale->country());
  }
  m_map = std::make_unique<MAP>(&renderer_);
  return true;
}

void Application::deinitialize() {
  RunTimeLogger timer("Application::deinitialize", 90);
  KLOG_DEBUG << "Application::deinitialize()";
  if (!m_map)
    return;
  // The map goes while the components are still initialised; they then stop in reverse order, so a
  // component outlasts those added after it.
  m_map->release(true);
  m_map.reset();
  KLOG_DEBUG << "Application::deinitialize() - Destroy components";
  for (auto it = components_.rbegin(); it != components_.rend(); ++it)
    (*it)->deinitialize();
  components_.clear();
  KLOG_DEBUG << "Application::deinitialize() end";
}

void Application::onActivate(bool active) {
  if (!m_map)
    return;
  KLOG_DEBUG << "Application::onActivate " << (active ? "true" : "false");
  // The flag is recorded even while resources are still loading; the rest of the switch needs them
  // and is skipped until then.
  m_map->active = active;
  if (!m_map->resourcesLoaded)
    return;
  if (input::InputHandler *handler = inputHandler()) {
    KLOG_DEBUG << "InputHandler::setEnabled(" << (active ? "true" : "false") << ")";
    handler->setEnabled(active);
    // Joysticks are released in both directions, so a stick held during the switch does not stay
    // held.
    if (auto *touch = handler->findControl<input::TouchControl>())
      touch->releaseJoysticks();
  }
  if (active) {
    renderer_.paused = false;
    m_map->resume();
  } else {
    // The map pauses before the renderer, the mirror image of activation, and the last frame is
    // then drawn again.
    m_map->pause();
    renderer_.paused = true;
    renderer_.redrawLastFrame();
  }
  for (auto &component : components_) {
    if (active)
      component->activate();
    else
      component->deactivate();
  }
}

void Application::exit() {
  RunTimeLogger timer("Application::exit()");
  // Listeners hear Quit first, while sound and map are still in place.
  announce(Quit);
  if (auto *sound = sound::Engine::instancePtr()) {
    sound->streamStop(-1);
    if (sound->backend().isReady())
      sound->backend().stopPlayingBuffers();
  }
  renderer_.paused = true;
  renderer_.redrawLastFrame();
  if (m_map)
    m_map->release(true);
}

bool Application::initGraphics() {
  ESContext *context = instance_context::getChecked();
  KLOG(LOG_INFO) << "esContext->width: " << context->drawWidth;
  KLOG(LOG_INFO) << "esContext->height: " << context->drawHeight;
  // The flag lives in the context and is set after a successful init, so repeated calls return
  // early and a failed one can be retried.
  if (context->rendererReady)
    return true;
  if (!renderer_.init())
    return false;
  context->rendererReady = true;
  return true;
}

} // namespace core
