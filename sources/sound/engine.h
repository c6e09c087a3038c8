// The sound engine component: owns the sound back end, opens its device when the application
// starts and drives it once per frame.
#pragma once

#include <memory>

#include "core/auto_singleton.h"
#include "core/component.h"
#include "core/vector.h"
#include "win/sound/sound_engine_p_win.h"

class RESOURCE;
class SCRIPT;

namespace sound {

// Commands of the level script's sound built-in (the low 8 bits of its command number).
enum class ScriptCommand {
  StreamVolume = 0,    // channel, volume 0..100
  PlayStream = 1,      // channel, file name, fade, loop
  StopStream = 2,      // channel
  IsStreamPlaying = 3, // channel; pushes whether its stream plays
  EffectsVolume = 4,   // master volume of the effects 0..100
  PlayEffect = 5,      // effect
  PlayEffectAt = 6,    // effect, map x, map y
  StopEffect = 7,      // effect, -1 for every effect
};

// Positional effects: this many view pixels from the listener are an offset of 1.0.
constexpr float kListenerScale = 1300.0f;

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

  // The sound built-in of the level script: takes five values off the operand stack (four
  // arguments above the command), pushes its result.
  virtual void handleScriptCommand(SCRIPT &script);

  // Stops the music stream of the channel (-1 is a channel like any other), when there is one.
  void streamStop(int channel);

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

  // The listener while no map is in play, in view pixels: the world sets the view's centre.
  void setListener(float x, float y) { defaultListener = {x, y}; }
  // Reads the sound-effect table of the main container.
  virtual void loadEffectTable(RESOURCE *res) { d_->loadResources(res); }
  // Stops every playing effect copy, when the device is open.
  void stopPlayingSources() {
    if (d_->isReady())
      d_->stopPlayingBuffers();
  }
  VECTOR2 defaultListener;
  // The listener of the last positional play; kept while the map in play has no hero.
  VECTOR2 lastListener;
  // With surround, positional effects are panned and attenuated; without, centred at full volume.
  bool surround = true;

private:
  void onStart();
  std::unique_ptr<SoundEnginePrivate> d_;
  bool started_ = false;
};

} // namespace sound
