// DirectSound 8 over SDL audio: our own mixer of the playing secondary buffers, run on SDL's audio
// thread under the device's lock. Engine writes go through Lock/Unlock into a copy that Unlock
// moves into the shared data under that lock, so the audio thread never reads half-written bytes.
#include "winapi/dsound.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "ref_counted.h"

namespace {

using winapi::dsound::Fault;

// Plays DirectSound buffers through one SDL output stream. DirectSoundCreate8 builds a mixer and
// opens the device on it; the device hands out buffers that enlist themselves there, and SDL's
// callback has the mixer add up the playing ones and write the sum as 16-bit stereo. The mixer's
// mutex guards the list, the cursors and the sample data. Device and buffers share ownership of
// the mixer, so a buffer may outlive its device. Tests can inject failures, count calls, and mix
// by hand or period by period.
std::array<std::atomic<int>, std::size_t(Fault::Count)> g_faults{};
// These count calls, except g_liveBuffers: both Buffer constructors raise it and Release lowers
// it, so it stands for the buffers that still exist.
std::atomic<int> g_setFormat{0}, g_createBuffer{0}, g_duplicate{0}, g_play{0}, g_liveBuffers{0};
std::atomic<bool> g_manual{false};
std::atomic<bool> g_stepped{false};

// The periods a test lets the audio thread of a stepped device mix.
struct Stepper {
  std::mutex mutex;
  std::condition_variable changed;
  // Both numbers are totals since the device was created: with allowed at 5 and mixed at 3, the
  // audio thread may run two more periods.
  std::uint64_t allowed = 0;
  std::uint64_t mixed = 0;
  bool closing = false;

  // On the audio thread: false once the device closes.
  bool enter() {
    std::unique_lock<std::mutex> lock(mutex);
    // Testing closing in the same condition wakes a thread parked here when the device goes away;
    // otherwise closing the device would wait for it forever.
    changed.wait(lock, [&] { return closing || allowed > mixed; });
    return !closing;
  }
  void leave() {
    std::lock_guard<std::mutex> lock(mutex);
    ++mixed;
    changed.notify_all();
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    closing = true;
    changed.notify_all();
  }
};

std::mutex g_stepperMutex;
std::shared_ptr<Stepper> g_stepper; // the last stepped device's

// True when this call of the operation is to fail.
bool failing(Fault fault) {
  std::atomic<int> &left = g_faults[std::size_t(fault)];
  int n = left.load();
  // A positive count is used up one per failing call; a negative one fails every call and is never
  // used up. With 2 set, two calls fail and the third goes through.
  while (n != 0) {
    if (n < 0)
      return true;
    if (left.compare_exchange_weak(n, n - 1))
      return true;
  }
  return false;
}

class Buffer;

// The state the audio thread shares with the engine: every playing buffer, under one lock.
struct Mixer {
  std::mutex mutex;
  // Plain pointers that own nothing: a buffer enters itself when constructed and removes itself in
  // Release. Primary buffers are never listed.
  std::vector<Buffer *> buffers;
  std::vector<float> accumulator;
  SDL_AudioDeviceID device = 0;
  std::atomic<DWORD> level{0}; // the device's cooperative level

  // The disk driver asks for sound as fast as its file takes it; it is held to the device's real
  // rate (a little ahead), as a sound card would be, so that cursors move in real time and the
  // file grows by 176400 bytes a second. Only the audio thread touches these.
  bool paced = false;
  std::chrono::steady_clock::time_point started;
  std::uint64_t framesOut = 0;
  // Set for a stepped device: the test, not the clock, lets each period through.
  std::shared_ptr<Stepper> stepper;

  void mix(std::int16_t *out, int frames);
  static void callback(void *self, Uint8 *stream, int bytes) {
    auto *mixer = static_cast<Mixer *>(self);
    if (mixer->stepper) {
      // Waits before the mixer's lock is taken, so the engine can go on calling Play or Lock while
      // the audio thread is held back.
      if (!mixer->stepper->enter()) {
        std::memset(stream, 0, std::size_t(bytes));
        return;
      }
      mixer->mix(reinterpret_cast<std::int16_t *>(stream), bytes / 4);
      mixer->stepper->leave();
      return;
    }
    mixer->mix(reinterpret_cast<std::int16_t *>(stream), bytes / 4);
    if (mixer->paced)
      mixer->keepPace(bytes / 4);
  }
  // Sleeps until the stream is at most 100 ms ahead of the clock. At 44100 frames a second, four
  // periods of 1024 frames (about 93 ms) pass at once; the fifth brings the total to about 116 ms
  // and waits until some 16 ms after the start. It runs after mix has let go of the lock, so the
  // sleep holds up no engine call.
  void keepPace(int frames) {
    using namespace std::chrono;
    if (framesOut == 0)
      started = steady_clock::now();
    framesOut += std::uint64_t(frames);
    const auto due = started + microseconds(framesOut * 1000000 / std::uint64_t(winapi::dsound::kMixRate));
    const auto lead = milliseconds(100);
    if (due - steady_clock::now() > lead)
      std::this_thread::sleep_until(due - lead);
  }
};

// Hundredths of a decibel as a linear factor; the floor of the range is silence.
float gainOf(LONG hundredths) {
  // The formula would still give 0.00001 at -10000, so true silence needs its own case. Further
  // up, -600 gives about 0.5.
  if (hundredths <= DSBVOLUME_MIN)
    return 0.0f;
  return float(std::pow(10.0, double(hundredths) / 2000.0));
}

class Buffer final : public IDirectSoundBuffer {
public:
  Buffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<std::vector<std::uint8_t>> data, const WAVEFORMATEX &format,
         DWORD flags)
      : mixer_(std::move(mixer)), data_(std::move(data)), format_(format), flags_(flags) {
    ++g_liveBuffers;
    if (!primary()) {
      std::lock_guard<std::mutex> lock(mixer_->mutex);
      mixer_->buffers.push_back(this);
    }
  }

  bool primary() const { return (flags_ & DSBCAPS_PRIMARYBUFFER) != 0; }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      {
        // Leaving the list under the lock ensures that no mixing pass still uses the object. The
        // block ends before the delete because the buffer may own the last reference to the mixer,
        // whose mutex must not be destroyed while locked.
        std::lock_guard<std::mutex> lock(mixer_->mutex);
        // Mixing order does not matter: the last buffer takes this one's place.
        auto &list = mixer_->buffers;
        if (auto it = std::find(list.begin(), list.end(), this); it != list.end()) {
          *it = list.back();
          list.pop_back();
        }
      }
      --g_liveBuffers;
      delete this;
    }
    return left;
  }

  HRESULT GetStatus(LPDWORD status) override {
    if (!status)
      return DSERR_INVALIDPARAM;
    *status = playing_.load() ? DSBSTATUS_PLAYING | (looping_.load() ? DSBSTATUS_LOOPING : 0) : 0;
    return DS_OK;
  }

  // Starts from wherever the cursor stands; on a buffer that is already playing it changes only
  // the looping flag.
  HRESULT Play(DWORD, DWORD, DWORD flags) override {
    ++g_play;
    if (failing(primary() ? Fault::PlayPrimary : Fault::PlayLost))
      return primary() ? DSERR_GENERIC : DSERR_BUFFERLOST;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    playing_ = true;
    looping_ = (flags & DSBPLAY_LOOPING) != 0;
    return DS_OK;
  }

  // The cursor stays where it is; a buffer that plays to its end rests at 0 instead.
  HRESULT Stop() override {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    playing_ = false;
    return DS_OK;
  }

  HRESULT GetCurrentPosition(LPDWORD play, LPDWORD write) override {
    if (primary())
      return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    const DWORD at = DWORD(cursor_ >> 32) * format_.nBlockAlign;
    if (play)
      *play = at;
    // Added in 64 bits and wrapped: with 4-byte frames, a size of 8192 and the play cursor at
    // 6144, 6144 + 4096 = 10240 becomes 2048.
    if (write) {
      // The device reads ahead of the play cursor by about one mixing period.
      const DWORD size = DWORD(data_->size());
      *write = size ? DWORD((std::uint64_t(at) + 1024u * format_.nBlockAlign) % size) : 0;
    }
    return DS_OK;
  }

  HRESULT SetCurrentPosition(DWORD position) override {
    if (primary())
      return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    if (position >= data_->size())
      return DSERR_INVALIDPARAM;
    // Rounds down to a whole frame: byte 10 with 4-byte frames becomes frame 2, which is byte 8.
    cursor_ = std::uint64_t(position / format_.nBlockAlign) << 32;
    return DS_OK;
  }

  // Hands out a private copy already filled with the current bytes, so that parts the engine
  // leaves unwritten go back unchanged. Only one Lock may be open per buffer.
  HRESULT Lock(DWORD offset, DWORD bytes, LPVOID *part1, LPDWORD bytes1, LPVOID *part2, LPDWORD bytes2,
               DWORD flags) override {
    if (!part1 || !bytes1 || flags != 0 || primary())
      return DSERR_INVALIDPARAM;
    if (failing(Fault::Lock))
      return DSERR_INVALIDCALL;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    const std::size_t size = data_->size();
    if (bytes == 0 || bytes > size || offset >= size || locked_)
      return DSERR_INVALIDPARAM;
    // A range that runs past the end continues at the start: size 1000, offset 900 and 300 bytes
    // give a first part of 100 and a second of 200 taken from byte 0.
    const DWORD first = DWORD(std::min<std::size_t>(bytes, size - offset));
    const DWORD second = bytes - first;
    if (second && !part2)
      return DSERR_INVALIDPARAM;
    scratch_.assign(bytes, 0);
    std::memcpy(scratch_.data(), data_->data() + offset, first);
    std::memcpy(scratch_.data() + first, data_->data(), second);
    lockOffset_ = offset;
    locked_ = true;
    *part1 = scratch_.data();
    *bytes1 = first;
    if (part2)
      *part2 = second ? scratch_.data() + first : nullptr;
    if (bytes2)
      *bytes2 = second;
    return DS_OK;
  }

  // Duplicates share the sample data, so the bytes stored here change what they play too. A
  // refused call leaves the Lock open.
  HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) override {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    // The pointers must be those Lock returned. With a second part the first count must be
    // unchanged too, since the second pointer is checked against it.
    if (!locked_ || part1 != scratch_.data() || std::size_t(bytes1) + bytes2 > scratch_.size() ||
        (bytes2 && part2 != scratch_.data() + bytes1))
      return DSERR_INVALIDPARAM;
    std::vector<std::uint8_t> &data = *data_;
    const std::size_t first = std::min<std::size_t>(bytes1, data.size() - lockOffset_);
    std::memcpy(data.data() + lockOffset_, scratch_.data(), first);
    std::memcpy(data.data(), scratch_.data() + bytes1, bytes2);
    locked_ = false;
    scratch_.clear();
    scratch_.shrink_to_fit();
    return DS_OK;
  }

  // Volume and pan: atomics the mixer reads without the lock; a value outside its range is refused.
  static HRESULT read(const std::atomic<LONG> &value, LONG *out) {
    if (!out)
      return DSERR_INVALIDPARAM;
    *out = value.load();
    return DS_OK;
  }
  // A refusal keeps the old value; nothing is clamped to the nearest limit.
  static HRESULT write(std::atomic<LONG> &value, LONG set, LONG lowest, LONG highest) {
    if (set < lowest || set > highest)
      return DSERR_INVALIDPARAM;
    value.store(set);
    return DS_OK;
  }
  HRESULT GetVolume(LONG *volume) override { return read(volume_, volume); }
  HRESULT SetVolume(LONG volume) override { return write(volume_, volume, DSBVOLUME_MIN, DSBVOLUME_MAX); }
  HRESULT GetPan(LONG *pan) override { return read(pan_, pan); }
  HRESULT SetPan(LONG pan) override { return write(pan_, pan, DSBPAN_LEFT, DSBPAN_RIGHT); }

  HRESULT GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override {
    if (!format || size < sizeof(WAVEFORMATEX))
      return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    *format = format_;
    if (written)
      *written = sizeof(WAVEFORMATEX);
    return DS_OK;
  }

  HRESULT SetFormat(LPCWAVEFORMATEX format) override;

  // Makes a stopped copy at frame 0 with the same samples, format, volume and pan. The lock is
  // held because the private constructor enlists the copy without locking; the public one would
  // lock the same mutex again, which std::mutex does not allow. Returns null when memory runs out.
  Buffer *duplicate() {
    std::lock_guard<std::mutex> lock(mixer_->mutex);
    auto *copy = new (std::nothrow) Buffer(mixer_, data_, format_, flags_, volume_, pan_);
    return copy;
  }

  // On the audio thread, under the mixer's lock: adds this buffer's next frames to acc.
  void mixInto(float *acc, int frames) {
    const std::vector<std::uint8_t> &data = *data_;
    // Counts whole frames only. With none the buffer stops here, since wrapping a loop divides by
    // count.
    const std::uint64_t count = format_.nBlockAlign ? data.size() / format_.nBlockAlign : 0;
    if (count == 0) {
      playing_ = false;
      cursor_ = 0;
      return;
    }
    const LONG pan = pan_.load(std::memory_order_relaxed);
    const float gain = gainOf(volume_.load(std::memory_order_relaxed));
    // Pan only turns down the far side: 600 brings left to about half and leaves right alone,
    // -10000 silences right.
    const float left = gain * (pan > 0 ? gainOf(-pan) : 1.0f);
    const float right = gain * (pan < 0 ? gainOf(pan) : 1.0f);
    // Source frames per output frame in 32.32 fixed point. A 22050 Hz sound on a 44100 Hz output
    // steps by 0.5, so each source frame is used twice, without interpolation.
    const std::uint64_t step = (std::uint64_t(format_.nSamplesPerSec) << 32) / winapi::dsound::kMixRate;
    const bool wide = format_.wBitsPerSample == 16;
    const bool stereo = format_.nChannels >= 2;
    for (int i = 0; i < frames; ++i) {
      std::uint64_t frame = cursor_ >> 32;
      if (frame >= count) {
        if (!looping_) {
          playing_ = false;
          cursor_ = 0;
          return;
        }
        // Takes off whole lengths and keeps the fraction, so a loop does not drift: with 1000
        // frames, position 1001.5 goes on at 1.5. The division covers a step longer than the whole
        // buffer.
        cursor_ -= (count << 32) * (frame / count);
        frame = cursor_ >> 32;
      }
      const std::uint8_t *at = data.data() + frame * format_.nBlockAlign;
      float l, r;
      if (wide) {
        l = float(std::int16_t(std::uint16_t(at[0] | at[1] << 8)));
        r = stereo ? float(std::int16_t(std::uint16_t(at[2] | at[3] << 8))) : l;
      } else {
        // 8-bit samples are unsigned around 128 and are scaled to the 16-bit range: 0 gives
        // -32768, 128 gives 0 and 255 gives 32512.
        l = float((int(at[0]) - 128) * 256);
        r = stereo ? float((int(at[1]) - 128) * 256) : l;
      }
      acc[2 * i] += l * left;
      acc[2 * i + 1] += r * right;
      cursor_ += step;
    }
  }
  bool playing() const { return playing_; }

private:
  Buffer(std::shared_ptr<Mixer> mixer, std::shared_ptr<std::vector<std::uint8_t>> data, const WAVEFORMATEX &format,
         DWORD flags, LONG volume, LONG pan)
      : mixer_(std::move(mixer)), data_(std::move(data)), format_(format), flags_(flags), volume_(volume), pan_(pan) {
    ++g_liveBuffers;
    mixer_->buffers.push_back(this); // the caller holds the lock
  }
  ~Buffer() override = default;

  std::shared_ptr<Mixer> mixer_;
  std::shared_ptr<std::vector<std::uint8_t>> data_;
  WAVEFORMATEX format_;
  DWORD flags_;
  std::atomic<ULONG> refs_{1};
  // Status, volume and pan are read without the lock; they change under it or alone.
  std::atomic<LONG> volume_{0};
  std::atomic<LONG> pan_{0};
  std::atomic<bool> playing_{false};
  std::atomic<bool> looping_{false};
  std::uint64_t cursor_ = 0; // frames, 32.32 fixed point; under the mixer's lock
  // The engine's side of a Lock.
  std::vector<std::uint8_t> scratch_;
  // Start of the open Lock in bytes; it has a meaning only while locked_ is true.
  DWORD lockOffset_ = 0;
  bool locked_ = false;
};

// Records the format for GetFormat; the output rate stays fixed whatever is asked for. An injected
// failure is spent only by a call that passed the other checks.
HRESULT Buffer::SetFormat(LPCWAVEFORMATEX format) {
  ++g_setFormat;
  if (!primary())
    return DSERR_INVALIDCALL;
  if (mixer_->level.load() < DSSCL_PRIORITY)
    return DSERR_PRIOLEVELNEEDED;
  if (!format || format->wFormatTag != WAVE_FORMAT_PCM || format->nChannels < 1 || format->nChannels > 2 ||
      (format->wBitsPerSample != 8 && format->wBitsPerSample != 16))
    return DSERR_BADFORMAT;
  if (failing(Fault::SetFormat))
    return DSERR_BADFORMAT;
  std::lock_guard<std::mutex> lock(mixer_->mutex);
  format_ = *format;
  return DS_OK;
}

// Holds the lock for the whole period, so engine calls that need it wait until the period is
// mixed.
void Mixer::mix(std::int16_t *out, int frames) {
  std::lock_guard<std::mutex> lock(mutex);
  accumulator.assign(std::size_t(frames) * 2, 0.0f);
  for (Buffer *buffer : buffers)
    if (buffer->playing())
      buffer->mixInto(accumulator.data(), frames);
  // Clamped only after everything is added: 30000 + 10000 becomes 32767 instead of wrapping to a
  // negative value.
  for (std::size_t i = 0; i < accumulator.size(); ++i)
    out[i] = std::int16_t(std::clamp(accumulator[i], -32768.0f, 32767.0f));
}

// mixInto relies on this: it reads up to four bytes of a frame and steps by nBlockAlign, so the
// stated size must match, as 2 channels of 16 bits give 4.
bool validPcm(const WAVEFORMATEX *f) {
  return f && f->wFormatTag == WAVE_FORMAT_PCM && f->nChannels >= 1 && f->nChannels <= 8 &&
         (f->wBitsPerSample == 8 || f->wBitsPerSample == 16) && f->nSamplesPerSec >= 100 &&
         f->nSamplesPerSec <= 200000 && f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8;
}

class Device final : public winapi::detail::RefCounted<IDirectSound8> {
public:
  explicit Device(std::shared_ptr<Mixer> mixer) : mixer_(std::move(mixer)) {}

  // The window must be non-null but is not kept. The level opens up CreateSoundBuffer, which
  // refuses while it is still 0, and SetFormat, which needs at least DSSCL_PRIORITY.
  HRESULT SetCooperativeLevel(HWND window, DWORD level) override {
    if (!window || level < DSSCL_NORMAL || level > 3)
      return DSERR_INVALIDPARAM;
    if (failing(level == DSSCL_NORMAL ? Fault::CooperativeNormal : Fault::CooperativePriority))
      return DSERR_INVALIDPARAM;
    mixer_->level.store(level);
    return DS_OK;
  }

  HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER *out, IUnknown *outer) override {
    ++g_createBuffer;
    if (!desc || !out || outer)
      return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (mixer_->level.load() == 0)
      return DSERR_PRIOLEVELNEEDED;
    if (desc->dwFlags & DSBCAPS_PRIMARYBUFFER) {
      if (desc->dwBufferBytes != 0 || desc->lpwfxFormat)
        return DSERR_INVALIDPARAM;
      if (failing(Fault::CreatePrimary))
        return DSERR_GENERIC;
      // 22050 Hz, stereo, 8 bits: 2 bytes a frame and 44100 bytes a second, reported until
      // SetFormat replaces it.
      const WAVEFORMATEX initial{WAVE_FORMAT_PCM, 2, 22050, 22050 * 2, 2, 8, 0};
      auto *buffer = new Buffer(mixer_, std::make_shared<std::vector<std::uint8_t>>(), initial, desc->dwFlags);
      *out = buffer;
      return DS_OK;
    }
    if (!validPcm(desc->lpwfxFormat))
      return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX)
      return DSERR_INVALIDPARAM;
    if (failing(Fault::CreateBuffer))
      return DSERR_OUTOFMEMORY;
    std::shared_ptr<std::vector<std::uint8_t>> data;
    try {
      data = std::make_shared<std::vector<std::uint8_t>>(desc->dwBufferBytes, std::uint8_t(0));
    } catch (const std::bad_alloc &) {
      return DSERR_OUTOFMEMORY;
    }
    WAVEFORMATEX format = *desc->lpwfxFormat;
    // No extra format bytes are stored, so GetFormat must not announce any.
    format.cbSize = 0;
    *out = new Buffer(mixer_, std::move(data), format, desc->dwFlags);
    return DS_OK;
  }

  HRESULT DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER original, LPDIRECTSOUNDBUFFER *out) override {
    ++g_duplicate;
    if (!original || !out)
      return DSERR_INVALIDPARAM;
    *out = nullptr;
    auto *source = static_cast<Buffer *>(original);
    if (source->primary())
      return DSERR_INVALIDCALL;
    if (failing(Fault::Duplicate))
      return DSERR_OUTOFMEMORY;
    Buffer *copy = source->duplicate();
    if (!copy)
      return DSERR_OUTOFMEMORY;
    *out = copy;
    return DS_OK;
  }

  Mixer &mixer() { return *mixer_; }

private:
  ~Device() override {
    // SDL's close waits for the audio thread, which may be waiting for its next period.
    if (mixer_->stepper)
      mixer_->stepper->close();
    // The device is closed before the mixer can be released, because the callback holds a plain
    // pointer to it. With manual mixing none was opened and nothing is closed.
    if (mixer_->device) {
      SDL_CloseAudioDevice(mixer_->device);
      mixer_->device = 0;
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
  }

  std::shared_ptr<Mixer> mixer_;
};

} // namespace

HRESULT DirectSoundCreate8(const GUID *guid, LPDIRECTSOUND8 *out, IUnknown *outer) {
  if (!out || outer)
    return DSERR_INVALIDPARAM;
  *out = nullptr;
  if (guid || failing(Fault::Create))
    return DSERR_NODRIVER;
  auto mixer = std::make_shared<Mixer>();
  // With manual mixing SDL is not touched, and sound is made only by calls to
  // winapi::dsound::mixInto.
  if (!g_manual.load()) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
      return DSERR_NODRIVER;
    SDL_AudioSpec want{};
    want.freq = winapi::dsound::kMixRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    // The same 1024 frames that GetCurrentPosition puts between the play and write cursors; change
    // both together.
    want.samples = 1024;
    want.callback = &Mixer::callback;
    want.userdata = mixer.get();
    SDL_AudioSpec have{};
    const char *driver = SDL_GetCurrentAudioDriver();
    // This and the stepper are set before the device opens, since the callback reads both without
    // a lock.
    mixer->paced = driver && std::strcmp(driver, "disk") == 0;
    if (g_stepped.load()) {
      mixer->stepper = std::make_shared<Stepper>();
      std::lock_guard<std::mutex> lock(g_stepperMutex);
      g_stepper = mixer->stepper;
    }
    // Allowing no changes makes SDL convert to the format asked for, so the callback can count on
    // 16-bit stereo whatever the hardware uses. The device opens paused; callbacks start at the
    // unpause below.
    mixer->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (mixer->device == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return DSERR_NODRIVER;
    }
    SDL_PauseAudioDevice(mixer->device, 0);
  }
  *out = new Device(std::move(mixer));
  return DS_OK;
}

namespace winapi::dsound {

void setFault(Fault fault, int calls) { g_faults[std::size_t(fault)].store(calls); }

void clearFaults() {
  for (auto &f : g_faults)
    f.store(0);
}

Counters counters() {
  return Counters{g_setFormat.load(), g_createBuffer.load(), g_duplicate.load(), g_play.load(), g_liveBuffers.load()};
}

// Leaves g_liveBuffers alone: releasing the buffers alive now would later bring it below zero.
void resetCounters() {
  g_setFormat = 0;
  g_createBuffer = 0;
  g_duplicate = 0;
  g_play = 0;
}

// Read in DirectSoundCreate8, so a change affects only devices created later; manual mixing wins
// over stepped.
void setManualMixing(bool on) { g_manual.store(on); }

void setSteppedMixing(bool on) { g_stepped.store(on); }

namespace {

std::shared_ptr<Stepper> lastStepper() {
  std::lock_guard<std::mutex> lock(g_stepperMutex);
  return g_stepper;
}

} // namespace

// Takes a total, not an addition: after 5, a call with 8 lets three more periods through and a
// call with 3 changes nothing.
void allowPeriods(std::uint64_t periods) {
  if (const std::shared_ptr<Stepper> stepper = lastStepper()) {
    std::lock_guard<std::mutex> lock(stepper->mutex);
    stepper->allowed = std::max(stepper->allowed, periods);
    stepper->changed.notify_all();
  }
}

// False when there is no stepped device to wait for or the total is not reached within ten
// seconds. On true the cursors have already moved, as a period is counted after its mixing.
bool waitPeriods(std::uint64_t periods) {
  const std::shared_ptr<Stepper> stepper = lastStepper();
  if (!stepper)
    return false;
  std::unique_lock<std::mutex> lock(stepper->mutex);
  return stepper->changed.wait_for(lock, std::chrono::seconds(10), [&] { return stepper->mixed >= periods; });
}

// Mixes on the caller's thread and moves the cursors as a real period would. The output needs room
// for two samples a frame.
void mixInto(LPDIRECTSOUND8 device, std::int16_t *out, int frames) {
  if (device && out && frames > 0)
    static_cast<Device *>(device)->mixer().mix(out, frames);
}

} // namespace winapi::dsound
