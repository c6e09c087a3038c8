// The sound engine component: starts its back end when the application starts.
#include "sound/engine.h"

#include "core/application_events.h"
#include "core/log.h"

namespace sound {

bool SoundEnginePrivate::start() {
  started_ = true;
  return true;
}

Engine::Engine() : d_(std::make_unique<SoundEnginePrivate>(this)) {
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->addListener(core::Start, core::method0(this, &Engine::onStart));
}

Engine::~Engine() {
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->removeListener(core::Start, core::method0(this, &Engine::onStart));
}

bool Engine::initialize(const core::EngineDelegate &) { return true; }

// The command set comes with the sound back end; until then the script's values stay where they are.
void Engine::handleScriptCommand(SCRIPT &) { KLOG_DEBUG << "Sound: script commands are not served by this build"; }

void Engine::streamStop(int) {}

// Nothing plays until the sound back end mixes effects.
void Engine::sfxPlayAt(int, float, float) {}

void Engine::sfxStop(int) {}

void Engine::onStart() {
  if (!d_->isStarted())
    d_->start();
}

} // namespace sound
