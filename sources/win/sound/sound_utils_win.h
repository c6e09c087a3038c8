// Static DirectSound buffers from WAV and Ogg Vorbis files, and the engine's volume and pan units.
#pragma once

#include <cstdio>

#include <vorbis/vorbisfile.h>

#include "core/bytestring.h"
#include "winapi/dsound.h"

class RESOURCE;

namespace sound {

// Largest decoded effect accepted; a longer one is refused before anything is allocated.
constexpr std::int64_t kMaxEffectBytes = 64ll << 20;
// Consecutive failed reads after which a damaged Ogg stream is given up.
constexpr int kMaxFailedOggReads = 64;

// 0..100 to hundredths of a decibel: trunc(5000 * log10(v / 100)), clamped to -10000..0.
LONG directSoundVolume(int volume);
// -100..100 to DirectSound's -10000..10000.
LONG directSoundPan(int pan);

// The bytes of the current ("data") chunk that the file really holds.
DWORD wavDataBytes(const RESOURCE &resource);
// An empty static buffer sized for the "data" chunk, with resource left on it; null on failure.
IDirectSoundBuffer *createSoundBufferFromWav(const STRING &name, RESOURCE *resource, IDirectSound8 *device);
// An empty static buffer for the whole decoded file, with decoder open on *file; null on failure.
IDirectSoundBuffer *createSoundBufferFromOgg(const STRING &name, OggVorbis_File *decoder, std::FILE **file,
                                             IDirectSound8 *device);
// A static buffer filled with the decoded file; null on failure.
IDirectSoundBuffer *loadOggFile(const STRING &name, IDirectSound8 *device);

} // namespace sound
