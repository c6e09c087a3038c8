// The map's construction, application listeners, pause and release.
#include "map.h"

#include "core/application.h"
#include "core/configuration.h"
#include "graph.h"

const STRING applicationPausedEvent("application_paused");
const STRING applicationResumedEvent("application_resumed");
const STRING applicationLostFocusEvent("application_lost_focus");
const STRING applicationGainFocusEvent("application_gain_focus");

MAP::MAP(GRAPH &renderer) : renderer_(renderer) {
  if (auto *config = core::Configuration::instancePtr())
    engineVersion = config->getInt("game", "EngineVersion", 10);
  renderer_.offscreenMode = engineVersion >= 20;
  if (auto *app = core::Application::instancePtr()) {
    app->addListener(core::Pause, core::method0(this, &MAP::onPause));
    app->addListener(core::Resume, core::method0(this, &MAP::onResume));
    app->addListener(core::GainFocus, core::method0(this, &MAP::onGainFocus));
    app->addListener(core::LostFocus, core::method0(this, &MAP::onLostFocus));
    app->addListener(core::LowMemory, core::method0(this, &MAP::onLowMemory));
  }
}

MAP::~MAP() {
  if (auto *app = core::Application::instancePtr()) {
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
