// The map's construction, application listeners, pause and release.
#include "map.h"

#include <thread>

#include "core/application_events.h"
#include "core/log.h"
#include "core/registry.h"
#include "core/resource.h"
#include "core/configuration.h"
#include "graph.h"

const STRING applicationPausedEvent("application_paused");
const STRING applicationResumedEvent("application_resumed");
const STRING applicationLostFocusEvent("application_lost_focus");
const STRING applicationGainFocusEvent("application_gain_focus");

MAP::MAP(GRAPH &renderer) : renderer_(renderer) {
  if (auto *config = core::Configuration::instancePtr())
    configuredEngineVersion = config->getInt("game", "EngineVersion", 10);
  renderer_.offscreenMode = configuredEngineVersion >= 20;
  GRAPH::setWorld(this);
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->addListener(core::Pause, core::method0(this, &MAP::onPause));
    app->addListener(core::Resume, core::method0(this, &MAP::onResume));
    app->addListener(core::GainFocus, core::method0(this, &MAP::onGainFocus));
    app->addListener(core::LostFocus, core::method0(this, &MAP::onLostFocus));
    app->addListener(core::LowMemory, core::method0(this, &MAP::onLowMemory));
  }
}

MAP::~MAP() {
  if (GRAPH::world() == this)
    GRAPH::setWorld(nullptr);
  if (auto *app = core::ApplicationEventsAnnouncer::running()) {
    app->removeListener(core::Pause, core::method0(this, &MAP::onPause));
    app->removeListener(core::Resume, core::method0(this, &MAP::onResume));
    app->removeListener(core::GainFocus, core::method0(this, &MAP::onGainFocus));
    app->removeListener(core::LostFocus, core::method0(this, &MAP::onLostFocus));
    app->removeListener(core::LowMemory, core::method0(this, &MAP::onLowMemory));
  }
}

void MAP::release(bool) { renderer_.drawFlags = 0; }

void MAP::pause() { paused = true; }

void MAP::resume() { paused = false; }

void MAP::onPause() { pause(); }

void MAP::onResume() { resume(); }

bool MAP::loadResources() {
  // The main container; its contents (constants, weapons, sprite images) are read by the world.
  RESOURCE resources;
  if (!resources.openFile("game.res", resourceTag("DATA"), true)) {
    KLOG_ERROR << "Resource file not loaded: game.res";
  }
  resourcesLoaded = true;
  return true;
}

void MAP::load(const STRING &name) {
  release(false);
  KLOG_INFO << "MAP::load " << name;
  loaded_ = true;
  // Until level scripts exist, the loaded map starts the screen particle layer as a script would.
  renderer_.SetDrawFlags(0x800);
}

void MAP::Tact() {
  // The scripted part of the tact runs only while it holds the store's dump lock, which a
  // save-game dump keeps meanwhile; the world's scripts add their steps inside.
  if (core::Registry *registry = core::Registry::instancePtr()) {
    if (registry->dumpMutex.try_lock())
      registry->dumpMutex.unlock();
  }

  // The tact clock: at most one drawing tact every 16 ms.
  const auto now = std::chrono::steady_clock::now();
  const auto next = lastTact_ + std::chrono::milliseconds(16);
  if (now < next)
    std::this_thread::sleep_until(next);
  lastTact_ = std::chrono::steady_clock::now();

  if (renderer_.preTact()) {
    advanceClocks();
    renderer_.DrawSoftwarePass(loaded_);
    renderer_.DrawHardwarePass(loaded_);
    renderer_.postTact(1);
  }
}
