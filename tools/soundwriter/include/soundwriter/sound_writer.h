// Builds sound fixtures byte by byte: effect records of "SFX " chunks in both layouts, PCM WAV files
// and their damaged forms, and Ogg Vorbis files encoded with libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "reswriter/res_writer.h"

namespace soundwriter {

using reswriter::Bytes;

// One effect record. The tagged layout (engine version 15 and later) stores flags, priority,
// volume and two lists of 8 names; the older one stores the priority and 8 names.
struct SfxRecord {
  std::uint32_t flags = 0;
  std::uint8_t priority = 10;
  std::int32_t volume = 0;
  std::vector<std::string> files;       // up to 8; the rest are written empty
  std::vector<std::string> secondFiles; // tagged layout only
  std::string lineEnd = "\n";           // after each name: "\n", "\r\n" or a NUL byte
};

// A record of the files with the given fields.
SfxRecord record(std::vector<std::string> files, std::uint32_t flags = 0, std::uint8_t priority = 10,
                 std::int32_t volume = 0);

Bytes sfxItem(const SfxRecord &record, bool tagged);
// The items of one "SFX " chunk.
std::vector<Bytes> sfxItems(const std::vector<SfxRecord> &records, bool tagged);

// Flags of the tagged layout the older one keeps in the priority instead.
enum SfxFlag : std::uint32_t {
  SfxLooping = 1,
  SfxMustPlay = 8,
};
constexpr std::uint8_t UntaggedLoopingPriority = 0;
constexpr std::uint8_t UntaggedMustPlayPriority = 100;
// Whether an engine version reads the tagged layout.
bool taggedLayout(int engineVersion);
// The items of one "SFX " chunk as an engine version reads them: in the older layout a looping effect
// takes priority 0 and one that must play priority 100, the other flags and the volume are dropped.
std::vector<Bytes> sfxItemsFor(const std::vector<SfxRecord> &records, int engineVersion);

// Interleaved PCM samples of a cosine tone (it starts at its peak), 8 or 16 bits.
Bytes tone(const reswriter::WaveFormat &format, int frames, double hertz, double amplitude);

// Ways a WAV file is broken.
enum class WaveDamage {
  None,
  ShortFormat, // a 14-byte "fmt " chunk
  DataFirst,   // "data" before "fmt "
  NoData,      // no "data" chunk
  NoFormat,    // no "fmt " chunk
  NotWave,     // a RIFF form of another type
  LongData,    // "data" claims more bytes than the file holds
  NotPcm,      // format tag 3 (float)
};
Bytes wave(const reswriter::WaveFormat &format, const Bytes &samples, WaveDamage damage = WaveDamage::None);

// An Ogg Vorbis file of the interleaved samples (-1..1) at the given quality (-0.1..1).
Bytes oggVorbis(int channels, int rate, const std::vector<float> &samples, float quality = 0.3f);
// An Ogg Vorbis file of a tone of `frames` frames.
Bytes oggTone(int channels, int rate, int frames, double hertz, double amplitude = 0.5);

// A burst of deterministic noise (the same seed gives the same samples) that fades out linearly: mono
// samples in -1..1, easy to find again in mixed output by correlation, and uncorrelated with tones and
// with bursts of other seeds.
std::vector<float> noiseBurst(int frames, std::uint32_t seed, double amplitude);
// Mono samples of a cosine tone.
std::vector<float> toneSamples(int frames, int rate, double hertz, double amplitude);
// 16-bit PCM of mono samples in -1..1 (clamped), as a WAV "data" chunk holds them.
Bytes pcm16(const std::vector<float> &samples);
// A stereo Ogg Vorbis file at 44100 Hz: a constant tone on each channel, `seconds` long.
Bytes oggTwoTones(double seconds, double leftHertz, double rightHertz, double amplitude);

// Music files: the stream plays stereo 44100 Hz and refuses the other forms.
enum class Music {
  TwoSeconds, // 88200 frames: the 262144-byte ring wraps
  Short,      // 1000 frames: under 4096 bytes of PCM, one read ends the file
  RingExact,  // 65532 frames: written from byte 16, the last write ends at the ring's end
  Mono,       // one channel
  LowRate,    // 22050 Hz
};
int musicFrames(Music kind);
// A tone of 440 Hz on the left and 660 Hz on the right (one tone for mono), so that swapped or
// shifted channels show.
Bytes music(Music kind);

} // namespace soundwriter
