// The sound engine component: owns the sound back end, opens its device when the application
// starts and drives it once per frame.
#pragma once

#include <memory>

#include "core/auto_singleton.h"
#include "core/component.h"
#include "win/sound/sound_engine_p_win.h"

class RESOURCE;
class SCRIPT;

namespace sound {

class Engine : public core::AutoSingleton<Engine>, public core::AbstractComponent {
public:
  Engine();
  ~Engine() override;

  bool initialize(const core::EngineDelegate &delegate) override;
  void deinitialize() override;
  void activate() override;
  void deactivate() override;
  void afterTact() override { d_->update(); }
  bool isRequired() const override { return false; }

  // The sound built-in of the level script: pops its command and arguments, pushes its results.
  virtual void handleScriptCommand(SCRIPT &script);

  // Stops the music stream with the given id, or every stream for -1.
  void streamStop(int id);

  // Plays an effect panned by its offset (x, y in view coordinates) from the listener.
  virtual void sfxPlayAt(int id, float x, float y);
  // Stops every playing copy of the effect, or every copy for -1.
  virtual void sfxStop(int id);
  // True when the effect exists and loops (bit 0 of its flags).
  virtual bool isSfxFlagged(int id) const {
    const BaseSfx *effect = d_->sfx(id);
    return effect && (effect->flags & SfxLooping) != 0;
  }
  // A number names an effect when it lies within the table and its entry is loaded.
  bool isValidSfx(int id) const { return d_->isValidSfx(id); }
  SoundEnginePrivate &backend() { return *d_; }

  // Where the listener stands, in screen pixels.
  void setListener(float x, float y) {
    listenerX = x;
    listenerY = y;
  }
  // Reads the sound-effect table of the main container.
  virtual void loadEffectTable(RESOURCE *res) { d_->loadResources(res); }
  // Stops every playing effect copy, when the device is open.
  void stopPlayingSources() {
    if (d_->isReady())
      d_->stopPlayingBuffers();
  }
  float listenerX = 0.0f;
  float listenerY = 0.0f;

private:
  void onStart();
  std::unique_ptr<SoundEnginePrivate> d_;
  bool started_ = false;
};

} // namespace sound
