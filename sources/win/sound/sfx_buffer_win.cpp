// A playing copy: volume and pan in DirectSound units, start accounting, lost buffers.
#include "win/sound/sfx_buffer_win.h"

#include "core/log.h"
#include "sound/world.h"
#include "win/sound/sound_utils_win.h"

namespace sound {

// Plays one copy of an effect through the DirectSound buffer attached to it and reports starts and
// stops through callbacks. A copy works only while it has both a buffer and an id of zero or more:
// stop() drops the id, release() the buffer too.
SfxBuffer::~SfxBuffer() {
  if (buffer) {
    buffer->Stop();
    buffer->Release();
  }
}

bool SfxBuffer::isPlaying() const {
  if (!isValid())
    return false;
  DWORD status = 0;
  return buffer->GetStatus(&status) >= 0 && (status & DSBSTATUS_PLAYING) != 0;
}

void SfxBuffer::play(int pan, int volume) {
  if (!isValid())
    return;
  buffer->SetPan(directSoundPan(pan));
  buffer->SetVolume(directSoundVolume(volume));
  // A copy that already sounds takes the new pan, volume and start time, but does not restart or
  // report another start.
  if (!isPlaying()) {
    if (onStart)
      onStart(id);
    playImpl();
  }
  startTime = SoundWorld::currentGameTime();
}

void SfxBuffer::stop() {
  if (isValid()) {
    buffer->Stop();
    if (onStop)
      onStop(id);
  }
  id = -1;
}

void SfxBuffer::pause() {
  if (isPlaying())
    buffer->Stop();
}

void SfxBuffer::release() {
  // Has to run while the buffer is still held, since onStop is called only for a valid copy.
  stop();
  if (buffer) {
    buffer->Release();
    buffer = nullptr;
  }
  startTime = 0;
  id = -1;
}

void SfxBuffer::playImpl() {
  if (buffer->Play(0, 0, looping ? DSBPLAY_LOOPING : 0) == DSERR_BUFFERLOST) {
    KLOG_ERROR << "SFX buffer is lost. reload not implemented now...";
    buffer->Release();
    buffer = nullptr;
  }
}

} // namespace sound
