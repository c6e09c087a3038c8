// The sound core's frame step against the mixer: one `update` with 32 full request slots while the
// 16 copies are busy, beside mixing one 60 Hz frame (735 frames) of 16 playing buffers. The goal is
// an update at most a quarter of the mix (ratio 4 or more below).
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "bench_compare.h"
#include "core/application_events.h"
#include "core/log.h"
#include "core/resource.h"
#include "sound/engine.h"
#include "sound/world.h"
#include "soundwriter/sound_writer.h"
#include "sound/sound_fixture.h"

namespace {

// Compares the cost of one sound engine step under full load with that of mixing one frame of
// sound. Scene writes the effect files and their table, starts the engine and fills its pool of
// copies once; update then repeats requests, advances the clock and runs afterTact. The mixing
// side uses a device and looping buffers of its own, so the engine's state doesn't enter into it.
constexpr int kEffects = 32;

struct Scene {
  Scene() {
    char folder[] = "/tmp/bench_sound_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
      std::abort();
    const reswriter::WaveFormat format{1, 44100, 16};
    // A default record takes index 0, so that effect i sits at index i of the table and requests
    // can count from 1.
    std::vector<soundwriter::SfxRecord> records{soundwriter::record({})};
    for (int i = 1; i <= kEffects; ++i) {
      const std::string name =
          std::string("e").append(std::to_string(i)).append(".wav"); // not "e" + ...: gcc 12's bogus -Wrestrict
      reswriter::saveFile(name, soundwriter::wave(format, soundwriter::tone(format, 44100, 200.0 + i * 10, 0.1)));
      records.push_back(soundwriter::record({name}));
    }
    reswriter::ResWriter::res("GAME").items("SFX ", soundwriter::sfxItems(records, true)).save("game.res");
    // Manual mixing is switched on before the engine is made, as main relies on this scene to set
    // it for the mixing side too.
    winapi::dsound::setManualMixing(true);
    engine = std::make_unique<sound::Engine>();
    host.announce(core::Start);
    RESOURCE res;
    res.openFile("game.res", RESOURCE::ANY, false);
    engine->loadEffectTable(&res);
    for (int i = 1; i <= 16; ++i)
      engine->backend().sfxPlay(i, 0, 100);
    engine->afterTact();
  }
  soundtest::WindowedApp host;
  soundtest::ClockWorld clock;
  std::unique_ptr<sound::Engine> engine;
};

Scene &scene() {
  static Scene *s = new Scene();
  return *s;
}

void update(benchmark::State &state) {
  Scene &s = scene();
  sound::SoundEnginePrivate &core = s.engine->backend();
  int round = 0;
  for (auto _ : state) {
    // Pan runs from -100 to 99 and volume from 1 to 100. Effect 1 asks for pan -87 and volume 38
    // in round 0, then 39 in round 1, so requests change from step to step.
    for (int i = 1; i <= kEffects; ++i)
      core.sfxPlay(i, (i * 13) % 200 - 100, (i * 37 + round) % 100 + 1);
    s.clock.time += 16;
    s.engine->afterTact();
    ++round;
  }
  // Checked after timing: with idle copies the step would have had less to do, and the result is
  // marked as an error.
  int busy = 0;
  for (auto &copy : core.pool)
    busy += copy->isPlaying();
  if (busy != 16)
    state.SkipWithError("the copies are not all busy");
}

void mix60Hz(benchmark::State &state) {
  static IDirectSound8 *device = [] {
    IDirectSound8 *d = nullptr;
    DirectSoundCreate8(nullptr, &d, nullptr);
    d->SetCooperativeLevel(reinterpret_cast<HWND>(&d), DSSCL_NORMAL);
    const reswriter::WaveFormat format{1, 44100, 16};
    const reswriter::Bytes pcm = soundwriter::tone(format, 44100, 440, 0.1);
    WAVEFORMATEX wf{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwFlags = DSBCAPS_STATIC | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME;
    desc.dwBufferBytes = DWORD(pcm.size());
    desc.lpwfxFormat = &wf;
    for (int i = 0; i < 16; ++i) {
      IDirectSoundBuffer *b = nullptr;
      d->CreateSoundBuffer(&desc, &b, nullptr);
      void *p1, *p2;
      DWORD n1, n2;
      // Locking the whole buffer from offset 0 yields one unbroken piece, so copying n1 bytes
      // fills it.
      b->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0);
      std::memcpy(p1, pcm.data(), n1);
      b->Unlock(p1, n1, p2, n2);
      // Volumes step from 0 to -15 dB and pans from -8000 to 7000, giving the buffers different
      // gains. Looping keeps them playing however long the benchmark runs.
      b->SetVolume(-100 * i);
      b->SetPan(i * 1000 - 8000);
      b->Play(0, 0, DSBPLAY_LOOPING);
    }
    return d;
  }();
  // One 60 Hz frame at 44100 Hz is 735 sample frames, each with a left and a right sample.
  std::vector<std::int16_t> out(735 * 2);
  for (auto _ : state) {
    winapi::dsound::mixInto(device, out.data(), 735);
    benchmark::DoNotOptimize(out.data());
  }
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  scene();
  bench_compare::compare("SoundFrame", {{"update", update}}, {"mix60Hz", mix60Hz}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.1)->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
