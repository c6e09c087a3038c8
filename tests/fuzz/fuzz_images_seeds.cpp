// Writes the seed files of the picture fuzz target into the folder given as argument; the first
// byte of each chooses the decoder (0 PNG, 1 TGA).
#include <cstdio>
#include <fstream>
#include <string>

#include "imagewriter/image_writer.h"

using imagewriter::Bytes;

namespace {

bool save(const std::string &folder, const std::string &name, std::uint8_t decoder, const Bytes &file) {
  if (file.empty())
    return false;
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.put(static_cast<char>(decoder));
  out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  for (unsigned channels = 1; channels <= 4; ++channels)
    ok &= save(folder, "png_" + std::to_string(channels), 0,
               imagewriter::png(5, 3, channels, imagewriter::pattern(5, 3, channels)));
  ok &= save(folder, "png_wide", 0, imagewriter::png(64, 1, 4, imagewriter::pattern(64, 1, 4)));
  ok &= save(folder, "tga_24", 1, imagewriter::tga(4, 3, 24, imagewriter::pattern(4, 3, 3), false));
  ok &= save(folder, "tga_32_top", 1, imagewriter::tga(3, 4, 32, imagewriter::pattern(3, 4, 4), true));
  return ok ? 0 : 1;
}
