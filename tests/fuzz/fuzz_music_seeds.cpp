// Writes the seed files of the music fuzz target into the folder given as argument.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "soundwriter/sound_writer.h"

namespace {

// The fuzz target reads the first byte as its play switch: bit 0 loops, the rest paces the mix.
bool seed(const std::string &folder, const char *name, std::uint8_t play, const reswriter::Bytes &bytes) {
  reswriter::Bytes data(bytes.size() + 1);
  data[0] = play;
  std::copy(bytes.begin(), bytes.end(), data.begin() + 1);
  return reswriter::saveFile(folder + "/" + name, data);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  using soundwriter::Music;
  const reswriter::Bytes shortFile = soundwriter::music(Music::Short);
  bool ok = true;
  ok &= seed(folder, "short_once", 0xFE, shortFile);
  ok &= seed(folder, "short_loop", 0x21, shortFile);
  ok &= seed(folder, "mono", 0x40, soundwriter::music(Music::Mono));
  ok &= seed(folder, "cut", 0x80,
             reswriter::Bytes(shortFile.begin(), shortFile.begin() + std::ptrdiff_t(shortFile.size() / 2)));
  // A stereo 44100 Hz file at low quality: the ring wraps, the file stays small.
  ok &= seed(folder, "long_loop", 0xFF, soundwriter::oggVorbis(2, 44100, std::vector<float>(2 * 70000, 0.1f), -0.1f));
  return ok;
}
