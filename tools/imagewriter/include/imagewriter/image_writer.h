// Builds PNG and uncompressed TGA pictures in memory.
#pragma once

#include <cstdint>
#include <vector>

namespace imagewriter {

using Bytes = std::vector<std::uint8_t>;

// channels: 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA); pixels tightly packed, top row first.
// Empty when libpng refuses the picture.
Bytes png(unsigned width, unsigned height, unsigned channels, const Bytes &pixels);

// An uncompressed true-colour TGA (depth 24 or 32); pixels given as R, G, B (, A), top row first,
// stored bottom row first unless topLeftOrigin.
Bytes tga(unsigned width, unsigned height, unsigned depth, const Bytes &pixels, bool topLeftOrigin);

// A test pattern of width * height * channels bytes.
Bytes pattern(unsigned width, unsigned height, unsigned channels);

} // namespace imagewriter
