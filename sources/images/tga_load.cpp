// Uncompressed true-colour TGA decoding (24 and 32 bits a pixel) into RGB or RGBA rows.
#include "images/image_files.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::size_t HeaderBytes = 18;
constexpr std::uint8_t UncompressedTrueColour = 2;
constexpr std::uint8_t TopLeftOrigin = 0x20;

} // namespace

bool TGALoad(const char *path, char **pixels, unsigned int *width, unsigned int *height) {
  unsigned int bytesPerPixel = 0;
  return TGALoad(path, pixels, width, height, &bytesPerPixel);
}

bool TGALoad(const char *path, char **pixels, unsigned int *width, unsigned int *height, unsigned int *bytesPerPixel) {
  // Refusals are not logged here: the caller names the picture it could not read.
  *pixels = nullptr;
  std::vector<std::uint8_t> data;
  if (!image_files::readFile(path, data) || data.size() < HeaderBytes)
    return false;
  const std::uint8_t idLength = data[0];
  const std::uint8_t colourMapType = data[1];
  const std::uint8_t imageType = data[2];
  const unsigned mapLength = data[5] | unsigned(data[6]) << 8;
  const unsigned mapEntryBits = data[7];
  const unsigned w = data[12] | unsigned(data[13]) << 8;
  const unsigned h = data[14] | unsigned(data[15]) << 8;
  const unsigned depth = data[16];
  const std::uint8_t descriptor = data[17];
  // The size is known from the header on, whether or not the pixels can be read.
  *width = w;
  *height = h;
  if (imageType != UncompressedTrueColour || (depth != 24 && depth != 32) || colourMapType > 1)
    return false;
  const std::size_t mapBytes = colourMapType ? (std::size_t(mapLength) * mapEntryBits + 7) / 8 : 0;
  const std::size_t offset = HeaderBytes + idLength + mapBytes;
  const std::size_t channels = depth / 8;
  const std::size_t rowBytes = std::size_t(w) * channels;
  const std::size_t imageBytes = rowBytes * h;
  if (w > MaxPictureSide || h > MaxPictureSide)
    return false;
  if (w == 0 || h == 0 || offset > data.size() || data.size() - offset < imageBytes)
    return false;
  char *buffer = static_cast<char *>(std::malloc(imageBytes));
  if (!buffer)
    return false;
  const bool topDown = (descriptor & TopLeftOrigin) != 0;
  for (unsigned row = 0; row < h; ++row) {
    const std::uint8_t *source = data.data() + offset + std::size_t(topDown ? row : h - 1 - row) * rowBytes;
    char *target = buffer + std::size_t(row) * rowBytes;
    for (unsigned x = 0; x < w; ++x, source += channels, target += channels) {
      // Stored as B, G, R (, A).
      target[0] = char(source[2]);
      target[1] = char(source[1]);
      target[2] = char(source[0]);
      if (channels == 4)
        target[3] = char(source[3]);
    }
  }
  *pixels = buffer;
  *bytesPerPixel = unsigned(channels);
  return true;
}
