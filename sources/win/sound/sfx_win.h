// One sound effect on DirectSound: the static buffer of each variant, loaded on first use.
#pragma once

#include <set>
#include <vector>

#include "sound/sound_engine_p.h"
#include "winapi/dsound.h"

namespace sound {

class Sfx : public BaseSfx {
public:
  // `failed` (none in a bare effect) lists the files that could not be loaded in this run, for every
  // effect of the table: such a file is reported and tried once.
  explicit Sfx(std::vector<STRING> files, std::set<STRING> *failed = nullptr);
  ~Sfx() override;
  void releaseBuffers() override;
  void unload() override;

  // The buffer of one new copy: a random variant's static buffer while nobody else holds it,
  // else a duplicate sharing its data; null on failure.
  IDirectSoundBuffer *clone(IDirectSound8 *device);
  static IDirectSoundBuffer *load(const STRING &name, IDirectSound8 *device);

  std::vector<IDirectSoundBuffer *> buffers;
  std::set<STRING> *failedFiles;
};

} // namespace sound
