// One playing copy on DirectSound: an effect's static buffer or a duplicate of it.
#pragma once

#include "sound/sound_engine_p.h"
#include "winapi/dsound.h"

namespace sound {

class SfxBuffer : public PlayingBuffer {
public:
  ~SfxBuffer() override;
  bool isPlaying() const override;
  void play(int pan, int volume) override;
  void stop() override;
  void pause() override;
  void resume() override {}
  bool isCreated() const override { return true; }
  bool isValid() const override { return buffer && id >= 0; }
  void release() override;

  // Starts the buffer, looping for a looping effect.
  void playImpl();

  IDirectSoundBuffer *buffer = nullptr;
  bool looping = false; // the attached effect's looping flag
};

} // namespace sound
