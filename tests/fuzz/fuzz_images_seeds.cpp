// Writes the seed files of the picture fuzz target into the folder given as argument; the first
// byte of each chooses the decoder (0 PNG, 1 TGA).
#include <fstream>
#include <string>
#include <vector>

#include "picturewriter/picture_writer.h"
#include "fuzz/fuzz_seed_main.h"

using picturewriter::Bytes;

namespace {

// Makes small PNG and TGA pictures and stores each behind the byte that picks its decoder. An
// empty picture is refused before the file is opened, so a failed encoding shows up as a false
// result and not as a seed with no picture. The remaining seeds are still written after a failure.
bool save(const std::string &folder, const std::string &name, std::uint8_t decoder, const Bytes &file) {
  if (file.empty())
    return false;
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(decoder));
  out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

} // namespace

bool writeSeeds(const std::string &folder) {
  bool ok = true;
  for (unsigned channels = 1; channels <= 4; ++channels)
    ok &= save(folder, "png_" + std::to_string(channels), 0,
               picturewriter::png(5, 3, channels, picturewriter::pattern(5, 3, channels)));
  ok &= save(folder, "png_wide", 0, picturewriter::png(64, 1, 4, picturewriter::pattern(64, 1, 4)));
  // Nine palette bytes give three colours, so the pixel indices stay within 0 to 2. Only two alpha
  // values are given; PNG treats the third colour as opaque.
  ok &= save(folder, "png_palette_trns", 0,
             picturewriter::pngPalette(4, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 99}, {0, 1, 2, 1, 0, 2, 2, 1}));
  ok &= save(folder, "png_rgba16", 0, picturewriter::png16(2, 2, 4, std::vector<std::uint16_t>(16, 0x1234)));
  // The writer takes bits per pixel but the pattern takes channels, so 24 pairs with 3 and 32 with
  // 4.
  ok &= save(folder, "tga_24", 1, picturewriter::tga(4, 3, 24, picturewriter::pattern(4, 3, 3), false));
  ok &= save(folder, "tga_32_top", 1, picturewriter::tga(3, 4, 32, picturewriter::pattern(3, 4, 4), true));
  return ok;
}
