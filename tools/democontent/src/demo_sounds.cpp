// The demo's sound, all generated here: noise bursts for the effects (each its own seed, so that one
// never passes for another), a hum, and two tunes of known tones.
#include "democontent/demo_sounds.h"

#include <filesystem>

#include "soundwriter/sound_writer.h"

namespace democontent {
namespace {

namespace fs = std::filesystem;

constexpr int Rate = 44100;
constexpr std::uint8_t Ordinary = 10;
// The hum gives way to every other effect when the playing slots run out.
constexpr std::uint8_t Background = 0;

struct EffectFile {
  const char *name; // under sound/
  Effect effect;
};

constexpr EffectFile Files[] = {
    {"shot.wav", ShotEffect},     {"hit.wav", HitEffect}, {"blast.ogg", BlastEffect},
    {"pickup.ogg", PickupEffect}, {"hum.wav", HumEffect},
};

std::vector<float> samplesOf(Effect effect) {
  switch (effect) {
  case ShotEffect: return shotSamples();
  case HitEffect: return soundwriter::noiseBurst(Rate / 12, 0x41u, 0.35);
  case BlastEffect: return soundwriter::noiseBurst(Rate / 3, 0x0B1A57u, 0.4);
  case PickupEffect: return soundwriter::toneSamples(Rate / 5, Rate, 1174.66, 0.3);
  case HumEffect: return soundwriter::toneSamples(Rate / 10, Rate, 110.0, 0.08);
  case NoEffect: break;
  }
  return {};
}

} // namespace

std::vector<float> shotSamples() { return soundwriter::noiseBurst(Rate / 8, 0x5407u, 0.5); }

std::vector<std::string> levelSoundFiles() {
  std::vector<std::string> names;
  for (const EffectFile &f : Files)
    names.push_back(std::string("sound/") + f.name);
  names.push_back("sound/level.ogg");
  return names;
}

std::string writeSounds(const std::string &folder, std::vector<reswriter::Bytes> &items, int engineVersion) {
  const fs::path root(folder);
  std::error_code error;
  fs::create_directories(root / "sound", error);
  if (error)
    return "cannot create sound: " + error.message();
  std::vector<soundwriter::SfxRecord> table(HumEffect + 1);
  for (const EffectFile &f : Files) {
    const std::vector<float> samples = samplesOf(f.effect);
    const std::string name(f.name);
    const bool ogg = name.size() > 4 && name.compare(name.size() - 4, 4, ".ogg") == 0;
    const reswriter::Bytes bytes =
        ogg ? soundwriter::oggVorbis(1, Rate, samples) : soundwriter::wave({1, Rate, 16}, soundwriter::pcm16(samples));
    if (bytes.empty() || !reswriter::saveFile((root / "sound" / name).string(), bytes))
      return "cannot write sound/" + name;
    const bool hum = f.effect == HumEffect;
    table[std::size_t(f.effect)] =
        soundwriter::record({"sound\\" + name}, hum ? soundwriter::SfxLooping : 0u, hum ? Background : Ordinary);
  }
  for (const Tune &tune : {MenuTune, LevelTune}) {
    const std::string file(tune.file);
    const std::string name = file.substr(file.find('\\') + 1);
    const reswriter::Bytes bytes = soundwriter::oggTwoTones(4.0, tune.left, tune.right, 0.3);
    if (bytes.empty() || !reswriter::saveFile((root / "sound" / name).string(), bytes))
      return "cannot write sound/" + name;
  }
  // Effect 0 is no sound: its record names no file.
  table[0] = soundwriter::record({}, 0, Ordinary);
  items = soundwriter::sfxItemsFor(table, engineVersion);
  return {};
}

} // namespace democontent
