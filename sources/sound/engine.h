// The sound engine component (effects and music arrive with the sound subsystem).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/pimpl.h"

class RESOURCE;
class SCRIPT;

namespace sound {

class Engine;

// The platform back end of the sound engine.
class SoundEnginePrivate : public Private<Engine> {
public:
  explicit SoundEnginePrivate(Engine *owner) : Private<Engine>(owner) {}
  bool start();
  bool isStarted() const { return started_; }
  bool isReady() const { return started_; }
  void stopPlayingBuffers() {}

private:
  bool started_ = false;
};

class Engine : public core::AutoSingleton<Engine>, public core::AbstractComponent {
public:
  Engine();
  ~Engine() override;

  bool initialize(const core::EngineDelegate &delegate) override;
  void deinitialize() override {}
  void activate() override {}
  void deactivate() override {}
  void afterTact() override {}
  bool isRequired() const override { return false; }

  // The sound built-in of the level script: pops its command and arguments, pushes its results.
  virtual void handleScriptCommand(SCRIPT &script);

  // Stops the music stream with the given id, or every stream for -1.
  void streamStop(int id);

  // Plays an effect panned by its offset (x, y in view coordinates) from the listener.
  virtual void sfxPlayAt(int id, float x, float y);
  // Stops every playing copy of the effect.
  virtual void sfxStop(int id);
  // True when the effect exists and is played on every frame step (bit 0 of its flags).
  virtual bool isSfxFlagged(int id) const { return isValidSfx(id) && (effects[std::size_t(id)]->flags & 1u) != 0; }

  // One loaded sound effect; bit 0 of its flags plays it on every frame step.
  struct SoundEffect {
    std::uint32_t flags = 0;
  };
  // A number names an effect when it lies within the table and its entry is loaded.
  bool isValidSfx(int id) const {
    return id >= 0 && std::size_t(id) < effects.size() && effects[std::size_t(id)] != nullptr;
  }
  // The loaded sound effects by number; empty entries are numbers without an effect.
  std::vector<std::unique_ptr<SoundEffect>> effects;
  SoundEnginePrivate &backend() { return *d_; }

  // Where the listener stands, in screen pixels.
  void setListener(float x, float y) {
    listenerX = x;
    listenerY = y;
  }
  // Reads the sound-effect table of the main container.
  virtual void loadEffectTable(RESOURCE * /*res*/) {}
  // Stops every source that plays, when the engine runs.
  void stopPlayingSources() {
    if (d_->isStarted())
      d_->stopPlayingBuffers();
  }
  float listenerX = 0.0f;
  float listenerY = 0.0f;

private:
  void onStart();
  std::unique_ptr<SoundEnginePrivate> d_;
};

} // namespace sound
