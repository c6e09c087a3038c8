// Loading a 2 s stereo Ogg Vorbis effect into a static buffer (`sound::loadOggFile`) beside a plain
// `ov_read` decode of the same file into memory. The goal is at most 1.2 times the plain decode
// (ratio 0.83 or more below).
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <vorbis/vorbisfile.h>

#include "bench_compare.h"
#include "core/log.h"
#include "soundwriter/sound_writer.h"
#include "win/sound/sound_utils_win.h"

namespace {

// Times loading an Ogg effect into a sound buffer against decoding the same file with
// libvorbisfile. The first call of device moves the process into a fresh temporary folder, writes
// effect.ogg there and creates the sound device; later calls return that device. Both benchmarks
// open the file by its relative name and so depend on this setup, which main runs before the
// comparison to keep it out of the timings.
IDirectSound8 *device() {
  static IDirectSound8 *d = [] {
    char folder[] = "/tmp/bench_sound_load_XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
      std::abort();
    reswriter::saveFile("effect.ogg", soundwriter::oggTone(2, 44100, 88200, 440, 0.4));
    winapi::dsound::setManualMixing(true);
    IDirectSound8 *made = nullptr;
    DirectSoundCreate8(nullptr, &made, nullptr);
    made->SetCooperativeLevel(reinterpret_cast<HWND>(&made), DSSCL_NORMAL);
    return made;
  }();
  return d;
}

void effect(benchmark::State &state) {
  IDirectSound8 *d = device();
  for (auto _ : state) {
    IDirectSoundBuffer *buffer = sound::loadOggFile("effect.ogg", d);
    if (!buffer) {
      state.SkipWithError("the effect did not load");
      return;
    }
    // Released within the pass, so buffers don't pile up on the device as iterations go by.
    buffer->Release();
  }
}

void plainDecode(benchmark::State &state) {
  device();
  std::vector<char> pcm;
  for (auto _ : state) {
    OggVorbis_File file;
    if (ov_fopen("effect.ogg", &file) != 0) {
      state.SkipWithError("the file did not open");
      return;
    }
    // The total is in sample frames, and a stereo frame of 16-bit samples takes 4 bytes: 88200
    // frames need 352800 bytes.
    pcm.assign(std::size_t(ov_pcm_total(&file, -1)) * 4, 0);
    std::size_t at = 0;
    int section = 0;
    // The request shrinks to the space left, so the last read can't run past the buffer.
    for (long got; (got = ov_read(&file, pcm.data() + at, int(std::min<std::size_t>(4096, pcm.size() - at)), 0, 2, 1,
                                  &section)) > 0;)
      at += std::size_t(got);
    ov_clear(&file);
    benchmark::DoNotOptimize(pcm.data());
  }
}

} // namespace

int main(int argc, char **argv) {
  core::Logger::setDefaultLevel(core::LOG_NONE);
  device();
  bench_compare::compare("OggEffect", {{"load", effect}}, {"ov_read", plainDecode}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMillisecond); });
  return bench_compare::run(argc, argv);
}
