// The demo's sound: the effect table of the main container, the effect files and the two tunes.
#pragma once

#include <string>
#include <vector>

#include "reswriter/res_writer.h"

namespace democontent {

// Effect numbers of the "SFX " table; 0 is no sound.
enum Effect : int {
  NoEffect = 0,
  ShotEffect = 1,   // the guns' firing animation
  HitEffect = 2,    // a bullet's spark
  BlastEffect = 3,  // an enemy's death blast
  PickupEffect = 4, // played by the level script: a weapon taken up or bought
  HumEffect = 5,    // looping: the merchant's stall
};

// The tunes: a constant tone on each channel (left, right), in hertz.
struct Tune {
  const char *file; // as the scripts name it
  double left, right;
};
constexpr Tune MenuTune{"sound\\menu.ogg", 392.0, 493.88};
constexpr Tune LevelTune{"sound\\level.ogg", 523.25, 659.25};
// The level tune's stream volume (the script's percent) and the channel it plays on.
constexpr int MusicChannel = 0;
constexpr int MusicVolume = 60;

// The shot effect's samples (mono, 44100 Hz) exactly as its WAV file holds them, scaled to -1..1.
std::vector<float> shotSamples();

// The effect files the level plays, relative to the demo folder (with '/').
std::vector<std::string> levelSoundFiles();

// Writes the effect files and the tunes under `root`/sound and fills `items` with the "SFX " table's
// items in the layout of the engine version. Returns an empty text on success.
std::string writeSounds(const std::string &root, std::vector<reswriter::Bytes> &items, int engineVersion);

} // namespace democontent
