// The platform-neutral core of the sound engine: the effect table, the request slots of a frame,
// the pool of playing copies and the unloading of unused effect data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/bytestring.h"
#include "sound/base_stream.h"

class RESOURCE;

namespace sound {

// Bits of an effect's flags.
enum SfxFlag : std::uint32_t {
  SfxLooping = 1,       // plays in a loop, one copy, kept only while requested
  SfxNoAttenuation = 2, // positional play keeps volume 100
  SfxNoPanning = 4,     // positional play keeps pan 0
  SfxMustPlay = 8,      // never dropped, never stopped to make room
};

// Timing and sizes of request processing.
struct SoundLimits {
  static constexpr int requestSlots = 32;
  static constexpr std::uint32_t poolSize = 16;
  static constexpr std::uint32_t sweepEveryMs = 1000;
  static constexpr std::uint32_t loopKeepAliveMs = 100;
  static constexpr std::uint32_t restartGuardMs = 50;
  static constexpr std::uint32_t unloadDelayMs = 20000;
  static constexpr int fileNames = 8;
};

struct SfxRequest {
  int id = -1; // -1: the slot is free
  int volume = 0;
  int pan = 0;
};

// One sound effect; the platform keeps its sound data.
class BaseSfx {
public:
  explicit BaseSfx(std::vector<STRING> variants) : files(std::move(variants)) {}
  virtual ~BaseSfx() = default;
  virtual void releaseBuffers() {}
  virtual void unload() {}

  // How many copies may play at once.
  int limit() const;

  std::vector<STRING> files;
  std::uint8_t priority = 10;
  std::vector<STRING> secondFiles;
  std::uint32_t flags = 0;
  float volume = 1.0f;
  std::uint8_t playingCount = 0;
  std::uint32_t unloadDelay = SoundLimits::unloadDelayMs;
};

// One playing copy of an effect; the platform class plays it.
class PlayingBuffer {
public:
  virtual ~PlayingBuffer() = default;
  virtual bool isPlaying() const { return false; }
  virtual void play(int pan, int volume);
  virtual void stop();
  virtual void pause() {}
  virtual void resume() {}
  virtual bool isCreated() const { return false; }
  virtual bool isValid() const { return id >= 0; }
  virtual void release();

  int id = -1;                 // effect number, -1 when free
  std::uint32_t startTime = 0; // game time of its last play
  std::function<void(int)> onStart;
  std::function<void(int)> onStop;
};

class BaseSoundEnginePrivate {
public:
  BaseSoundEnginePrivate();
  virtual bool isAvailable() const { return true; }
  virtual void init() {}
  virtual bool isReady() const = 0;
  virtual ~BaseSoundEnginePrivate();
  virtual BaseSfx *createSfx(const std::vector<STRING> &files) = 0;
  virtual PlayingBuffer *createPlayingBuffer() = 0;
  virtual int loadSfxBuffer(int id);
  virtual BaseStream *createStream(int volume) = 0;

  // Builds the effect table from the "SFX " chunks of the main container.
  void loadResources(RESOURCE *resource);
  void sfxPlay(int id, int pan, int volume);
  // Offsets from the listener, 1.0 being 1300 pixels.
  void sfxPlayAt(int id, float dx, float dy, float dz);
  void update();
  void setPaused(bool paused);
  void releaseAll();
  void onSfxStarted(int id);
  void onSfxStopped(int id);
  // Stops every valid copy of effect id, or of every effect for -1.
  void stopCopies(int id);
  void stopPlayingBuffers() { stopCopies(-1); }

  // Plays the file on the channel, making the channel's stream on its first play.
  void streamPlay(int channel, const STRING &name, bool fade, bool loop);
  // A channel's own volume, or the default volume of new streams for channel -1.
  void setStreamVolume(int channel, int volume);
  // The channel's stream; null when nothing was ever played on it.
  BaseStream *stream(int channel) const {
    auto it = streams.find(channel);
    return it == streams.end() ? nullptr : it->second.get();
  }

  bool isValidSfx(int id) const {
    return id >= 0 && std::size_t(id) < effects.size() && effects[std::size_t(id)] != nullptr;
  }
  BaseSfx *sfx(int id) const { return isValidSfx(id) ? effects[std::size_t(id)].get() : nullptr; }

  std::array<SfxRequest, SoundLimits::requestSlots> requests{};
  int masterVolume = 100;
  std::vector<std::unique_ptr<BaseSfx>> effects;
  std::vector<std::unique_ptr<PlayingBuffer>> pool;
  bool paused = false;
  std::unordered_map<int, std::uint32_t> unloadSchedule;
  std::uint32_t lastSweep;
  std::uint32_t wantedPoolSize = SoundLimits::poolSize;
  std::unordered_map<int, std::unique_ptr<BaseStream>> streams;
  std::unordered_map<int, int> channelVolumes;
  int defaultStreamVolume = 100;
  // Whether a play without a device has been told about.
  bool silenceTold = false;

private:
  void processRequests();
  void topUpPool();
  bool checkId(int id);
};

} // namespace sound
