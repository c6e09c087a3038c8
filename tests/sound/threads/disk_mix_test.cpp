// Effects mixed on SDL's audio thread into the disk driver's file, read back sample by sample. The
// audio thread mixes each period once the test lets it (stepped mixing): what it plays never
// depends on how fast either thread runs.
#include <cmath>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "sound/engine.h"
#include "sound/sound_fixture.h"
#include "support/temp_dir.h"

namespace {

struct Mixed {
  std::vector<std::int16_t> left, right; // from the first sound on
  bool silentRight = true;               // over the whole file
};

class DiskMixTest : public ::testing::Test {
protected:
  DiskMixTest() : dir(true) {
    winapi::dsound::setManualMixing(false);
    winapi::dsound::setSteppedMixing(true);
    winapi::dsound::clearFaults();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    const reswriter::WaveFormat format{1, 44100, 16};
    samples = soundwriter::tone(format, kFrames, 1000, 0.5);
    reswriter::saveFile((dir / "tone.wav").string(), soundwriter::wave(format, samples));
    const auto items = soundwriter::sfxItems({soundwriter::record({}), soundwriter::record({"tone.wav"})}, true);
    reswriter::ResWriter::res("GAME").items("SFX ", items).save((dir / "game.res").string());
  }

  ~DiskMixTest() override { winapi::dsound::setSteppedMixing(false); }

  // Lets the audio thread mix one more period and waits until it has.
  bool mixPeriod() {
    ++periods;
    winapi::dsound::allowPeriods(periods);
    return winapi::dsound::waitPeriods(periods);
  }

  // Plays the tone once at the volume and pan on a fresh device writing to `file`.
  Mixed play(const std::string &file, int volume, int pan) {
    setenv("SDL_DISKAUDIOFILE", (dir / file).c_str(), 1);
    {
      soundtest::WindowedApp app;
      sound::Engine engine;
      app.announce(core::Start);
      EXPECT_TRUE(engine.backend().isReady());
      RESOURCE res;
      res.openFile("game.res", RESOURCE::ANY, false);
      engine.loadEffectTable(&res);
      engine.backend().sfxPlay(1, pan, volume);
      engine.afterTact();
      EXPECT_TRUE(engine.backend().pool[0]->isPlaying()) << "nothing is mixed yet";
      // The tone is 4.3 periods long.
      while (engine.backend().pool[0]->isPlaying() && periods < 20)
        if (!mixPeriod())
          break;
      EXPECT_FALSE(engine.backend().pool[0]->isPlaying()) << "the one-shot ends on the audio thread";
      // One more after the end; closing the device writes every period mixed.
      EXPECT_TRUE(mixPeriod());
    }
    std::ifstream in(dir / file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Mixed mixed;
    std::size_t frames = bytes.size() / 4, first = frames;
    auto at = [&](std::size_t i) {
      return std::int16_t(std::uint16_t(std::uint8_t(bytes[i * 2]) | std::uint8_t(bytes[i * 2 + 1]) << 8));
    };
    for (std::size_t f = 0; f < frames; ++f) {
      mixed.silentRight &= at(2 * f + 1) == 0;
      if (first == frames && at(2 * f) != 0)
        first = f;
    }
    for (std::size_t f = first; f < frames && f < first + kFrames; ++f) {
      mixed.left.push_back(at(2 * f));
      mixed.right.push_back(at(2 * f + 1));
    }
    return mixed;
  }
  std::int16_t sample(std::size_t i) const {
    return std::int16_t(std::uint16_t(samples[2 * i] | samples[2 * i + 1] << 8));
  }

  static constexpr int kFrames = 4410;
  // Periods let through so far.
  std::uint64_t periods = 0;
  test::TempDir dir;
  soundtest::ClockWorld world;
  reswriter::Bytes samples;
};

TEST_F(DiskMixTest, FullVolumeIsSampleExact) {
  const Mixed m = play("full.raw", 100, 0);
  ASSERT_EQ(m.left.size(), std::size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) {
    ASSERT_EQ(m.left[std::size_t(i)], sample(std::size_t(i))) << "frame " << i;
    ASSERT_EQ(m.right[std::size_t(i)], sample(std::size_t(i))) << "frame " << i;
  }
}

TEST_F(DiskMixTest, HalfVolumeScalesByItsDecibels) {
  const Mixed m = play("half.raw", 50, 0);
  ASSERT_EQ(m.left.size(), std::size_t(kFrames));
  const double gain = std::pow(10.0, -1505.0 / 2000.0);
  for (int i = 0; i < kFrames; ++i)
    ASSERT_NEAR(m.left[std::size_t(i)], sample(std::size_t(i)) * gain, 1.0) << "frame " << i;
}

TEST_F(DiskMixTest, HardLeftMutesTheRightChannel) {
  const Mixed m = play("left.raw", 100, -100);
  ASSERT_EQ(m.left.size(), std::size_t(kFrames));
  EXPECT_TRUE(m.silentRight);
  for (int i = 0; i < kFrames; ++i)
    ASSERT_EQ(m.left[std::size_t(i)], sample(std::size_t(i))) << "frame " << i;
}

// The 2 s music file through the ring, refilled once per frame while the audio thread plays it.
TEST_F(DiskMixTest, MusicPlaysItsDecodedSamplesAndStops) {
  reswriter::saveFile((dir / "two.ogg").string(), soundwriter::music(soundwriter::Music::TwoSeconds));
  const std::vector<std::int16_t> decoded = soundtest::decodeOgg(dir / "two.ogg");
  ASSERT_EQ(decoded.size(), std::size_t(soundwriter::musicFrames(soundwriter::Music::TwoSeconds)) * 2);
  setenv("SDL_DISKAUDIOFILE", (dir / "music.raw").c_str(), 1);
  {
    soundtest::WindowedApp app;
    sound::Engine engine;
    app.announce(core::Start);
    ASSERT_TRUE(engine.backend().isReady());
    engine.backend().streamPlay(1, "two.ogg", false, false);
    const sound::BaseStream *stream = engine.backend().stream(1);
    ASSERT_TRUE(stream && stream->playing);
    // A frame refills the ring, then the audio thread plays a period of it: about 86 periods in
    // all, while the next frame's refill runs beside the last period's mixing.
    while (stream->playing && periods < 400) {
      engine.afterTact();
      winapi::dsound::allowPeriods(periods + 1);
      if (!winapi::dsound::waitPeriods(periods))
        break;
      ++periods;
    }
    EXPECT_FALSE(stream->playing) << "the stream stops after its last sample";
  }
  std::ifstream in(dir / "music.raw", std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::int16_t> mixed(bytes.size() / 2);
  for (std::size_t i = 0; i < mixed.size(); ++i)
    mixed[i] = std::int16_t(std::uint16_t(std::uint8_t(bytes[2 * i]) | std::uint8_t(bytes[2 * i + 1]) << 8));
  std::size_t first = 0;
  while (first < mixed.size() && mixed[first] == 0)
    ++first;
  first -= first % 2; // a whole frame
  ASSERT_GE(mixed.size(), first + decoded.size());
  for (std::size_t i = 0; i < decoded.size(); ++i)
    ASSERT_EQ(mixed[first + i], decoded[i]) << "sample " << i;
  for (std::size_t i = first + decoded.size(); i < mixed.size(); ++i)
    ASSERT_EQ(mixed[i], 0) << "after the end, sample " << i;
}

} // namespace
