// libFuzzer target: any bytes as a music file, played on a channel through per-frame updates while
// the stand-in's clock (the hand mix) moves the play cursor. The first byte: bit 0 loops the file,
// the rest sets how many frames are mixed between updates.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sound/sound_fixture.h"
#include "win/sound/music_win.h"

namespace {

constexpr int kUpdates = 160;

// What must hold of a stream after every update.
void check(const sound::Stream &stream) {
  if (stream.writePosition >= stream.bufferSize || stream.bytesToPlay > stream.bufferSize)
    std::abort();
  if (stream.endState != sound::Stream::Decoding && stream.endState != sound::Stream::Draining)
    std::abort();
  if (stream.playing != (stream.decoder != nullptr) || stream.playing == stream.name.isEmpty())
    std::abort();
  if (stream.failedReads >= sound::MusicLimits::failedReadsToStop)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 20)
    return 0;
  static auto *setup = new soundtest::HandMixedEngine("fuzz_music_XXXXXX");
  sound::SoundEnginePrivate &core = setup->engine->backend();
  std::FILE *file = std::fopen("m.ogg", "wb");
  if (!file || (size > 1 && std::fwrite(data + 1, 1, size - 1, file) != size - 1))
    std::abort();
  std::fclose(file);

  const bool loop = (data[0] & 1) != 0;
  const int frames = 64 + (data[0] >> 1) * 40; // up to about 0.12 s between updates
  core.streamPlay(1, "", false, false);        // the last input's file ends first
  core.streamPlay(1, "m.ogg", false, loop);
  auto *stream = static_cast<sound::Stream *>(core.stream(1));
  if (!stream)
    std::abort();
  check(*stream);
  std::vector<std::int16_t> mixed(std::size_t(frames) * 2);
  for (int i = 0; i < kUpdates && stream->playing; ++i) {
    core.update();
    check(*stream);
    winapi::dsound::mixInto(core.device, mixed.data(), frames);
  }
  return 0;
}
