// libFuzzer target: any bytes as sound data; the first byte chooses the reader: 0 and 1 the "SFX "
// records of a container (engine version 10 or 15), 2 a WAV file, 3 an Ogg Vorbis file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/byte_stream.h"
#include "core/resource.h"
#include "sound/sound_fixture.h"
#include "sound/world.h"
#include "win/sound/sfx_win.h"

namespace {

// Sfx::load takes a file name, so the input goes through a file that is overwritten on each run. A
// null buffer is an accepted outcome; a returned one must report a format with a non-zero block
// size.
void loadFile(const char *name, const std::uint8_t *data, std::size_t size, IDirectSound8 *device) {
  std::FILE *file = std::fopen(name, "wb");
  if (!file)
    std::abort();
  if (size && std::fwrite(data, 1, size, file) != size)
    std::abort();
  // Closing flushes the buffered bytes, so the loader finds the complete file.
  std::fclose(file);
  if (IDirectSoundBuffer *buffer = sound::Sfx::load(name, device)) {
    WAVEFORMATEX format{};
    if (buffer->GetFormat(&format, sizeof(format), nullptr) < 0 || format.nBlockAlign == 0)
      std::abort();
    buffer->Release();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1 || size > 1 << 20)
    return 0;
  // Built on the first accepted input and kept for the whole process, so state set in one run is
  // still there in the next.
  static auto *setup = new soundtest::HandMixedEngine("fuzz_sound_XXXXXX");
  sound::SoundEnginePrivate &core = setup->engine->backend();
  switch (data[0] & 3) {
  case 0:
  case 1: {
    // The version has to be set before loadResources runs, as the world outlives the run and would
    // still hold the previous choice.
    setup->world.version = (data[0] & 1) ? 15 : 10;
    auto stream = std::make_shared<ByteStream>(0, 4096);
    if (size > 1)
      stream->write(data + 1, static_cast<std::uint32_t>(size - 1));
    stream->seek(0);
    RESOURCE resource;
    resource.open(stream, RESOURCE::OPEN_READ, RESOURCE::ANY);
    // Starts from an empty list so that the checks below see only effects from this input.
    core.effects.clear();
    core.loadResources(&resource);
    for (const auto &effect : core.effects)
      if (effect && (effect->files.empty() || effect->files.size() > 8 || effect->secondFiles.size() > 8 ||
                     !(effect->volume >= 0.0f) || effect->limit() < 1 || effect->limit() > 26))
        std::abort();
    core.effects.clear();
    break;
  }
  case 2: loadFile("f.wav", data + 1, size - 1, core.device); break;
  default: loadFile("f.ogg", data + 1, size - 1, core.device); break;
  }
  return 0;
}
