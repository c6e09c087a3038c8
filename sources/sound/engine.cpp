// The sound engine component: opens its back end's device when the application starts.
#include "sound/engine.h"

#include <algorithm>

#include "core/application_events.h"
#include "core/configuration.h"
#include "core/log.h"
#include "script/script.h"
#include "sound/world.h"

namespace sound {

// Starts the sound back end on the application's Start event and turns script commands into calls
// on SoundEnginePrivate. The constructor registers onStart, which runs init only once; initialize
// just reads the surround setting and reports whether the back end is available. Commands enter
// through handleScriptCommand, and positional effects go on to sfxPlayAt, which places them
// relative to a listener.
Engine::Engine() : d_(std::make_unique<SoundEnginePrivate>(this)) {
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->addListener(core::Start, core::method0(this, &Engine::onStart));
}

Engine::~Engine() {
  if (d_->isReady())
    d_->stopPlayingBuffers();
  streamStop(-1);
  // The listener is removed before the private part is released, because onStart uses it.
  if (auto *app = core::ApplicationEventsAnnouncer::running())
    app->removeListener(core::Start, core::method0(this, &Engine::onStart));
  d_.reset();
}

bool Engine::initialize(const core::EngineDelegate &) {
  // Surround is on unless the setting is 0; without a configuration the member keeps its value.
  if (const core::Configuration *config = core::Configuration::instancePtr())
    surround = config->getInt("sound", "useSurround", 1) != 0;
  return d_->isAvailable();
}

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

void Engine::handleScriptCommand(SCRIPT &script) {
  // Topmost first: arguments 4, 3, 2 and 1, then the command. A short stack gives integer 0 for
  // what it lacks and is never read below its bottom.
  constexpr int kValues = 5;
  script::OperandStack &stack = script.operandStack();
  const int taken = std::min(stack.size(), kValues);
  script::StackObject values[kValues];
  // With 7 entries, values[0] takes entry 6 and values[4], the command, entry 2, leaving 2. Five
  // are taken whatever the command, so scripts must push all four arguments.
  for (int i = 0; i < taken; ++i)
    values[i] = std::move(stack[stack.size() - 1 - i]);
  stack.setCount(stack.size() - taken);
  const int command = values[4].toInt(); // read before anything is pushed over its slot
  script::StackObject &a1 = values[3], &a2 = values[2], &a3 = values[1], &a4 = values[0];

  // Only the low byte selects the command: 0x103 acts as 3.
  switch (ScriptCommand(command & 0xFF)) {
  case ScriptCommand::StreamVolume: d_->setStreamVolume(a1.toInt(), std::clamp(a2.toInt(), 0, 100)); break;
  case ScriptCommand::PlayStream: d_->streamPlay(a1.toInt(), a2.toString(), a3.isTrue(), a4.isTrue()); break;
  case ScriptCommand::StopStream: streamStop(a1.toInt()); break;
  case ScriptCommand::IsStreamPlaying: {
    const BaseStream *stream = d_->stream(a1.toInt());
    script.pushBool(stream && stream->playing);
    break;
  }
  case ScriptCommand::EffectsVolume: d_->masterVolume = std::clamp(a1.toInt(), 0, 100); break;
  case ScriptCommand::PlayEffect: d_->sfxPlay(a1.toInt(), 0, 100); break;
  case ScriptCommand::PlayEffectAt: {
    const SoundWorld *world = SoundWorld::current();
    const VECTOR2 camera = world ? world->camera() : VECTOR2{};
    // Subtracting the camera gives a view position, the same space as the hero's: x 500 with the
    // camera at 200 becomes 300.
    sfxPlayAt(a1.toInt(), float(a2.toInt()) - camera.x, float(a3.toInt()) - camera.y);
    break;
  }
  case ScriptCommand::StopEffect: sfxStop(a1.toInt()); break;
  default: KLOG_DEBUG << "Sound: invalid script command" << command; break;
  }
}

void Engine::streamStop(int channel) {
  if (BaseStream *stream = d_->stream(channel))
    stream->stop();
}

void Engine::sfxPlayAt(int id, float x, float y) {
  if (!surround) {
    d_->sfxPlay(id, 0, 100);
    return;
  }
  const SoundWorld *world = SoundWorld::current();
  if (world && world->isGameplayActive()) {
    // Without a hero the listener stays where the last positional play heard from.
    VECTOR2 hero;
    if (world->heroViewPosition(hero))
      lastListener = hero;
  } else {
    lastListener = defaultListener;
  }
  // Scaled offset from the listener; a sound exactly at the listener gets 0, 0.
  d_->sfxPlayAt(id, (x - lastListener.x) / kListenerScale, (y - lastListener.y) / kListenerScale, 0.0f);
}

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
