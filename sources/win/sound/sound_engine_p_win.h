// The DirectSound back end of the sound engine: the device and the platform's effects, copies and
// streams.
#pragma once

#include <set>

#include "core/pimpl.h"
#include "sound/sound_engine_p.h"
#include "winapi/dsound.h"

namespace sound {

class Engine;

class SoundEnginePrivate : public BaseSoundEnginePrivate, public Private<Engine> {
public:
  // Where opening the device ended.
  enum State { Open = 0, NotOpened = 1, CreateFailed = 2, CooperativeRefused = 3 };

  explicit SoundEnginePrivate(Engine *owner);
  ~SoundEnginePrivate() override;

  void init() override { initDirectSound(); }
  bool isReady() const override { return state == Open; }
  BaseSfx *createSfx(const std::vector<STRING> &files) override;
  PlayingBuffer *createPlayingBuffer() override;
  int loadSfxBuffer(int id) override;
  BaseStream *createStream(int volume) override;

  void initDirectSound();
  void finishDirectSound();

  int state = NotOpened;
  bool priorityMode = true;
  IDirectSound8 *device = nullptr;
  // Effect files that are missing or could not be loaded in this run, each reported once.
  std::set<STRING> failedFiles;
};

} // namespace sound
