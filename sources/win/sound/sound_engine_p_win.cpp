// Opening and releasing the DirectSound device, and the platform objects of the sound core.
#include "win/sound/sound_engine_p_win.h"

#include "core/application_events.h"
#include "core/data_path.h"
#include "core/log.h"
#include "core/utils.h"
#include "win/sound/music_win.h"
#include "win/sound/sfx_buffer_win.h"
#include "win/sound/sfx_win.h"

namespace sound {

namespace {
// The device's mix and every music ring: PCM, stereo, 44100 Hz, 16 bits.
constexpr WAVEFORMATEX kStereo44100{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
} // namespace

// Opens the DirectSound device for a window and makes the effects, playing copies and music
// streams that use it. initDirectSound() has to succeed first: loadSfxBuffer() and createStream()
// check the device pointer and refuse without one. An effect's data reaches a pool copy in
// loadSfxBuffer(), while a stream gets a ring buffer of its own. Effects share the engine's set of
// failed files, so the engine must outlive them.
SoundEnginePrivate::SoundEnginePrivate(Engine *owner) : Private<Engine>(owner) {}

// Effects go first, then the pool's copies and the device, so these buffers are given up while the
// device still exists.
SoundEnginePrivate::~SoundEnginePrivate() {
  effects.clear();
  finishDirectSound();
  releaseAll();
}

// Does nothing without a window, which the cooperative level needs, or once the state is Open.
// After CreateFailed or CooperativeRefused a later call tries again.
void SoundEnginePrivate::initDirectSound() {
  const core::ApplicationEventsAnnouncer *app = core::ApplicationEventsAnnouncer::running();
  HWND window = app ? app->nativeWindow() : nullptr;
  if (isReady() || !window)
    return;
  HRESULT result = DirectSoundCreate8(nullptr, &device, nullptr);
  if (result < 0) {
    device = nullptr;
    state = CreateFailed;
    KLOG_ERROR << "Can't create DirectSound device, error == " << result;
    return;
  }
  if (priorityMode) {
    result = device->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (result < 0) {
      KLOG_ERROR << "Can't set cooperative level, error == " << result;
      // Remembered beyond this call: the normal level is requested next, the primary format is
      // left alone, and a later opening does not ask for priority again.
      priorityMode = false;
    }
  }
  if (!priorityMode)
    result = device->SetCooperativeLevel(window, DSSCL_NORMAL);
  // Judges whichever request came last, so a refused priority level followed by an accepted normal
  // one counts as success.
  if (result < 0) {
    device->Release();
    device = nullptr;
    KLOG_ERROR << "Can't set cooperative level, error == " << result;
    state = CooperativeRefused;
    return;
  }

  // The zeroed size and format are required here: DirectSound takes neither for a primary buffer.
  DSBUFFERDESC desc{};
  desc.dwSize = 36;
  desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
  IDirectSoundBuffer *primary = nullptr;
  result = device->CreateSoundBuffer(&desc, &primary, nullptr);
  if (result < 0) {
    KLOG_ERROR << "Can't create primary buffer, error == " << result;
    finishDirectSound();
    state = Open;
    return;
  }
  result = primary->Play(0, 0, DSBPLAY_LOOPING);
  const bool played = result >= 0;
  if (!played) {
    KLOG_ERROR << "Can't play, error == " << result;
  } else if (priorityMode) {
    // DirectSound allows this only at the priority level. A failure is just logged, and the device
    // stays in use.
    result = primary->SetFormat(&kStereo44100);
    if (result < 0)
      KLOG_ERROR << "Can't get primary buffer format, error == " << result;
  }
  primary->Release();
  if (!played)
    finishDirectSound();
  state = Open;
}

void SoundEnginePrivate::finishDirectSound() {
  // Copies release their buffers in their destructors, so the pool is emptied before the device
  // goes.
  pool.clear();
  // A device that was never made (no window yet, or its opening failed and said so) or is already
  // released leaves nothing to release: that is no failure.
  if (device) {
    device->Release();
    device = nullptr;
  }
}

// Keeps the usable files in their given order and drops the rest, so an effect with one good and
// one missing variant still plays. Answers null when none is left; otherwise the caller owns the
// new effect.
BaseSfx *SoundEnginePrivate::createSfx(const std::vector<STRING> &files) {
  std::vector<STRING> kept;
  for (const STRING &name : files) {
    const STRING lower = name.toLower();
    // Effect names come from data: only relative names inside the data folder are opened.
    const STRING path = isSafeDataPath(lower) ? utils::localizedPath(lower, true) : STRING();
    const char *problem = nullptr;
    if (path.isEmpty())
      problem = "outside the data folder";
    else if (!utils::endsWithNoCase(path, ".ogg") && !utils::endsWithNoCase(path, ".wav"))
      problem = "not a .wav or .ogg file";
    else if (!utils::fileExists(path))
      problem = "no such file";
    if (!problem)
      kept.push_back(path);
    else if (failedFiles.insert(lower).second) // once, however many effects name it
      KLOG_ERROR << "SFX: Can't load file: " << name << " (" << problem << ")";
  }
  if (kept.empty())
    return nullptr;
  return new Sfx(std::move(kept), &failedFiles);
}

PlayingBuffer *SoundEnginePrivate::createPlayingBuffer() { return new SfxBuffer(); }

int SoundEnginePrivate::loadSfxBuffer(int id) {
  if (!device)
    return -1;
  const int i = BaseSoundEnginePrivate::loadSfxBuffer(id);
  if (i < 0)
    return -1;
  auto *copy = static_cast<SfxBuffer *>(pool[std::size_t(i)].get());
  // Both casts rely on createPlayingBuffer() and createSfx() being the sources of the pool's
  // copies and the effects.
  auto *effect = static_cast<Sfx *>(sfx(id));
  if (copy && effect) {
    // Cloned before the slot is released: if the slot still holds this effect's static buffer,
    // that reference counts as in use and a duplicate is made. A null result still fills the slot,
    // but the copy is then not valid and play() ignores it.
    IDirectSoundBuffer *data = effect->clone(device);
    copy->release();
    // Set after release(), which resets the id to -1.
    copy->id = id;
    copy->startTime = 0;
    copy->buffer = data;
    copy->looping = (effect->flags & SfxLooping) != 0;
  }
  return i;
}

BaseStream *SoundEnginePrivate::createStream(int volume) {
  if (!device)
    return nullptr;
  WAVEFORMATEX format = kStereo44100;
  DSBUFFERDESC desc{};
  desc.dwSize = 36;
  // Stream::onUpdate() steers its writes by the play cursor, hence the flag for an accurate
  // position. There is no pan control.
  desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = MusicLimits::ringBytes;
  desc.lpwfxFormat = &format;
  IDirectSoundBuffer *ring = nullptr;
  if (device->CreateSoundBuffer(&desc, &ring, nullptr) < 0)
    return nullptr;
  return new Stream(ring, volume);
}

} // namespace sound
