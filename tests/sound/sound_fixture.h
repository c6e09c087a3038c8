// Test helpers of the sound engine: a world with a game clock, a camera and a hero, an application
// with a window, and a core whose effects and copies are plain records.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cstdlib>

#include "core/application_events.h"
#include "core/resource.h"
#include "reswriter/res_writer.h"
#include "core/log.h"
#include "sound/engine.h"
#include "sound/sound_engine_p.h"
#include "sound/world.h"
#include "soundwriter/sound_writer.h"

namespace soundtest {

class ClockWorld : public sound::SoundWorld {
public:
  explicit ClockWorld(int version = 15) : version(version) { setCurrent(this); }
  int engineVersion() const override { return version; }
  std::uint32_t gameTime() const override { return time; }
  bool isGameplayActive() const override { return gameplay; }
  VECTOR2 camera() const override { return cameraAt; }
  bool heroViewPosition(VECTOR2 &at) const override {
    if (hasHero)
      at = hero;
    return hasHero;
  }
  int version;
  std::uint32_t time = 1000;
  bool gameplay = false;
  VECTOR2 cameraAt;
  bool hasHero = false;
  VECTOR2 hero;
};

// The running application as far as the sound device cares: its window (any non-null handle).
class WindowedApp : public core::ApplicationEventsAnnouncer {
public:
  explicit WindowedApp(bool withWindow = true) : withWindow(withWindow) { setRunning(); }
  HWND__ *nativeWindow() const override {
    static char token;
    return withWindow ? reinterpret_cast<HWND__ *>(&token) : nullptr;
  }
  bool withWindow;
};

class FakeSfx : public sound::BaseSfx {
public:
  using BaseSfx::BaseSfx;
  void unload() override { ++unloads; }
  int unloads = 0;
};

// A copy that plays until told it has ended.
class FakeCopy : public sound::PlayingBuffer {
public:
  bool isPlaying() const override { return isValid() && playing; }
  void play(int pan, int volume) override {
    if (!isValid())
      return;
    lastPan = pan;
    lastVolume = volume;
    if (!playing) {
      if (onStart)
        onStart(id);
      playing = true;
    }
    startTime = sound::SoundWorld::currentGameTime();
  }
  void stop() override {
    playing = false;
    PlayingBuffer::stop();
  }
  bool isCreated() const override { return created; }
  void release() override {
    stop();
    PlayingBuffer::release();
  }
  bool created = true;
  bool playing = false;
  int lastPan = 0;
  int lastVolume = 0;
};

// The core over fake effects and copies: names containing "missing" do not exist.
class FakeBackend : public sound::BaseSoundEnginePrivate {
public:
  bool isReady() const override { return ready; }
  sound::BaseSfx *createSfx(const std::vector<STRING> &files) override {
    std::vector<STRING> kept;
    for (const STRING &f : files)
      if (!f.contains("missing"))
        kept.push_back(f);
    return kept.empty() ? nullptr : new FakeSfx(kept);
  }
  sound::PlayingBuffer *createPlayingBuffer() override {
    auto *copy = new FakeCopy();
    copy->created = createLimit < 0 || made < createLimit;
    ++made;
    return copy;
  }
  int loadSfxBuffer(int id) override {
    const int i = BaseSoundEnginePrivate::loadSfxBuffer(id);
    if (i >= 0) {
      pool[std::size_t(i)]->release();
      pool[std::size_t(i)]->id = id;
    }
    return i;
  }
  sound::BaseStream *createStream(int) override { return nullptr; }

  FakeCopy &copy(std::size_t i) { return static_cast<FakeCopy &>(*pool[i]); }
  FakeSfx &effect(int id) { return static_cast<FakeSfx &>(*effects[std::size_t(id)]); }
  // Adds an effect with the given flags and priority; returns its number.
  int add(std::uint32_t flags = 0, std::uint8_t priority = 10, std::size_t files = 1) {
    std::vector<STRING> names;
    for (std::size_t i = 0; i < files; ++i)
      names.push_back(STRING(("e" + std::to_string(effects.size()) + "_" + std::to_string(i) + ".wav").c_str()));
    auto effect = std::make_unique<FakeSfx>(names);
    effect->flags = flags;
    effect->priority = priority;
    effects.push_back(std::move(effect));
    return int(effects.size()) - 1;
  }
  int playingCopies(int id) {
    int n = 0;
    for (auto &c : pool)
      n += c->id == id && c->isPlaying();
    return n;
  }

  bool ready = true;
  int createLimit = -1;
  int made = 0;
};

// A "RES " container of the given chunks written to `path` and opened.
inline std::unique_ptr<RESOURCE> openContainer(const std::filesystem::path &path, const reswriter::ResWriter &writer) {
  writer.save(path.string());
  auto resource = std::make_unique<RESOURCE>();
  resource->openFile(STRING(path.string().c_str()), RESOURCE::ANY, false);
  return resource;
}

// An open engine on the DirectSound stand-in mixed by hand, silent, in a fresh working folder made
// from the mkdtemp pattern (a relative one under the temporary folder, $TMPDIR); for programs that run
// without the test framework (fuzz targets, benchmarks).
struct HandMixedEngine {
  explicit HandMixedEngine(const char *folderPattern) {
    world.time = 0; // the game clock stands still
    core::Logger::setDefaultLevel(core::LOG_NONE);
    winapi::dsound::setManualMixing(true);
    std::string folder = folderPattern[0] == '/' ? std::string(folderPattern)
                                                 : (std::filesystem::temp_directory_path() / folderPattern).string();
    if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0)
      std::abort();
    engine = std::make_unique<sound::Engine>();
    host.announce(core::Start);
    if (!engine->backend().isReady())
      std::abort();
  }
  WindowedApp host;
  ClockWorld world{10};
  std::unique_ptr<sound::Engine> engine;
};

// Every sample of an Ogg Vorbis file as 16-bit PCM, read the way the engine reads it.
inline std::vector<std::int16_t> decodeOgg(const std::filesystem::path &path) {
  std::vector<std::int16_t> out;
  OggVorbis_File file;
  if (ov_fopen(path.c_str(), &file) != 0)
    return out;
  char piece[4096];
  int section = 0;
  for (long got; (got = ov_read(&file, piece, sizeof piece, 0, 2, 1, &section)) != 0;)
    if (got > 0)
      for (long i = 0; i + 1 < got; i += 2)
        out.push_back(std::int16_t(std::uint16_t(std::uint8_t(piece[i]) | std::uint8_t(piece[i + 1]) << 8)));
  ov_clear(&file);
  return out;
}

} // namespace soundtest
