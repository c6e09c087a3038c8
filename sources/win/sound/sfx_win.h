// One sound effect on DirectSound: the static buffer of each variant, loaded on first use.
#pragma once

#include <vector>

#include "sound/sound_engine_p.h"
#include "winapi/dsound.h"

namespace sound {

class Sfx : public BaseSfx {
public:
  explicit Sfx(std::vector<STRING> files);
  ~Sfx() override;
  void releaseBuffers() override;
  void unload() override;

  // The buffer of one new copy: a random variant's static buffer while nobody else holds it,
  // else a duplicate sharing its data; null on failure.
  IDirectSoundBuffer *clone(IDirectSound8 *device);
  static IDirectSoundBuffer *load(const STRING &name, IDirectSound8 *device);

  std::vector<IDirectSoundBuffer *> buffers;
};

} // namespace sound
