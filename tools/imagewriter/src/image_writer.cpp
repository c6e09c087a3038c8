// PNG pictures through libpng's simplified writer; TGA pictures byte by byte.
#include "imagewriter/image_writer.h"

#include <png.h>

#include <cstring>

namespace imagewriter {

Bytes png(unsigned width, unsigned height, unsigned channels, const Bytes &pixels) {
  static const std::uint32_t formats[] = {PNG_FORMAT_GRAY, PNG_FORMAT_GA, PNG_FORMAT_RGB, PNG_FORMAT_RGBA};
  // The size check keeps libpng from reading past the end of the pixels; a longer buffer is
  // accepted and its surplus ignored.
  if (channels < 1 || channels > 4 || pixels.size() < std::size_t(width) * height * channels)
    return {};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = formats[channels - 1];
  png_alloc_size_t size = 0;
  // With no memory given, this call only works out the size needed; the second one writes. A row
  // stride of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
    return {};
  Bytes out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
    return {};
  // The second call sets size to the bytes really written, so any surplus is cut off.
  out.resize(size);
  return out;
}

Bytes tga(unsigned width, unsigned height, unsigned depth, const Bytes &pixels, bool topLeftOrigin) {
  Bytes out(18, 0);
  out[2] = 2; // uncompressed true colour
  // Sizes are stored low byte first: a width of 300 becomes 44, 1.
  out[12] = std::uint8_t(width);
  out[13] = std::uint8_t(width >> 8);
  out[14] = std::uint8_t(height);
  out[15] = std::uint8_t(height >> 8);
  out[16] = std::uint8_t(depth);
  // The low bits give the number of alpha bits, and 0x20 marks the top row as first.
  out[17] = std::uint8_t((depth == 32 ? 8 : 0) | (topLeftOrigin ? 0x20 : 0));
  const unsigned channels = depth / 8;
  for (unsigned row = 0; row < height; ++row) {
    const unsigned source = topLeftOrigin ? row : height - 1 - row;
    for (unsigned x = 0; x < width; ++x) {
      const std::size_t at = (std::size_t(source) * width + x) * channels;
      // Pixels that run out end the picture early, after the last whole pixel.
      if (at + channels > pixels.size())
        return out;
      // Stored as B, G, R (, A).
      out.push_back(pixels[at + 2]);
      out.push_back(pixels[at + 1]);
      out.push_back(pixels[at]);
      if (channels == 4)
        out.push_back(pixels[at + 3]);
    }
  }
  return out;
}

// The bytes depend only on their position and wrap at 256: byte 7 is 259 + 1 = 260, stored as 4.
Bytes pattern(unsigned width, unsigned height, unsigned channels) {
  Bytes out(std::size_t(width) * height * channels);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  return out;
}

} // namespace imagewriter
