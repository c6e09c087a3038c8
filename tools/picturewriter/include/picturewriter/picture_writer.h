// Builds PNG and uncompressed TGA pictures in memory, numbered picture sequences and letter sheets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace picturewriter {

using Bytes = std::vector<std::uint8_t>;

// channels: 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA); 8-bit samples tightly packed, top row
// first. Empty when libpng refuses the picture.
Bytes png(unsigned width, unsigned height, unsigned channels, const Bytes &pixels);

// 16-bit samples (channels as above), each sample given as a 16-bit value.
Bytes png16(unsigned width, unsigned height, unsigned channels, const std::vector<std::uint16_t> &samples);

// A paletted picture of 8-bit indexes; palette of R, G, B triples; alphas, when given, become the
// transparency (tRNS) entries of the first palette entries.
Bytes pngPalette(unsigned width, unsigned height, const Bytes &palette, const Bytes &alphas, const Bytes &indexes);

// An uncompressed true-colour TGA (depth 24 or 32; any other depth writes depth / 8 bytes a pixel);
// pixels given as R, G, B (, A), top row first, stored bottom row first unless topLeftOrigin.
Bytes tga(unsigned width, unsigned height, unsigned depth, const Bytes &pixels, bool topLeftOrigin,
          std::uint8_t imageType = 2);

// A test pattern of width * height * channels bytes.
Bytes pattern(unsigned width, unsigned height, unsigned channels);

// RGBA pixels whose every pixel is opaque and says where it is: R = x, G = y, B = seed (low bytes).
Bytes positions(unsigned width, unsigned height, std::uint8_t seed);

// The name of picture n of a numbered sequence: the two digits before the first "." replaced by n.
std::string sequenceName(const std::string &first, int n);

// A PNG sheet of 16 x 16 letter cells of cellWidth x cellHeight RGBA pixels: letter c's cell (row c / 16,
// column c % 16) is filled with R = c, G = cell x, B = cell y, A = 255.
Bytes letterSheet(unsigned cellWidth, unsigned cellHeight);

// Writes bytes to a host file; false when it cannot be written.
bool save(const std::string &path, const Bytes &bytes);

} // namespace picturewriter
