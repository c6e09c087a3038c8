// PNG pictures through libpng; TGA pictures byte by byte.
#include "picturewriter/picture_writer.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace picturewriter {

namespace {

// Encodes samples as PNG through libpng, or as TGA by writing header and pixels directly, and
// returns the finished file as a byte vector. The PNG entry points check their arguments, work out
// the bytes per row and meet in writeRows, where a Sink leads libpng's output into the result. The
// generators compute each sample from its position, so their content is repeatable without input
// files. No state is kept between calls.
struct Sink {
  Bytes *out;
};

void writeBytes(png_structp png, png_bytep data, png_size_t n) {
  auto *sink = static_cast<Sink *>(png_get_io_ptr(png));
  sink->out->insert(sink->out->end(), data, data + n);
}

void flushNothing(png_structp) {}

// Writes rows of rowBytes each through the classic interface; empty on any libpng error.
Bytes writeRows(unsigned width, unsigned height, int bitDepth, int colourType, const Bytes &rowsData,
                std::size_t rowBytes, const Bytes *palette, const Bytes *alphas) {
  Bytes out;
  // Rejects short input before any row pointer is formed: a 3 x 2 RGB picture needs 9 * 2 = 18
  // bytes. Surplus bytes are ignored.
  if (width == 0 || height == 0 || rowsData.size() < rowBytes * height)
    return out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png)
    return out;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return out;
  }
  // png_write_image wants an array of non-const row pointers, hence the cast; they point into
  // rowsData, so nothing is copied here.
  std::vector<png_bytep> rows(height);
  for (unsigned y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(rowsData.data() + y * rowBytes);
  std::vector<png_color> colours;
  // Takes whole triples only and stops at 256 colours, the PNG limit: 7 palette bytes give 2
  // colours.
  if (palette)
    for (std::size_t i = 0; i + 2 < palette->size() && colours.size() < 256; i += 3)
      colours.push_back(png_color{(*palette)[i], (*palette)[i + 1], (*palette)[i + 2]});
  Sink sink{&out};
  // A libpng error does not return to its caller but jumps back here, where the partial output is
  // dropped. The vectors are built above this line because a jump past their destructors would not
  // run them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    out.clear();
    return out;
  }
  png_set_write_fn(png, &sink, writeBytes, flushNothing);
  png_set_IHDR(png, info, width, height, bitDepth, colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (palette) {
    png_set_PLTE(png, info, colours.data(), int(colours.size()));
    // Without alphas no tRNS chunk is written and the palette stays opaque. The count is capped at
    // the number of colours, so 5 alphas for 2 colours write 2.
    if (alphas && !alphas->empty())
      png_set_tRNS(png, info, alphas->data(), int(std::min<std::size_t>(alphas->size(), colours.size())), nullptr);
  }
  // The header, palette and transparency must be set before this call, and the byte swap requested
  // after it but before the rows.
  png_write_info(png, info);
  if (bitDepth == 16)
    png_set_swap(png); // samples are given in host (little-endian) order
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Callers must have checked that channels is 1 to 4, since it indexes the table directly.
int colourTypeOf(unsigned channels) {
  static const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                              PNG_COLOR_TYPE_RGB_ALPHA};
  return types[channels - 1];
}

} // namespace

Bytes png(unsigned width, unsigned height, unsigned channels, const Bytes &pixels) {
  if (channels < 1 || channels > 4)
    return {};
  return writeRows(width, height, 8, colourTypeOf(channels), pixels, std::size_t(width) * channels, nullptr, nullptr);
}

// The copy keeps host byte order; writeRows has libpng swap each pair, because PNG stores the high
// byte first.
Bytes png16(unsigned width, unsigned height, unsigned channels, const std::vector<std::uint16_t> &samples) {
  if (channels < 1 || channels > 4)
    return {};
  Bytes bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return writeRows(width, height, 16, colourTypeOf(channels), bytes, std::size_t(width) * channels * 2, nullptr,
                   nullptr);
}

// One byte per index makes the row length equal to width. A palette under 3 bytes holds no
// complete colour and is refused.
Bytes pngPalette(unsigned width, unsigned height, const Bytes &palette, const Bytes &alphas, const Bytes &indexes) {
  if (palette.size() < 3)
    return {};
  return writeRows(width, height, 8, PNG_COLOR_TYPE_PALETTE, indexes, width, &palette, &alphas);
}

Bytes tga(unsigned width, unsigned height, unsigned depth, const Bytes &pixels, bool topLeftOrigin,
          std::uint8_t imageType) {
  // The 18 header bytes start as zero, so the fields not set below declare no image id and no
  // colour map.
  Bytes out(18, 0);
  out[2] = imageType;
  // Sizes are stored low byte first: a width of 300 (0x012C) becomes 2C 01.
  out[12] = std::uint8_t(width);
  out[13] = std::uint8_t(width >> 8);
  out[14] = std::uint8_t(height);
  out[15] = std::uint8_t(height >> 8);
  out[16] = std::uint8_t(depth);
  // The low bits give the number of alpha bits and 0x20 marks a top-left origin, so a 32-bit
  // top-down picture gets 0x28.
  out[17] = std::uint8_t((depth == 32 ? 8 : 0) | (topLeftOrigin ? 0x20 : 0));
  const unsigned channels = depth / 8;
  for (unsigned row = 0; row < height; ++row) {
    // For a height of 3 the bottom-up order reads source rows 2, 1, 0.
    const unsigned source = topLeftOrigin ? row : height - 1 - row;
    for (unsigned x = 0; x < width; ++x) {
      const std::size_t at = (std::size_t(source) * width + x) * channels;
      // Short input ends the file early instead of failing: a bottom-up 2 x 2 picture of depth 24
      // with 9 bytes gets one pixel after the header.
      if (at + channels > pixels.size())
        return out;
      if (channels < 3) {
        out.insert(out.end(), pixels.begin() + std::ptrdiff_t(at), pixels.begin() + std::ptrdiff_t(at + channels));
        continue;
      }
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

Bytes pattern(unsigned width, unsigned height, unsigned channels) {
  Bytes out(std::size_t(width) * height * channels);
  // The i / 7 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, but byte 256 is
  // 36.
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  return out;
}

Bytes positions(unsigned width, unsigned height, std::uint8_t seed) {
  Bytes out(std::size_t(width) * height * 4);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      std::uint8_t *p = out.data() + (std::size_t(y) * width + x) * 4;
      p[0] = std::uint8_t(x);
      p[1] = std::uint8_t(y);
      p[2] = seed;
      p[3] = 255;
    }
  return out;
}

// "walk00.tga" with n = 7 gives "walk07.tga"; n = 123 keeps only 23. A name without two characters
// before the dot comes back unchanged.
std::string sequenceName(const std::string &first, int n) {
  std::string name = first;
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos || dot < 2)
    return name;
  name[dot - 2] = char('0' + (n / 10) % 10);
  name[dot - 1] = char('0' + n % 10);
  return name;
}

Bytes letterSheet(unsigned cellWidth, unsigned cellHeight) {
  const unsigned width = cellWidth * 16;
  const unsigned height = cellHeight * 16;
  Bytes out(std::size_t(width) * height * 4);
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      std::uint8_t *p = out.data() + (std::size_t(y) * width + x) * 4;
      // With 8 x 10 cells, pixel (13, 42) lies in row 4, column 1, so R = 65, G = 5, B = 2. A zero
      // cell size never reaches these divisions, as the loops have nothing to visit.
      p[0] = std::uint8_t((y / cellHeight) * 16 + x / cellWidth);
      p[1] = std::uint8_t(x % cellWidth);
      p[2] = std::uint8_t(y % cellHeight);
      p[3] = 255;
    }
  return png(width, height, 4, out);
}

bool save(const std::string &path, const Bytes &bytes) {
  std::FILE *file = std::fopen(path.c_str(), "wb");
  if (!file)
    return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose runs first so the file is closed even after a short write, and its own failure counts
  // because it flushes buffered bytes.
  return std::fclose(file) == 0 && written;
}

} // namespace picturewriter
