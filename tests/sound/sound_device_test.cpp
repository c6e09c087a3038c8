// The DirectSound back end: opening and releasing the device, the volume and pan units, effect
// files and playing copies, over the stand-in mixed by hand.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/resource.h"
#include "sound/engine.h"
#include "sound/sound_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "win/sound/sfx_buffer_win.h"
#include "win/sound/sfx_win.h"
#include "win/sound/sound_utils_win.h"

using soundtest::ClockWorld;
using soundtest::WindowedApp;
using winapi::dsound::Fault;

namespace {

constexpr std::uint8_t kDeviceError = 2;

class DeviceTest : public ::testing::Test {
protected:
  // Faults, counters and the mixing mode belong to the whole process, not to a fixture, so each
  // test starts by resetting them. As this is the base class, the reset also comes before a
  // derived fixture opens its engine, and the counters then cover only the running test.
  DeviceTest() {
    winapi::dsound::setManualMixing(true);
    winapi::dsound::clearFaults();
    winapi::dsound::resetCounters();
  }
  // A fault that was set but not used up would otherwise hit the next test.
  ~DeviceTest() override { winapi::dsound::clearFaults(); }

  test::LogCapture log;
  ClockWorld world;
};

TEST_F(DeviceTest, OpensWithAWindowAndStaysSilentWithout) {
  {
    WindowedApp app;
    sound::Engine engine;
    app.announce(core::Start);
    // State 0 goes with an opened device, 1 with no window to open it for.
    EXPECT_EQ(engine.backend().state, 0);
    EXPECT_TRUE(engine.backend().isReady());
    EXPECT_NE(engine.backend().device, nullptr);
    EXPECT_EQ(winapi::dsound::counters().setFormat, 1);
    app.announce(core::Start);
    EXPECT_EQ(winapi::dsound::counters().createBuffer, 1) << "a second Start opens nothing";
  }
  EXPECT_FALSE(log.has("", kDeviceError)) << log.text();
  {
    WindowedApp app(false);
    sound::Engine engine;
    app.announce(core::Start);
    EXPECT_EQ(engine.backend().state, 1);
    EXPECT_FALSE(engine.backend().isReady());
    EXPECT_FALSE(log.has("", kDeviceError)) << "no window is no failure";
  }
}

TEST_F(DeviceTest, CooperativeLevelRefusals) {
  {
    // The number is how many calls fail: one refusal of the priority level leaves the normal level
    // to fall back on. The engine then opens without priority mode and leaves the primary buffer's
    // format alone, since DirectSound lets only priority level or above set it.
    winapi::dsound::setFault(Fault::CooperativePriority, 1);
    WindowedApp app;
    sound::Engine engine;
    app.announce(core::Start);
    EXPECT_EQ(log.countPrefix("Can't set cooperative level, error == -2147024809", kDeviceError), 1);
    EXPECT_EQ(engine.backend().state, 0);
    EXPECT_FALSE(engine.backend().priorityMode);
    EXPECT_EQ(winapi::dsound::counters().setFormat, 0);
  }
  log.clear();
  {
    // With both levels refused there is nothing to fall back on: two messages, state 3, and the
    // device is let go again.
    winapi::dsound::setFault(Fault::CooperativePriority, 1);
    winapi::dsound::setFault(Fault::CooperativeNormal, 1);
    WindowedApp app;
    sound::Engine engine;
    app.announce(core::Start);
    EXPECT_EQ(log.countPrefix("Can't set cooperative level, error == ", kDeviceError), 2);
    EXPECT_EQ(engine.backend().state, 3);
    EXPECT_FALSE(engine.backend().isReady());
    EXPECT_EQ(engine.backend().device, nullptr);
  }
}

TEST_F(DeviceTest, DeviceAndPrimaryBufferFailures) {
  {
    winapi::dsound::setFault(Fault::Create, 1);
    WindowedApp app;
    sound::Engine engine;
    app.announce(core::Start);
    EXPECT_TRUE(log.hasPrefix("Can't create DirectSound device, error == -2005401480", kDeviceError));
    EXPECT_EQ(engine.backend().state, 2);
  }
  // Ready does not imply a device: after either of these failures the state is 0 and the device is
  // null, so code that loads buffers has to check the pointer itself. Here loadSfxBuffer answers
  // -1.
  for (Fault fault : {Fault::CreatePrimary, Fault::PlayPrimary}) {
    log.clear();
    winapi::dsound::setFault(fault, 1);
    WindowedApp app;
    sound::Engine engine;
    app.announce(core::Start);
    EXPECT_TRUE(log.hasPrefix(fault == Fault::CreatePrimary ? "Can't create primary buffer, error == -2147467259"
                                                            : "Can't play, error == -2147467259",
                              kDeviceError));
    EXPECT_EQ(engine.backend().state, 0) << "kept: counted ready, without a device";
    EXPECT_EQ(engine.backend().device, nullptr);
    EXPECT_EQ(engine.backend().loadSfxBuffer(1), -1);
  }
  log.clear();
  {
    // A refused format is only reported. The sound keeps its device and goes on with the format
    // the primary buffer has.
    winapi::dsound::setFault(Fault::SetFormat, 1);
    WindowedApp app;
    sound::Engine engine;
    app.announce(core::Start);
    EXPECT_TRUE(log.hasPrefix("Can't get primary buffer format, error == -2005401500", kDeviceError));
    EXPECT_NE(engine.backend().device, nullptr);
  }
}

// Without a device every effect would be unknown: the silence is told once, not at every play, and a
// device never made (or already let go) is not reported as failing to release. While the core counts
// as ready, an effect it does not know is an error at every play.
TEST_F(DeviceTest, PlaysWithoutADeviceAreToldOnce) {
  // The fourth row is the odd one: no device, yet it counts as ready, so it gets the error at
  // every play and not the single warning.
  const struct {
    const char *name;
    bool window;
    std::vector<Fault> faults;
    bool ready;
  } cases[] = {{"no window", false, {}, false},
               {"no device", true, {Fault::Create}, false},
               {"both levels refused", true, {Fault::CooperativePriority, Fault::CooperativeNormal}, false},
               {"primary buffer failed", true, {Fault::CreatePrimary}, true},
               {"open", true, {}, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // A case may leave a fault unused, which would then fail the opening in the next one.
    winapi::dsound::clearFaults();
    for (Fault fault : c.faults)
      winapi::dsound::setFault(fault, 1);
    {
      WindowedApp app(c.window);
      sound::Engine engine;
      app.announce(core::Start);
      ASSERT_EQ(engine.backend().isReady(), c.ready);
      // No table is loaded, so effect 4 is unknown. Five frames with two calls each make 10 errors
      // when ready; otherwise one warning covers all of them.
      for (int frame = 0; frame < 5; ++frame) {
        engine.backend().sfxPlay(4, 0, 100);
        engine.backend().sfxPlayAt(4, 0.1f, 0.1f, 0.0f);
        engine.afterTact();
      }
      EXPECT_EQ(log.count("SoundEngine: Invalid SFX: 4", kDeviceError), c.ready ? 10 : 0) << log.text();
      EXPECT_EQ(log.count("SoundEngine: no sound device, effects are not played", core::LOG_WARNING), c.ready ? 0 : 1)
          << log.text();
    }
    // Checked after the inner scope, because the messages in question would come from the engine's
    // destructor.
    EXPECT_FALSE(log.has("Can't release DirectSound")) << log.text();
  }
}

TEST(SoundUnits, VolumeAndPan) {
  // The units are hundredths of a decibel, 5000 x log10(v / 100) cut towards zero: 50 gives -1505,
  // and 75 gives -624.7, so -624. Zero has no logarithm and takes the floor of -10000, as negative
  // values do; anything above 100 stays at 0.
  const std::pair<int, LONG> volumes[] = {{100, 0},    {75, -624},  {50, -1505}, {25, -3010},  {10, -5000},
                                          {1, -10000}, {0, -10000}, {200, 0},    {-5, -10000}, {99, -21}};
  for (auto [v, units] : volumes)
    EXPECT_EQ(sound::directSoundVolume(v), units) << v;
  EXPECT_EQ(sound::directSoundPan(-100), -10000);
  EXPECT_EQ(sound::directSoundPan(37), 3700);
  // The pan is the value times 100, held within 10000 on either side.
  EXPECT_EQ(sound::directSoundPan(250), 10000);
}

// Effects on an open device, with their files in a fresh working folder.
class EffectFileTest : public DeviceTest {
protected:
  // The members are declared in the order folder, application, engine, so the engine is destroyed
  // before the folder with its files. The device pointer is borrowed from the back end and is not
  // released here.
  EffectFileTest() : dir(true) {
    app.announce(core::Start);
    device = engine.backend().device;
  }
  // Creates the folders in the name first, so tests can write straight into a subfolder.
  void write(const std::string &name, const reswriter::Bytes &bytes) {
    std::filesystem::create_directories((dir / name).parent_path());
    reswriter::saveFile((dir / name).string(), bytes);
  }
  // The buffer's size: the largest Lock it accepts.
  static DWORD sizeOf(IDirectSoundBuffer *buffer, DWORD guess) {
    void *p1, *p2;
    DWORD n1, n2;
    if (buffer->Lock(0, guess, &p1, &n1, &p2, &n2, 0) < 0)
      return 0;
    buffer->Unlock(p1, n1, p2, n2);
    if (buffer->Lock(0, guess + 1, &p1, &n1, &p2, &n2, 0) >= 0) {
      buffer->Unlock(p1, n1, p2, n2);
      return guess + 1;
    }
    return guess;
  }
  static std::vector<std::uint8_t> contents(IDirectSoundBuffer *buffer, DWORD size) {
    void *p1, *p2;
    DWORD n1, n2;
    std::vector<std::uint8_t> out;
    // A lock from offset 0 that is no longer than the buffer does not wrap, so the first part
    // holds everything and the second is ignored. A refused lock gives an empty vector.
    if (buffer->Lock(0, size, &p1, &n1, &p2, &n2, 0) >= 0) {
      out.assign(static_cast<std::uint8_t *>(p1), static_cast<std::uint8_t *>(p1) + n1);
      buffer->Unlock(p1, n1, p2, n2);
    }
    return out;
  }

  test::TempDir dir;
  WindowedApp app;
  sound::Engine engine;
  IDirectSound8 *device = nullptr;
  const reswriter::WaveFormat mono16{1, 22050, 16};
};

TEST_F(EffectFileTest, EffectNamesResolveToExistingLowerCaseFiles) {
  write("sfx/shot.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 100, 440, 0.5)));
  write("sfx/boom.ogg", soundwriter::oggTone(1, 22050, 2000, 440));
  write("sfx/note.mp3", {1, 2, 3});
  write("secret.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 100, 440, 0.5)));
  // The caller owns the effect. Names are lowered in case but keep their backslashes, and the
  // missing third file is left out without spoiling the other two.
  std::unique_ptr<sound::BaseSfx> sfx(engine.backend().createSfx({"SFX\\SHOT.WAV", "sfx\\boom.OGG", "sfx\\gone.wav"}));
  ASSERT_TRUE(sfx);
  EXPECT_EQ(sfx->files, (std::vector<STRING>{"sfx\\shot.wav", "sfx\\boom.ogg"}));
  EXPECT_EQ(sfx->priority, 10);
  EXPECT_FLOAT_EQ(sfx->volume, 1.0f);
  EXPECT_EQ(sfx->unloadDelay, 20000u);
  // With no usable name left there is no effect at all, just a null pointer.
  EXPECT_FALSE(engine.backend().createSfx({"sfx\\note.mp3", "sfx\\none.wav"}));
  // This path climbs out of the folder and comes back in by its name, so the file it names does
  // exist. The refusal is due to the path and not to a missing file, and the same goes for the
  // absolute one.
  const std::string outside = "..\\" + dir.path().filename().string() + "\\secret.wav";
  EXPECT_FALSE(engine.backend().createSfx({STRING(outside.c_str()), STRING((dir.path() / "secret.wav").c_str())}))
      << "names leaving the data folder are not opened";

  // Each name left out is reported once a run, with why, however many effects name it.
  EXPECT_FALSE(engine.backend().createSfx({"SFX\\GONE.WAV", "sfx\\note.mp3"}));
  const std::pair<std::string, const char *> reported[] = {
      {"sfx\\gone.wav", "no such file"},
      {"sfx\\note.mp3", "not a .wav or .ogg file"},
      {"sfx\\none.wav", "no such file"},
      {outside, "outside the data folder"},
      {(dir.path() / "secret.wav").string(), "outside the data folder"}};
  for (const auto &[name, why] : reported) {
    const std::string record = "SFX: Can't load file: " + name + " (" + why + ")";
    EXPECT_EQ(log.countPrefix(record, kDeviceError), 1) << record << "\n" << log.text();
  }
  // Five names, five records: gone.wav was asked for in two spellings, and both count as one name.
  EXPECT_EQ(log.count("SFX: Can't load file: ", kDeviceError), 5);
}

// A file that is there but cannot be loaded is reported by its first play and not read again, also by
// another effect that names it; the effects stay silent.
TEST_F(EffectFileTest, AFileThatCannotLoadIsReportedAndTriedOnce) {
  write("short.wav", soundwriter::wave(mono16, {}, soundwriter::WaveDamage::ShortFormat));
  write("noise.ogg", reswriter::Bytes(3000, 0x5A));
  for (const char *name : {"short.wav", "noise.ogg"}) {
    SCOPED_TRACE(name);
    log.clear();
    // Creating the effect succeeds because the file exists. Its contents are read only when a copy
    // is first asked for.
    std::unique_ptr<sound::BaseSfx> first(engine.backend().createSfx({name}));
    std::unique_ptr<sound::BaseSfx> second(engine.backend().createSfx({name}));
    ASSERT_TRUE(first && second);
    for (int play = 0; play < 3; ++play) {
      EXPECT_EQ(static_cast<sound::Sfx &>(*first).clone(device), nullptr);
      EXPECT_EQ(static_cast<sound::Sfx &>(*second).clone(device), nullptr);
    }
    // Six attempts through two effects leave one record, so the failure is remembered for the file
    // and not for the effect.
    EXPECT_EQ(log.count(name, kDeviceError), 1) << log.text();
  }
}

TEST_F(EffectFileTest, WaveFilesAndTheirDamagedForms) {
  const reswriter::WaveFormat stereo8{2, 11025, 8};
  const reswriter::Bytes samples = soundwriter::tone(mono16, 100, 440, 0.5);
  using soundwriter::WaveDamage;
  struct Case {
    const char *name;
    reswriter::WaveFormat format;
    WaveDamage damage;
    // 100 frames of mono 16 bit are 100 x 2 = 200 bytes, and so are 100 frames of stereo 8 bit.
    DWORD bytes; // 0: no buffer
    const char *error;
  } cases[] = {
      {"plain.wav", mono16, WaveDamage::None, 200, nullptr},
      {"eight.wav", stereo8, WaveDamage::None, 200, nullptr},
      {"first.wav", mono16, WaveDamage::DataFirst, 200, nullptr},
      {"long.wav", mono16, WaveDamage::LongData, 0, "Sound: long.wav, 'DATA' not found"},
      {"short.wav", mono16, WaveDamage::ShortFormat, 0, "Sound: short.wav, incorrect size: 14"},
      {"nodata.wav", mono16, WaveDamage::NoData, 0, "Sound: nodata.wav, 'DATA' not found"},
      {"nofmt.wav", mono16, WaveDamage::NoFormat, 0, "Sound: nofmt.wav, 'FMT' not found"},
      {"avi.wav", mono16, WaveDamage::NotWave, 0, "Sound: Can't read resource from 'avi.wav'"},
      {"float.wav", mono16, WaveDamage::NotPcm, 0, "Sound: float.wav, Can't create DirectSound buffer (-2005401500)"},
      {"gone.wav", mono16, WaveDamage::None, 0, "Sound: Can't read resource from 'gone.wav'"},
      {"text.txt", mono16, WaveDamage::None, 0, "SFX: Can't load file: text.txt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Eight-bit samples are stored differently, so that row needs a tone of its own.
    const reswriter::Bytes data = c.format.bitsPerSample == 8 ? soundwriter::tone(c.format, 100, 440, 0.5) : samples;
    // This row is about a file that is not there, so it is not written.
    if (std::string(c.name) != "gone.wav")
      write(c.name, soundwriter::wave(c.format, data, c.damage));
    log.clear();
    IDirectSoundBuffer *buffer = sound::Sfx::load(c.name, device);
    if (!c.bytes) {
      EXPECT_EQ(buffer, nullptr);
      EXPECT_TRUE(log.hasPrefix(c.error, kDeviceError)) << log.text();
      // A refused file gives no buffer, so there is nothing to measure or release.
      continue;
    }
    ASSERT_NE(buffer, nullptr) << log.text();
    EXPECT_EQ(sizeOf(buffer, c.bytes), c.bytes);
    EXPECT_EQ(contents(buffer, c.bytes), data) << "the samples as stored";
    WAVEFORMATEX format{};
    buffer->GetFormat(&format, sizeof(format), nullptr);
    EXPECT_EQ(format.nChannels, c.format.channels);
    EXPECT_EQ(format.nSamplesPerSec, c.format.sampleRate);
    EXPECT_EQ(format.wBitsPerSample, c.format.bitsPerSample);
    // What load returns belongs to the caller.
    buffer->Release();
  }
}

TEST_F(EffectFileTest, OggFilesDecodeWhole) {
  write("mono.ogg", soundwriter::oggTone(1, 22050, 5000, 1000));
  // The capital extension checks that the choice of decoder ignores case.
  write("stereo.OGG", soundwriter::oggTone(2, 44100, 3000, 500));
  reswriter::Bytes random(3000);
  for (std::size_t i = 0; i < random.size(); ++i)
    random[i] = std::uint8_t(i * 7919 >> 3);
  write("noise.ogg", random);
  reswriter::Bytes cut = soundwriter::oggTone(1, 22050, 40000, 300);
  // Ends the stream at two thirds, most likely in the middle of a page.
  cut.resize(cut.size() * 2 / 3);
  write("cut.ogg", cut);

  IDirectSoundBuffer *mono = sound::Sfx::load("mono.ogg", device);
  ASSERT_NE(mono, nullptr) << log.text();
  // Decoding gives 16-bit samples: 5000 mono frames are 10000 bytes, and further down 3000 stereo
  // frames are 3000 x 4 = 12000.
  EXPECT_EQ(sizeOf(mono, 5000 * 2), 5000u * 2);
  WAVEFORMATEX format{};
  mono->GetFormat(&format, sizeof(format), nullptr);
  EXPECT_EQ(format.nChannels, 1);
  EXPECT_EQ(format.nSamplesPerSec, 22050u);
  EXPECT_EQ(format.nBlockAlign, 2);
  EXPECT_EQ(format.nAvgBytesPerSec, 44100u);
  const auto pcm = contents(mono, 5000 * 2);
  int loud = 0;
  // Joins the low and high byte of each sample into a signed value and adds 1 when it is loud.
  for (std::size_t i = 0; i + 1 < pcm.size(); i += 2)
    loud += std::abs(std::int16_t(pcm[i] | pcm[i + 1] << 8)) > 8000;
  EXPECT_GT(loud, 2000) << "decoded samples, not silence";
  mono->Release();

  IDirectSoundBuffer *stereo = sound::Sfx::load("stereo.OGG", device);
  ASSERT_NE(stereo, nullptr);
  EXPECT_EQ(sizeOf(stereo, 3000 * 4), 3000u * 4);
  stereo->Release();

  EXPECT_EQ(sound::Sfx::load("noise.ogg", device), nullptr);
  EXPECT_TRUE(log.hasPrefix("Sound: Input does not appear to be an Ogg bitstream: 'noise.ogg'", kDeviceError));
  EXPECT_EQ(sound::Sfx::load("absent.ogg", device), nullptr);
  EXPECT_TRUE(log.hasPrefix("Sound: Can't open file 'absent.ogg'", kDeviceError));

  // A cut stream ends its decoding; what could be decoded is kept.
  IDirectSoundBuffer *partial = sound::Sfx::load("cut.ogg", device);
  // The test accepts either outcome, a shortened buffer or none, and only takes care not to leave
  // one behind.
  if (partial)
    partial->Release();
  EXPECT_EQ(sound::loadOggFile("mono.wav", device), nullptr);

  // The buffer has already been created when the lock fails, so load has to release it itself. The
  // count of live buffers at the end would show one left over.
  winapi::dsound::setFault(Fault::Lock, 1);
  EXPECT_EQ(sound::Sfx::load("mono.ogg", device), nullptr) << "a failed lock gives no buffer";
  winapi::dsound::setFault(Fault::CreateBuffer, 1);
  EXPECT_EQ(sound::Sfx::load("mono.ogg", device), nullptr);
  EXPECT_TRUE(log.hasPrefix("Sound: Can't create DirectSound buffer (-2147024882)", kDeviceError));
  EXPECT_EQ(winapi::dsound::counters().liveBuffers, 0) << "every buffer made was released";
}

TEST_F(EffectFileTest, FirstCopyPlaysTheStaticBufferFurtherCopiesDuplicates) {
  write("one.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 100, 440, 0.5)));
  sound::Sfx sfx({"one.wav"});
  IDirectSoundBuffer *first = sfx.clone(device);
  ASSERT_NE(first, nullptr);
  // The first copy is the effect's own buffer and not a duplicate. Effect and caller each hold a
  // reference, which is why both the unload and the later Release are needed.
  EXPECT_EQ(first, sfx.buffers[0]);
  IDirectSoundBuffer *second = sfx.clone(device);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(winapi::dsound::counters().duplicate, 1);
  EXPECT_EQ(contents(second, 200), contents(first, 200)) << "a duplicate shares the data";

  // The first two copies are still held, so a third needs another duplicate, and a refusal leaves
  // the caller with null.
  winapi::dsound::setFault(Fault::Duplicate, 1);
  EXPECT_EQ(sfx.clone(device), nullptr);
  EXPECT_TRUE(log.hasPrefix("SFX: Couldn't duplicate buffer (error == -2147024882), sfx == 'one.wav'", kDeviceError));

  sfx.unload();
  // Unloading clears the entry but keeps its place, so the buffers still match the file names by
  // index.
  EXPECT_EQ(sfx.buffers.size(), 1u);
  EXPECT_EQ(sfx.buffers[0], nullptr);
  EXPECT_EQ(contents(first, 200).size(), 200u) << "copies keep their data after the effect unloads";
  first->Release();
  second->Release();
  IDirectSoundBuffer *again = sfx.clone(device);
  ASSERT_NE(again, nullptr) << "the next play loads again";
  EXPECT_EQ(again, sfx.buffers[0]);
  again->Release();
}

TEST_F(EffectFileTest, VariantsArePickedPerCopyAndAFailingOneStaysSilent) {
  write("a.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 100, 440, 0.5)));
  write("c.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 50, 440, 0.5)));
  write("b.wav", soundwriter::wave(mono16, {}, soundwriter::WaveDamage::ShortFormat));
  // The broken file sits in the middle, so its empty entry must not shift the one behind it.
  sound::Sfx sfx({"a.wav", "b.wav", "c.wav"});
  int silent = 0, made = 0;
  std::vector<IDirectSoundBuffer *> copies;
  // If the picks are even, the chance that one given variant is missed in 30 tries is (2/3)^30,
  // about five in a million. A null copy is a normal result here, and only real ones are kept for
  // release.
  for (int i = 0; i < 30; ++i) {
    IDirectSoundBuffer *b = sfx.clone(device);
    (b ? made : silent) += 1;
    if (b)
      copies.push_back(b);
  }
  EXPECT_GT(silent, 0);
  EXPECT_GT(made, 0);
  EXPECT_TRUE(sfx.buffers[0] && sfx.buffers[2]);
  EXPECT_FALSE(sfx.buffers[1]);
  for (auto *b : copies)
    b->Release();
}

// The whole road of an effect: records, a request, a copy on the device, the mixed sound.
TEST_F(EffectFileTest, RequestsPlayCopiesThatEndOnTheirOwn) {
  write("sfx/ping.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 2205, 1000, 0.5)));
  write("sfx/hum.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 2205, 100, 0.5)));
  // The empty record takes number 0, the silent one, so the ping is effect 1 and the hum effect 2.
  // Only the hum carries flag 1, which makes it loop.
  const auto items = soundwriter::sfxItems(
      {soundwriter::record({}), soundwriter::record({"SFX\\PING.WAV"}), soundwriter::record({"sfx\\hum.wav"}, 1)},
      true);
  auto res = soundtest::openContainer(dir / "game.res", reswriter::ResWriter::res("GAME").items("SFX ", items));
  engine.loadEffectTable(res.get());
  sound::SoundEnginePrivate &core = engine.backend();
  ASSERT_EQ(core.effects.size(), 3u);
  ASSERT_TRUE(core.isValidSfx(1));
  EXPECT_TRUE(engine.isSfxFlagged(2));
  EXPECT_FALSE(engine.isSfxFlagged(1));

  core.sfxPlay(1, -100, 100);
  core.sfxPlay(2, 0, 50);
  engine.afterTact();
  // Copies are taken in the order of the requests. The casts rely on the DirectSound back end
  // filling its pool with this type.
  auto &ping = static_cast<sound::SfxBuffer &>(*core.pool[0]);
  auto &hum = static_cast<sound::SfxBuffer &>(*core.pool[1]);
  ASSERT_TRUE(ping.isPlaying());
  ASSERT_TRUE(hum.isPlaying());
  DWORD status = 0;
  hum.buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  ping.buffer->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  // The starting volume of 1 is above the highest value DirectSound uses, so a call that wrote
  // nothing would be noticed.
  LONG pan = 0, volume = 1;
  ping.buffer->GetPan(&pan);
  ping.buffer->GetVolume(&volume);
  EXPECT_EQ(pan, -10000);
  EXPECT_EQ(volume, 0);
  hum.buffer->GetVolume(&volume);
  EXPECT_EQ(volume, -1505);
  EXPECT_EQ(core.effects[1]->playingCount, 1);

  // Two interleaved channels, left first, for 4500 frames.
  std::vector<std::int16_t> out(2 * 4500);
  winapi::dsound::mixInto(device, out.data(), 4500); // past the ping's 0.1 s
  EXPECT_GT(std::abs(out[0]), std::abs(out[1])) << "the ping plays hard left, over the centred hum";
  EXPECT_FALSE(ping.isPlaying());
  EXPECT_TRUE(hum.isPlaying()) << "a loop goes on";
  world.time += 16;
  // The hum is asked for again to keep its loop alive, while the ping is not. The ended ping is
  // counted free by the next update, not at the moment its sound runs out.
  core.sfxPlay(2, 0, 50);
  engine.afterTact();
  EXPECT_EQ(core.effects[1]->playingCount, 0) << "the ended copy was counted free";
  EXPECT_EQ(core.unloadSchedule.count(1), 1u);

  engine.sfxStop(-1);
  EXPECT_FALSE(hum.isPlaying());
  // Empties the pool, so the two copy references above must not be used after this.
  engine.deinitialize();
  EXPECT_TRUE(core.effects.empty());
  EXPECT_TRUE(core.pool.empty());
}

TEST_F(EffectFileTest, ALostBufferIsDroppedWithAMessage) {
  write("one.wav", soundwriter::wave(mono16, soundwriter::tone(mono16, 100, 440, 0.5)));
  sound::Sfx sfx({"one.wav"});
  sound::SfxBuffer copy;
  copy.id = 0;
  // The copy takes over the reference that clone returned.
  copy.buffer = sfx.clone(device);
  ASSERT_TRUE(copy.isValid());
  winapi::dsound::setFault(Fault::PlayLost, 1);
  copy.play(0, 100);
  // Play drops the lost buffer and clears the pointer itself, so the test has nothing to release.
  // The copy stays unusable until it is given another buffer.
  EXPECT_TRUE(log.hasPrefix("SFX buffer is lost. reload not implemented now...", kDeviceError));
  EXPECT_FALSE(copy.isValid());
  EXPECT_EQ(copy.buffer, nullptr);
}

} // namespace
