// Music streams on the DirectSound stand-in mixed by hand, the sound component's listener and
// lifecycle, and the level script's sound built-in.
#include <map>

#include <gtest/gtest.h>

#include "core/configuration.h"
#include "core/utils.h"
#include "script/script.h"
#include "sound/engine.h"
#include "sound/sound_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "win/sound/music_win.h"
#include "win/sound/sound_utils_win.h"

using soundwriter::Music;

namespace {

constexpr int kErrorRecord = 2;
constexpr int kFrameOfMix = 735; // one 60 Hz frame at 44100 Hz

// An open device mixed by hand, in a working folder of its own that holds the music files and two
// effects: 1 plain, 2 without distance attenuation.
class EngineTest : public ::testing::Test {
protected:
  EngineTest() : dir(true) {
    winapi::dsound::setManualMixing(true);
    winapi::dsound::clearFaults();
    app.announce(core::Start);
    for (Music kind : {Music::TwoSeconds, Music::Short, Music::RingExact, Music::Mono, Music::LowRate})
      reswriter::saveFile((dir / fileOf(kind)).string(), encoded(kind));
    const reswriter::WaveFormat mono16{1, 22050, 16};
    reswriter::saveFile((dir / "tone.wav").string(),
                        soundwriter::wave(mono16, soundwriter::tone(mono16, 2000, 440, 0.5)));
    const auto items = soundwriter::sfxItems(
        {soundwriter::record({}), soundwriter::record({"tone.wav"}), soundwriter::record({"tone.wav"}, 2)}, true);
    auto res = soundtest::openContainer(dir / "game.res", reswriter::ResWriter::res("GAME").items("SFX ", items));
    engine.loadEffectTable(res.get());
  }

  // Encoding is slow under the sanitizers: each file once per program.
  static const reswriter::Bytes &encoded(Music kind) {
    static std::map<Music, reswriter::Bytes> files;
    auto it = files.find(kind);
    if (it == files.end())
      it = files.emplace(kind, soundwriter::music(kind)).first;
    return it->second;
  }
  static std::string fileOf(Music kind) {
    switch (kind) {
    case Music::TwoSeconds: return "two.ogg";
    case Music::Short: return "short.ogg";
    case Music::RingExact: return "exact.ogg";
    case Music::Mono: return "mono.ogg";
    case Music::LowRate: return "low.ogg";
    }
    return {};
  }
  sound::SoundEnginePrivate &core() { return engine.backend(); }
  sound::Stream *stream(int channel) { return static_cast<sound::Stream *>(core().stream(channel)); }
  int copiesPlaying(int id) {
    int count = 0;
    for (const auto &copy : core().pool)
      count += copy->id == id && copy->isPlaying();
    return count;
  }
  LONG volumeOf(int channel) {
    LONG v = 1;
    stream(channel)->buffer->GetVolume(&v);
    return v;
  }
  // Frames until the channel stops (or `limit` frames), one update before each 60 Hz frame of mix.
  std::vector<std::int16_t> run(int channel, int limit) {
    std::vector<std::int16_t> out;
    std::vector<std::int16_t> frame(std::size_t(kFrameOfMix) * 2);
    for (int done = 0; done < limit && stream(channel)->playing; done += kFrameOfMix) {
      engine.afterTact();
      winapi::dsound::mixInto(core().device, frame.data(), kFrameOfMix);
      out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
  }

  // The built-in with the command and four arguments pushed as a script pushes them.
  void command(int number, script::StackObject a1 = {}, script::StackObject a2 = {}, script::StackObject a3 = {},
               script::StackObject a4 = {}) {
    script.push(script::StackObject(number));
    for (const auto *a : {&a1, &a2, &a3, &a4})
      script.push(*a);
    engine.handleScriptCommand(script);
  }
  static script::StackObject text(const std::string &s) { return script::StackObject(STRING(s.c_str())); }
  static script::StackObject n(int v) { return script::StackObject(v); }
  void play(int channel, const std::string &file, bool loop = false, bool fade = false) {
    command(1, n(channel), text(file), n(fade), n(loop));
  }
  bool playing(int channel) {
    command(3, n(channel));
    const bool answer = script.popInt() != 0;
    return answer;
  }

  test::TempDir dir;
  test::LogCapture log;
  soundtest::ClockWorld world;
  soundtest::WindowedApp app;
  sound::Engine engine;
  SCRIPT script;
};

// The mixed ring, after the 16 bytes the first write leaves ahead of the cursor, equals the file's
// samples; after them the ring is silent.
void expectPlayedOnce(const std::vector<std::int16_t> &mixed, const std::vector<std::int16_t> &decoded) {
  constexpr std::size_t head = 8; // 16 bytes: four stereo frames
  ASSERT_GE(mixed.size(), head + decoded.size());
  for (std::size_t i = 0; i < head; ++i)
    ASSERT_EQ(mixed[i], 0) << i;
  for (std::size_t i = 0; i < decoded.size(); ++i)
    ASSERT_EQ(mixed[head + i], decoded[i]) << "sample " << i;
  for (std::size_t i = head + decoded.size(); i < mixed.size(); ++i)
    ASSERT_EQ(mixed[i], 0) << "after the end, sample " << i;
}

TEST_F(EngineTest, NonLoopingFilesPlayOnceAndStop) {
  for (Music kind : {Music::TwoSeconds, Music::Short, Music::RingExact}) {
    SCOPED_TRACE(fileOf(kind));
    const auto decoded = soundtest::decodeOgg(dir / fileOf(kind));
    ASSERT_EQ(decoded.size(), std::size_t(soundwriter::musicFrames(kind)) * 2);
    play(4, fileOf(kind));
    ASSERT_TRUE(playing(4));
    const auto mixed = run(4, 10 * 44100);
    EXPECT_FALSE(stream(4)->playing) << "the stream stops once its last byte has played";
    EXPECT_FALSE(playing(4));
    expectPlayedOnce(mixed, decoded);
    // Stopped within a frame of its end.
    EXPECT_LE(mixed.size(), 8 + decoded.size() + std::size_t(kFrameOfMix) * 2 * 2);
  }
}

TEST_F(EngineTest, ALoopingFileRewindsAtItsEnd) {
  const auto decoded = soundtest::decodeOgg(dir / "short.ogg");
  play(2, "short.ogg", true);
  const auto mixed = run(2, 6 * kFrameOfMix);
  EXPECT_TRUE(playing(2));
  ASSERT_GE(mixed.size(), 8 + 3 * decoded.size());
  for (std::size_t i = 0; i < 3 * decoded.size(); ++i)
    ASSERT_EQ(mixed[8 + i], decoded[i % decoded.size()]) << "sample " << i;
}

TEST_F(EngineTest, ALoopingFileWithoutSamplesStopsAtItsRewind) {
  reswriter::saveFile((dir / "empty.ogg").string(), soundwriter::oggVorbis(2, 44100, {}));
  play(1, "empty.ogg", true);
  engine.afterTact(); // decoding starts with the first update
  EXPECT_TRUE(log.hasPrefix("OGG: rewind error 'empty.ogg'", kErrorRecord)) << log.text();
  EXPECT_FALSE(playing(1));
  EXPECT_TRUE(stream(1)->name.isEmpty());
  // Once through, it plays its 16 silent bytes and stops.
  play(1, "empty.ogg");
  EXPECT_TRUE(playing(1));
  run(1, 4 * kFrameOfMix);
  EXPECT_FALSE(playing(1));
}

// Opening decodes nothing; the first update fills the ring's first part and starts it, each next one
// fills a step further ahead of the cursor until the ring is full; the cursor plays the file's samples
// from the first frame on.
TEST_F(EngineTest, TheRingFillsAStepAnUpdate) {
  using sound::MusicLimits;
  play(1, "two.ogg", true);
  sound::Stream &s = *stream(1);
  EXPECT_EQ(s.writePosition, MusicLimits::startAhead) << "nothing decoded while the level loads";
  DWORD status = 1;
  s.buffer->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "nothing to play yet";
  EXPECT_TRUE(playing(1)) << "the channel plays";
  for (DWORD step = 1; step <= MusicLimits::ringBytes / MusicLimits::fillStep; ++step) {
    SCOPED_TRACE(step);
    engine.afterTact();
    const DWORD ahead = (s.writePosition + MusicLimits::ringBytes - MusicLimits::startAhead) % MusicLimits::ringBytes;
    const DWORD limit = std::min(step * MusicLimits::fillStep, MusicLimits::ringBytes - MusicLimits::startAhead);
    EXPECT_LE(ahead, limit);
    EXPECT_GT(ahead + MusicLimits::readBytes, limit - MusicLimits::startAhead);
    s.buffer->GetStatus(&status);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  }
  const auto decoded = soundtest::decodeOgg(dir / "two.ogg");
  const auto mixed = run(1, 4 * 44100);
  ASSERT_GE(mixed.size(), 8 + decoded.size() * 3 / 2);
  for (std::size_t i = 0; i < decoded.size() * 3 / 2; ++i)
    ASSERT_EQ(mixed[8 + i], decoded[i % decoded.size()]) << "sample " << i;
}

// Nothing plays before the first update, however long the level's load goes on after the open. A
// cursor that runs past the written data, in a frame longer than the ring's lead, plays silence (never an
// earlier file's bytes); the next update writes again just ahead of it, where the file left off.
TEST_F(EngineTest, ACursorPastTheWrittenDataPlaysSilenceThenTheFileGoesOn) {
  struct Case {
    const char *name;
    int updatesBefore; // updates between the open and the long gap
    int gapFrames;     // stereo frames mixed without an update
  };
  const Case cases[] = {{"the load after the open", 0, 5000},
                        {"a long first frame", 1, int(sound::MusicLimits::fillStep / 4) + 3000}};
  const auto decoded = soundtest::decodeOgg(dir / "two.ogg");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The channel played another file first: its bytes fill the ring.
    play(1, "short.ogg", true);
    run(1, 40 * kFrameOfMix);
    play(1, "two.ogg");
    sound::Stream &s = *stream(1);
    for (int i = 0; i < c.updatesBefore; ++i)
      engine.afterTact();
    const std::size_t written = (s.writePosition - sound::MusicLimits::startAhead) / 2; // samples
    std::vector<std::int16_t> mixed(std::size_t(c.gapFrames) * 2);
    winapi::dsound::mixInto(core().device, mixed.data(), c.gapFrames);
    const auto after = run(1, 20 * kFrameOfMix);
    mixed.insert(mixed.end(), after.begin(), after.end());

    // The gap: the written samples after the four silent frames, then silence.
    std::vector<std::int16_t> expected(8, 0);
    expected.insert(expected.end(), decoded.begin(), decoded.begin() + long(written));
    expected.resize(std::size_t(c.gapFrames) * 2 + 8, 0);
    // Then the file from where its writing stopped.
    expected.insert(expected.end(), decoded.begin() + long(written), decoded.begin() + long(written) + 20000);
    ASSERT_GE(mixed.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
      ASSERT_EQ(mixed[i], expected[i]) << "sample " << i;
  }
}

TEST_F(EngineTest, FilesTheRingCannotPlayAreRefused) {
  struct Case {
    std::string name;
    bool formatMessage; // "Invalid file format" before "can't open"
  };
  // A file that exists beside the data folder, named after it so that no other test shares it.
  const std::string outside = dir.path().filename().string() + ".ogg";
  reswriter::saveFile((dir.path().parent_path() / outside).string(), encoded(Music::Short));
  const Case cases[] = {{"mono.ogg", false},
                        {"low.ogg", false},
                        {"theme.wav", false},
                        {"theme.mp3", true},
                        {"gone.ogg", false},
                        {"..\\" + outside, false},
                        {(dir / "two.ogg").string(), false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    play(1, c.name);
    EXPECT_FALSE(playing(1));
    EXPECT_TRUE(stream(1)->name.isEmpty());
    const std::string cant = "Stream: can't open file '" + c.name + "'";
    const std::string format = "Sound: Invalid file format for stream '" + c.name + "'";
    std::vector<std::string> errors;
    for (const auto &[level, line] : log.records())
      if (level == kErrorRecord)
        errors.push_back(line);
    ASSERT_EQ(errors.size(), c.formatMessage ? 2u : 1u) << log.text();
    if (c.formatMessage) {
      EXPECT_EQ(errors[0].rfind(format, 0), 0u) << errors[0];
    }
    EXPECT_EQ(errors.back().rfind(cant, 0), 0u) << errors.back();
  }
  std::filesystem::remove(dir.path().parent_path() / outside);
}

TEST_F(EngineTest, OneStreamPerChannel) {
  play(1, "two.ogg");
  sound::Stream *first = stream(1);
  const OggVorbis_File *decoder = first->decoder.get();
  log.clear();
  play(1, "two.ogg", true);
  EXPECT_EQ(stream(1), first);
  EXPECT_EQ(first->decoder.get(), decoder) << "the same file again only changes the loop flag";
  EXPECT_TRUE(first->loop);
  EXPECT_FALSE(log.has("Stream: stop stream"));
  play(1, "");
  EXPECT_FALSE(playing(1));
  EXPECT_TRUE(first->name.isEmpty());
  EXPECT_EQ(first->decoder, nullptr);
  command(2, n(9)); // a channel never played: nothing happens
  EXPECT_EQ(core().stream(9), nullptr);
}

TEST_F(EngineTest, ChannelVolumes) {
  command(0, n(-1), n(40));
  EXPECT_TRUE(log.has("Sound: setStreamVolume(40) - default"));
  command(0, n(5), n(70));
  EXPECT_TRUE(log.has("Sound: setStreamVolume(70) - 5"));
  play(3, "two.ogg");
  play(5, "two.ogg");
  EXPECT_EQ(stream(3)->volume, 40);
  EXPECT_EQ(volumeOf(3), sound::directSoundVolume(40));
  EXPECT_EQ(stream(5)->volume, 70);

  // Silenced while it plays: it keeps playing, and a later play on it is ignored.
  command(0, n(3), n(0));
  EXPECT_EQ(volumeOf(3), DSBVOLUME_MIN);
  EXPECT_TRUE(playing(3));
  play(3, "short.ogg");
  EXPECT_TRUE(stream(3)->name == "two.ogg");

  // Channel -1 follows the default.
  play(-1, "two.ogg");
  command(0, n(-1), n(25));
  EXPECT_EQ(core().defaultStreamVolume, 25);
  EXPECT_EQ(stream(-1)->volume, 25);
  EXPECT_EQ(volumeOf(-1), sound::directSoundVolume(25));
  EXPECT_EQ(stream(5)->volume, 70);
}

TEST_F(EngineTest, AFadeLowersTheVolumeThenStartsThePendingFile) {
  play(1, "two.ogg");
  play(1, "short.ogg", true, true);
  sound::Stream &s = *stream(1);
  ASSERT_TRUE(s.fade);
  EXPECT_TRUE(s.name == "two.ogg");
  EXPECT_TRUE(s.pendingName == "short.ogg");
  int steps = 0;
  while (s.fade && steps < 40) {
    s.fade->start = utils::timeFromStartup() - 300; // the step's time has passed
    engine.afterTact();
    ++steps;
    if (s.fade) {
      EXPECT_EQ(volumeOf(1), sound::directSoundVolume(100 - 5 * steps));
    }
  }
  EXPECT_EQ(steps, 20);
  EXPECT_TRUE(s.name == "short.ogg");
  EXPECT_TRUE(s.playing);
  EXPECT_TRUE(s.loop) << "the pending file keeps the loop flag of its play";
  EXPECT_EQ(volumeOf(1), 0) << "it starts at the stream's volume";

  // Within a step nothing changes; a file chosen outright ends a fade.
  play(1, "two.ogg", false, true);
  engine.afterTact();
  EXPECT_EQ(volumeOf(1), 0);
  play(1, "exact.ogg");
  EXPECT_FALSE(s.fade);
  EXPECT_TRUE(s.name == "exact.ogg");
}

TEST_F(EngineTest, PausingAndResumingTheStreams) {
  play(1, "two.ogg");
  play(2, "two.ogg");
  engine.afterTact(); // the streams start with the frame's update
  command(2, n(2));
  engine.deactivate();
  EXPECT_TRUE(log.has("Sound: on deactivate"));
  DWORD status = 1;
  stream(1)->buffer->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u);
  engine.activate();
  EXPECT_TRUE(log.has("Sound: on activate"));
  stream(1)->buffer->GetStatus(&status);
  EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
  stream(2)->buffer->GetStatus(&status);
  EXPECT_EQ(status & DSBSTATUS_PLAYING, 0u) << "a stream stopped before stays silent";
}

TEST_F(EngineTest, DeinitializeStopsAndReleasesEverything) {
  core().sfxPlay(1, 0, 100);
  engine.afterTact();
  play(-1, "two.ogg");
  play(3, "two.ogg");
  engine.deinitialize();
  EXPECT_TRUE(log.has("SoundEngine: deinitialize"));
  EXPECT_TRUE(core().streams.empty());
  EXPECT_TRUE(core().pool.empty());
  EXPECT_TRUE(core().effects.empty());
  EXPECT_NE(core().device, nullptr) << "the device goes with the engine";
  EXPECT_EQ(winapi::dsound::counters().liveBuffers, 0);
}

// The listener of positional effects.
TEST_F(EngineTest, PositionalEffectsAreHeardFromTheListener) {
  const auto queued = [&]() -> sound::SfxRequest {
    for (const auto &r : core().requests)
      if (r.id >= 0)
        return r;
    return {};
  };
  const auto clear = [&] {
    for (auto &r : core().requests)
      r.id = -1;
  };
  engine.setListener(100, 100);
  engine.sfxPlayAt(1, 1400, 100);
  EXPECT_EQ(queued().id, -1) << "offset 1.0 is out of hearing";
  engine.sfxPlayAt(2, 1400, 100);
  EXPECT_EQ(queued().id, 2);
  EXPECT_EQ(queued().pan, 100);
  EXPECT_EQ(queued().volume, 100);
  clear();

  // In play, the hero is the listener; without a hero the last listener stays.
  world.gameplay = true;
  world.hasHero = true;
  world.hero = {200, 0};
  engine.sfxPlayAt(1, 850, 0);
  EXPECT_EQ(queued().pan, 50);
  EXPECT_EQ(queued().volume, 50);
  clear();
  world.hasHero = false;
  engine.sfxPlayAt(1, 850, 0);
  EXPECT_EQ(queued().pan, 50);
  clear();
  // Out of play the default listener is heard from, and becomes the last one.
  world.gameplay = false;
  engine.sfxPlayAt(1, 750, 100);
  EXPECT_EQ(queued().pan, 50);
  clear();
  world.gameplay = true;
  engine.sfxPlayAt(1, 750, 100);
  EXPECT_EQ(queued().pan, 50);
  EXPECT_FLOAT_EQ(engine.lastListener.x, 100.0f);
  clear();

  // Without surround every positional effect plays centred at full volume.
  engine.surround = false;
  engine.sfxPlayAt(1, 5000, -3000);
  EXPECT_EQ(queued().pan, 0);
  EXPECT_EQ(queued().volume, 100);
}

TEST_F(EngineTest, SurroundSettingAndItsWindowsOverride) {
  struct Case {
    std::string ini;
    bool surround;
  } cases[] = {{"", true},
               {"[sound]\nuseSurround=0\n", false},
               {"[sound]\nuseSurround=1\nwin.useSurround=0\n", false},
               {"[sound]\nuseSurround=0\nwin.useSurround=2\n", true}};
  struct Delegate : core::EngineDelegate {
    STRING programName() const override { return "Korvane"; }
  } delegate;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ini);
    dir.write("game.cfg", c.ini);
    core::Configuration config;
    EXPECT_TRUE(engine.initialize(delegate));
    EXPECT_EQ(engine.surround, c.surround);
  }
}

TEST_F(EngineTest, ScriptCommands) {
  // Volumes are clamped; 256 acts as 0.
  const std::pair<int, int> volumes[] = {{-5, 0}, {150, 100}, {60, 60}};
  for (auto [given, stored] : volumes) {
    command(0, n(-1), n(given));
    EXPECT_EQ(core().defaultStreamVolume, stored) << given;
    command(256, n(-1), n(given + 1));
    EXPECT_EQ(core().defaultStreamVolume, std::clamp(given + 1, 0, 100)) << given;
    command(4, n(given));
    EXPECT_EQ(core().masterVolume, stored) << given;
  }
  command(8);
  EXPECT_TRUE(log.has("Sound: invalid script command8"));
  command(300);
  EXPECT_TRUE(log.has("Sound: invalid script command300")) << "the whole number is logged";
  EXPECT_FALSE(playing(11)) << "a channel never played";

  // 5 plays unpositioned, 6 at a map point less the camera.
  command(4, n(100));
  command(5, n(1));
  EXPECT_EQ(core().requests[0].id, 1);
  EXPECT_EQ(core().requests[0].pan, 0);
  world.cameraAt = {100, 50};
  engine.setListener(0, 0);
  command(6, n(1), n(750), n(50));
  EXPECT_EQ(core().requests[1].id, 1);
  EXPECT_EQ(core().requests[1].pan, 50);
  EXPECT_EQ(core().requests[1].volume, 50);
  engine.afterTact();
  ASSERT_EQ(copiesPlaying(1), 1);

  // 7: 0 stops nothing, -1 every copy.
  command(7, n(0));
  EXPECT_EQ(copiesPlaying(1), 1);
  command(7, n(-1));
  EXPECT_EQ(copiesPlaying(1), 0);
}

TEST_F(EngineTest, TheBuiltInTakesExactlyFiveValues) {
  script.push(n(77));
  command(0, n(4), n(30));
  ASSERT_EQ(script.operandStack().size(), 1);
  EXPECT_EQ(script.popInt(), 77);
  script.push(n(77));
  command(3, n(4));
  ASSERT_EQ(script.operandStack().size(), 2);
  EXPECT_EQ(script.popInt(), 0);
  EXPECT_EQ(script.popInt(), 77);

  // Fewer than five: what is missing reads as integer 0 (here command 0 on channel 0, volume 0)
  // and the stack ends empty.
  for (int depth = 0; depth < 5; ++depth) {
    SCOPED_TRACE(depth);
    log.clear();
    for (int i = 0; i < depth; ++i)
      script.push(n(0));
    engine.handleScriptCommand(script);
    EXPECT_EQ(script.operandStack().size(), 0);
    EXPECT_TRUE(log.has("Sound: setStreamVolume(0) - 0"));
    EXPECT_FALSE(log.has("underflow"));
  }
  // A stack of three: the top three are arguments 4, 3 and 2; argument 1 and the command read 0.
  script.push(n(55));
  script.push(n(1));
  script.push(n(1));
  engine.handleScriptCommand(script);
  EXPECT_EQ(core().channelVolumes.at(0), 55);
}

} // namespace
