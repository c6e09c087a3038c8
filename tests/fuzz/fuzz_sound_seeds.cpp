// Writes the seed files of the sound fuzz target into the folder given as argument.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_seed_main.h"
#include "soundwriter/sound_writer.h"

namespace {

// The fuzz target reads the first byte as its reader switch.
bool seed(const std::string &folder, const char *name, std::uint8_t reader, const reswriter::Bytes &bytes) {
  // One byte longer than the content, which moves up by one to make room for the reader byte.
  reswriter::Bytes data(bytes.size() + 1);
  data[0] = reader;
  std::copy(bytes.begin(), bytes.end(), data.begin() + 1);
  return reswriter::saveFile(folder + "/" + name, data);
}

// Builds a container with three sound records: a plain one, one with several files and a second
// file list, and one with no files and a different line end.
reswriter::Bytes table(bool tagged) {
  using soundwriter::record;
  std::vector<soundwriter::SfxRecord> records = {record({"f.wav"}), record({"f.ogg", "", "x.wav"}, 9, 100, 50),
                                                 record({}, 1, 0, -100)};
  records[1].secondFiles = {"f.wav"};
  records[2].lineEnd = "\r\n";
  const auto items = soundwriter::sfxItems(records, tagged);
  // The records are split over two "SFX " chunks with an unrelated chunk between them, so a reader
  // must carry on past the first chunk to get all three.
  return reswriter::ResWriter::res("GAME")
      .items("SFX ", {items[0]})
      .chunk("CNST", reswriter::Bytes(3, 7))
      .longItems("SFX ", -1, 0, {items[1], items[2]})
      .bytes();
}

} // namespace

bool writeSeeds(const std::string &folder) {
  using soundwriter::WaveDamage;
  const reswriter::WaveFormat mono16{1, 22050, 16}, stereo8{2, 8000, 8};
  const reswriter::Bytes samples = soundwriter::tone(mono16, 64, 1000, 0.5);
  bool ok = true;
  // The reader byte and the tagged argument go together: 0 makes the target use version 10 for the
  // untagged table, 1 makes it use version 15 for the tagged one.
  ok &= seed(folder, "table_v10", 0, table(false));
  ok &= seed(folder, "table_v15", 1, table(true));
  ok &= seed(folder, "wave16", 2, soundwriter::wave(mono16, samples));
  ok &= seed(folder, "wave8", 2, soundwriter::wave(stereo8, soundwriter::tone(stereo8, 64, 500, 0.5)));
  // The damaged files reuse the samples of wave16, so they differ from it only in the named
  // change.
  ok &= seed(folder, "wave_data_first", 2, soundwriter::wave(mono16, samples, WaveDamage::DataFirst));
  ok &= seed(folder, "wave_short_format", 2, soundwriter::wave(mono16, samples, WaveDamage::ShortFormat));
  ok &= seed(folder, "wave_long_data", 2, soundwriter::wave(mono16, samples, WaveDamage::LongData));
  ok &= seed(folder, "wave_not_pcm", 2, soundwriter::wave(mono16, samples, WaveDamage::NotPcm));
  // Small Ogg files: a low rate and quality keep the headers short.
  const reswriter::Bytes ogg = soundwriter::oggVorbis(1, 8000, std::vector<float>(400, 0.25f), -0.1f);
  ok &= seed(folder, "ogg_mono", 3, ogg);
  // Keeps the first seven eighths, rounded down: 4001 bytes would leave 3500.
  ok &= seed(folder, "ogg_cut", 3, reswriter::Bytes(ogg.begin(), ogg.begin() + std::ptrdiff_t(ogg.size() * 7 / 8)));
  return ok;
}
