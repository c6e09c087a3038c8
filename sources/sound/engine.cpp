// The sound engine component: opens its back end's device when the application starts.
#include "sound/engine.h"

#include "core/application_events.h"
#include "core/log.h"

namespace sound {

Engine::Engine() : d_(std::make_unique<SoundEnginePrivate>(this)) {
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->addListener(core::Start, core::method0(this, &Engine::onStart));
}

Engine::~Engine() {
  if (d_->isReady())
    d_->stopPlayingBuffers();
  streamStop(-1);
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->removeListener(core::Start, core::method0(this, &Engine::onStart));
  d_.reset();
}

bool Engine::initialize(const core::EngineDelegate &) { return d_->isAvailable(); }

void Engine::deinitialize() {
  KLOG_DEBUG << "SoundEngine: deinitialize";
  if (d_->isReady())
    d_->stopPlayingBuffers();
  streamStop(-1);
  d_->releaseAll();
}

void Engine::activate() {
  KLOG_DEBUG << "Sound: on activate";
  d_->setPaused(false);
}

void Engine::deactivate() {
  KLOG_DEBUG << "Sound: on deactivate";
  d_->setPaused(true);
}

// The command set comes with the music streams; until then the script's values stay where they are.
void Engine::handleScriptCommand(SCRIPT &) { KLOG_DEBUG << "Sound: script commands are not served by this build"; }

void Engine::streamStop(int) {}

// Positional play arrives with the listener rules of the sound component.
void Engine::sfxPlayAt(int, float, float) {}

void Engine::sfxStop(int id) {
  if (d_->isReady() && id != 0)
    d_->stopCopies(id);
}

void Engine::onStart() {
  if (started_)
    return;
  started_ = true;
  d_->init();
}

} // namespace sound
