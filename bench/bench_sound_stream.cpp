// Refilling the music ring by one frame's worth of sound at the 100 ms frame cap (17640 bytes)
// beside a plain `ov_read` of as many bytes from the same file. The goal is a refill of at most 1.2
// times the plain read (ratio 0.83 or more below).
#include <vector>

#include <vorbis/vorbisfile.h>

#include "bench_compare.h"
#include "sound/sound_fixture.h"
#include "win/sound/music_win.h"

namespace {

constexpr DWORD kFrameBytes = 17640;

struct Scene {
  Scene() {
    reswriter::saveFile("music.ogg", soundwriter::music(soundwriter::Music::TwoSeconds));
    rig.engine->backend().streamPlay(1, "music.ogg", false, true);
    stream = static_cast<sound::Stream *>(rig.engine->backend().stream(1));
  }
  soundtest::HandMixedEngine rig{"/tmp/bench_sound_stream_XXXXXX"};
  sound::Stream *stream = nullptr;
};

Scene &scene() {
  static Scene *s = new Scene();
  return *s;
}

void refill(benchmark::State &state) {
  sound::Stream *stream = scene().stream;
  if (!stream || !stream->playing) {
    state.SkipWithError("the music did not start");
    return;
  }
  for (auto _ : state) {
    // The device played one frame's worth since the last update.
    DWORD play = 0;
    stream->buffer->GetCurrentPosition(&play, nullptr);
    stream->buffer->SetCurrentPosition((play + kFrameBytes) % stream->bufferSize);
    stream->onUpdate();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrameBytes);
}

void plainRead(benchmark::State &state) {
  scene();
  OggVorbis_File file;
  if (ov_fopen("music.ogg", &file) != 0) {
    state.SkipWithError("the file did not open");
    return;
  }
  std::vector<char> pcm(kFrameBytes + 4096);
  int section = 0;
  // What a read takes past the frame's bytes counts for the next frame, as in the ring.
  long owed = 0;
  for (auto _ : state) {
    owed += long(kFrameBytes);
    for (DWORD at = 0; owed >= 4096;) {
      const long got = ov_read(&file, pcm.data() + at, 4096, 0, 2, 1, &section);
      if (got <= 0) {
        ov_raw_seek(&file, 0);
        continue;
      }
      at = (at + DWORD(got)) % kFrameBytes;
      owed -= got;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
  ov_clear(&file);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrameBytes);
}

} // namespace

int main(int argc, char **argv) {
  scene();
  bench_compare::compare("MusicRefill", {{"refill", refill}}, {"ov_read", plainRead}, 5,
                         [](benchmark::internal::Benchmark *b) { b->MinTime(0.2)->Unit(benchmark::kMicrosecond); });
  return bench_compare::run(argc, argv);
}
